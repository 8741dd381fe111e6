/*
 * Sends function calls and the signing key request through one shared HTTP client, and turns
 * failed replies into AccountErrors. The address is resolved first, so nothing is sent when none
 * is configured. A function call's reply is then judged in order on transport, HTTP status and
 * JSON content, and a readable reply that is not a success goes through convex_error, which can
 * give finer codes than offline or server. The session code branches on these codes, and on the
 * JWKS message prefix, so changing them changes when it renews or keeps tokens.
 */
#include "account/backend_client.hpp"


#include "account/backend_address.hpp"
#include "account/backend_constants.hpp"
#include "common/ascii_case.hpp"
#include "common/panic.hpp"
#include "common/white_space.hpp"
#include "http/status_text.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::account {

namespace {

// Réseau absent, nom introuvable, TLS, délai, lecture coupée : le serveur n'est pas joint. Une
// redirection refusée ou une faute locale de libcurl n'en est pas une.
bool is_offline(const http::HttpError& error) {
    // A body over the limit means the server did answer, so this test comes before the kind is
    // looked at.
    if (error.body_too_large) return false;
    return error.kind != http::TransportFailure::Other;
}

std::string status_failure_text(std::string_view path, unsigned status, std::string_view body) {
    std::string text = std::string(path) + ": " + http::http_status_text(status);
    // Le corps d'une réponse d'authentification peut porter un jeton ou un mot de passe renvoyé :
    // il n'est jamais repris.
    if (!path.starts_with("auth:")) {
        text += " " + std::string(body.substr(0, BACKEND_ERROR_BODY_MAX_CHARS));
    }
    // With an empty body, the separator added above would be left at the end of the message;
    // trimming removes it.
    return std::string(trim_white_space(text));
}

// Needles must be written in lower case, because they are searched for in a lowered copy of the
// message.
struct Pattern {
    std::initializer_list<const char*> needles;
    const char* code;
};

}  // namespace

// The static is initialised once, even when several threads arrive together, and the client lives
// until exit, so a suspended coroutine can keep using the reference.
const http::HttpClient& backend_http_client() {
    static const http::HttpClient* client = [] {
        http::HttpClientSettings settings = http::general_client_settings();
        // Seule la limite d'ensemble de chaque requête compte.
        settings.connect_timeout = BACKEND_REQUEST_TIMEOUT;
        settings.read_stall_timeout = BACKEND_REQUEST_TIMEOUT;
        auto built = http::HttpClient::build(std::move(settings));
        if (!built) panic("client HTTP");
        return http::keep_until_exit(std::move(built).value()).get();
    }();
    return *client;
}

// Picks the most precise code available: a text code in errorData wins, then a known phrase in the
// message, then the general server code. For example, "Too many failed attempts" without errorData
// gives rateLimited, while an empty object sent for users:me gives server with "users:me: erreur
// Convex".
AccountError convex_error(std::string_view path, const nlohmann::json& reply) {
    std::string message = "erreur Convex";
    if (reply.is_object()) {
        if (const auto found = reply.find("errorMessage"); found != reply.end() && found->is_string()) {
            message = found->get<std::string>();
        }
        if (const auto data = reply.find("errorData"); data != reply.end() && data->is_object()) {
            if (const auto code = data->find("code"); code != data->end() && code->is_string()) {
                return AccountError::make(code->get<std::string>(), message);
            }
        }
    }
    static const Pattern PATTERNS[] = {
        {{"invalidsecret", "invalidaccountid", "invalid credentials"}, CODE_INVALID_CREDENTIALS},
        {{"invalid code", "could not verify code"}, CODE_INVALID_CODE},
        {{"too many failed attempts", "rate limit"}, CODE_RATE_LIMITED},
        {{"account already exists", "already exists"}, CODE_EMAIL_TAKEN},
    };
    // Only this copy is lowered; the returned message keeps its original case.
    const std::string folded = ascii_lower(message);
    // The first match wins, so the order of the table decides when a message contains phrases from
    // two rows.
    for (const auto& pattern : PATTERNS) {
        for (const char* needle : pattern.needles) {
            if (folded.find(needle) != std::string::npos) return AccountError::make(pattern.code, message);
        }
    }
    return AccountError::make(CODE_SERVER, std::string(path) + ": " + message);
}

