/*
 * Answers a METAR / TAF command by relaying two requests to the NOAA service. The command
 * normalizes the identifiers first, then METAR and TAF are fetched one after the other and joined
 * into a single JSON object. A failure at any step ends the command with a text message, so the
 * page never gets half a reply.
 */
#include "noaa/noaa_metar_taf.hpp"

#include <exception>

#include "commands/json_text_reply.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "noaa/noaa_constants.hpp"
#include "noaa/noaa_ids.hpp"

namespace ventrel_lib::noaa {

namespace {

// Gives « LFPG,EGLL ». Nothing is escaped here: the command passes identifiers already reduced to
// ASCII letters and digits.
std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        if (!text.empty()) text += ',';
        text += id;
    }
    return text;
}

// Les `limit` premiers points de code d'un texte UTF-8 déjà réparé.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
        // A length of zero still advances by one byte, so the loop always ends.
        const std::size_t length = utf8_sequence_length(text, at);
        at += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, at));
}

// Looks for a readable reason in a refused answer: the « message » string, then « error », then
// the trimmed text itself.
std::string error_detail(const std::string& text) {
    // Parsing without exceptions: text that is not JSON gives a discarded value, which is not an
    // object and falls through to the raw text.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) {
        if (const auto message = parsed.find("message"); message != parsed.end() && message->is_string()) {
            return first_characters(message->get_ref<const std::string&>(), NOAA_ERROR_DETAIL_MAX_CHARS);
        }
        if (const auto error = parsed.find("error"); error != parsed.end() && error->is_string()) {
            return first_characters(error->get_ref<const std::string&>(), NOAA_ERROR_DETAIL_MAX_CHARS);
        }
    }
    return first_characters(trim_white_space(text), NOAA_ERROR_DETAIL_MAX_CHARS);
}

// Une réponse 2xx qui n'est pas un tableau de rapports ne va pas jusqu'à la page.
bool is_report_list(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& item : value) {
        if (!item.is_object()) return false;
    }
    return true;
}

}  // namespace

// The service and the identifiers are held by reference across the suspension, so the caller must
// keep them until the task ends.
runtime::Task<Result<nlohmann::json>> fetch_noaa_kind(const NoaaService& service, std::string_view kind,
                                                      const std::vector<std::string>& ids) {
    http::HttpRequest request;
    request.url = service.base_url + "/" + std::string(kind) + "?ids=" + joined(ids) + "&format=json";
    request.headers = {{"Accept", "application/json"}};
    // error_detail needs the body of a refused answer to explain the failure.
    request.read_body_outside_2xx = true;
    request.max_body_bytes = NOAA_MAX_BODY_BYTES;
    auto answer = co_await service.client().send(std::move(request));
    if (!answer) {
        const auto& error = answer.error();
        // An answer that began but could not be read whole is told apart from a service that could
        // not be reached.
        if (error.body_too_large || error.kind == http::TransportFailure::Read) {
            co_return fail("Lecture réponse NOAA AWC impossible: " + error.description);
        }
        co_return fail("NOAA AWC inaccessible: " + error.description);
    }
    // No content means no reports: an empty array is returned here because parsing an empty body
    // would fail.
    if (answer->status == 204) co_return nlohmann::json::array();

    const std::string text = http::decode_response_text(answer->body, answer->content_type);
    if (answer->is_success()) {
        nlohmann::json parsed;
        try {
            parsed = nlohmann::json::parse(text);
        } catch (const std::exception& error) {
            co_return fail("JSON NOAA AWC " + std::string(kind) + " invalide: " + error.what());
        }
        if (!is_report_list(parsed)) {
            co_return fail("JSON NOAA AWC " + std::string(kind) + " invalide: tableau de rapports attendu");
        }
        co_return parsed;
    }
    // « HTTP 404 Not Found » sans son préfixe.
    const std::string status = http::http_status_text(answer->status).substr(5);
    // A refused request reads like « NOAA AWC metar HTTP 404 Not Found: » followed by the detail.
    co_return fail("NOAA AWC " + std::string(kind) + " HTTP " + status + ": " + error_detail(text));
}

runtime::Task<Result<nlohmann::json>> noaa_metar_taf_reply(const NoaaService& service,
                                                                   const std::vector<std::string>& ids) {
    // TAF is requested only once METAR has succeeded; the first failure is returned as it is.
    auto metars = co_await fetch_noaa_kind(service, "metar", ids);
    if (!metars) co_return std::move(metars).failure();
    auto tafs = co_await fetch_noaa_kind(service, "taf", ids);
    if (!tafs) co_return std::move(tafs).failure();
    // « metars » avant « tafs » : l’ordre des clés de nlohmann::json est celui attendu.
    nlohmann::json reply;
    reply["metars"] = std::move(metars).value();
    reply["tafs"] = std::move(tafs).value();
    co_return reply;
}

runtime::Task<commands::CommandResult> noaa_metar_taf(commands::CommandContext context) {
    auto ids = normalize_noaa_ids(context.args.text_list("ids"));
    if (!ids) co_return fail_with(nlohmann::json(ids.error()));
    // Held in this coroutine's frame, since noaa_metar_taf_reply only borrows the service while it
    // waits on the network.
    const auto service = noaa_service(context.app);
    auto reply = co_await noaa_metar_taf_reply(*service, *ids);
    if (!reply) co_return fail_with(nlohmann::json(reply.error()));
    co_return commands::json_text_reply(reply->dump());
}

}  // namespace ventrel_lib::noaa
