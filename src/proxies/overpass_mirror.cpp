/*
 * Makes one POST attempt against one Overpass instance and sorts the result into a body text or an
 * OverpassFailure. Transport errors come first, then non-2xx statuses, then the shape of the JSON,
 * so a text is returned only once all three checks have passed. The race runs several of these
 * attempts at once and can stop one through its abandon flag.
 */
#include "proxies/overpass_mirror.hpp"

#include <iostream>

#include "common/json_text.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "proxies/proxy_constants.hpp"

namespace ventrel_lib::proxies {

namespace {

constexpr unsigned BAD_GATEWAY = 502;

// Checks the shape only: an empty "elements" array is a valid answer with no match, whereas an
// array at the root or a missing member is refused.
bool is_overpass_json(const std::string& text) {
    const auto document = parse_json_text(text);
    if (!document || !document->is_object()) return false;
    const auto elements = document->find("elements");
    return elements != document->end() && elements->is_array();
}

}  // namespace

runtime::Task<OverpassOutcome> query_overpass_mirror(const http::HttpClient& client, std::string query,
                                                     std::string mirror_url, std::chrono::milliseconds timeout,
                                                     http::AbandonFlag abandon) {
    http::HttpRequest request;
    request.method = http::HttpRequest::Method::Post;
    // Copied rather than moved, because the log lines and the failure text below still need the
    // URL.
    request.url = mirror_url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", std::string(APPLICATION_JSON)}};
    request.user_agent = std::string(OVERPASS_USER_AGENT);
    request.body = std::move(query);
    request.total_timeout = timeout;
    request.max_body_bytes = OVERPASS_MAX_BODY_BYTES;
    // The body of an error answer is wanted too: it becomes the message of the failure.
    request.read_body_outside_2xx = true;
    request.abandon = std::move(abandon);
    auto response = co_await client.send(std::move(request));
    if (!response) {
        const http::HttpError& error = response.error();
        // Après coup (en-têtes reçus), c'est la lecture du corps qui a échoué.
        const char* step = error.kind == http::TransportFailure::Read ? "lecture de " : "appel de ";
        // Une tentative abandonnée par la course n'est pas un échec de l'instance.
        if (error.kind != http::TransportFailure::Abandoned)
            std::cerr << OVERPASS_LOG_TAG << ' ' << step << mirror_url << " impossible : " << error.description
                      << std::endl;
        // An abandoned attempt also ends here, unlogged but still a failure, so each attempt
        // yields an outcome.
        co_return fail_with(OverpassFailure{BAD_GATEWAY, error.description});
    }
    // Decoded before the status is tested, since both the error message and the JSON check use the
    // text.
    std::string text = http::decode_response_text(response->body, response->content_type);
    if (!response->is_success()) {
        std::cerr << OVERPASS_LOG_TAG << ' ' << mirror_url << " a répondu " << http::http_status_text(response->status)
                  << std::endl;
        co_return fail_with(OverpassFailure{response->status, std::move(text)});
    }
    if (!is_overpass_json(text)) {
        std::cerr << OVERPASS_LOG_TAG << ' ' << mirror_url << " a répondu " << http::http_status_text(response->status)
                  << " sans le JSON attendu" << std::endl;
        // The instance said 2xx, so its own status cannot describe this failure; 502 stands in for
        // it.
        co_return fail_with(
            OverpassFailure{BAD_GATEWAY, "réponse de " + mirror_url + " qui n'est pas le JSON d'Overpass"});
    }
    co_return text;
}

}  // namespace ventrel_lib::proxies