// Parameters are taken by value because the coroutine frame must own them while the request is
// suspended.
runtime::Task<AccountResult<nlohmann::json>> call_backend(std::string kind, std::string path, nlohmann::json args,
                                                          std::optional<std::string> access_token) {
    auto deployment = convex_url();
    if (!deployment) co_return deployment.failure();

    http::HttpRequest request;
    request.method = http::HttpRequest::Method::Post;
    request.url = *deployment + "/api/" + kind;
    request.headers.emplace_back("Content-Type", "application/json");
    if (access_token) request.headers.emplace_back("Authorization", "Bearer " + *access_token);
    // args can be moved since it is not read again, but path is copied because the error messages
    // below still need it.
    request.body = nlohmann::json{{"path", path}, {"args", std::move(args)}, {"format", "json"}}.dump();
    request.total_timeout = BACKEND_REQUEST_TIMEOUT;
    // Without this, the status failure below could not count on having a body to quote.
    request.read_body_outside_2xx = true;
    request.max_body_bytes = BACKEND_MAX_BODY_BYTES;

    auto response = co_await backend_http_client().send(std::move(request));
    if (!response) {
        const http::HttpError& error = response.error();
        if (error.body_too_large) co_return account_fail(CODE_SERVER, "réponse " + path + " illisible: réponse trop volumineuse");
        co_return account_fail(is_offline(error) ? CODE_OFFLINE : CODE_SERVER, "appel " + path + ": " + error.description);
    }
    if (!response->is_success()) {
        co_return account_fail(CODE_SERVER, status_failure_text(path, response->status, response->body));
    }
    nlohmann::json reply;
    std::optional<std::string> unreadable;
    try {
        reply = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
        // The text is copied because what() belongs to the exception, which ends with the handler.
        unreadable = error.what();
    }
    if (unreadable) co_return account_fail(CODE_SERVER, "réponse " + path + " illisible: " + *unreadable);
    if (reply.is_object()) {
        const auto status = reply.find("status");
        if (status != reply.end() && status->is_string() && *status == "success") {
            const auto value = reply.find("value");
            // A success without a value is still a success and yields null, so callers must check
            // the type of what they receive.
            co_return value == reply.end() ? nlohmann::json(nullptr) : std::move(*value);
        }
    }
    // Valid JSON that is not an object, such as an array, also ends here and gets the server code
    // with the default message.
    co_return fail_with(convex_error(path, reply));
}

// Failures met after the address is resolved have a message starting with "JWKS".
// establish_session tests that prefix to tell unreachable keys from a refused token, so new
// messages here must keep it.
runtime::Task<AccountResult<std::string>> fetch_jwks() {
    auto site = convex_site_url();
    if (!site) co_return site.failure();
    http::HttpRequest request;
    request.url = *site + JWKS_PATH;
    request.total_timeout = BACKEND_REQUEST_TIMEOUT;
    request.max_body_bytes = JWKS_MAX_BODY_BYTES;
    auto response = co_await backend_http_client().send(std::move(request));
    if (!response) {
        const http::HttpError& error = response.error();
        if (error.body_too_large) co_return account_fail(CODE_SERVER, "JWKS illisible: réponse trop volumineuse");
        co_return account_fail(is_offline(error) ? CODE_OFFLINE : CODE_SERVER, "JWKS: " + error.description);
    }
    if (!response->is_success()) co_return account_fail(CODE_SERVER, "JWKS: " + http::http_status_text(response->status));
    co_return std::move(response->body);
}

}  // namespace ventrel_lib::account
