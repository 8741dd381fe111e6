/*
 * Shared path of the tile and address relays: send a GET, keep only 2xx answers, then either check
 * that the body is an image or decode it as text. Failures travel as plain text in a Result up to
 * upstream_failure, which logs them and turns them into a 502. relay_tile chains these steps for
 * the tile handlers.
 */
#include "proxies/upstream_fetch.hpp"

#include <iostream>

#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "loopback/replies.hpp"
#include "proxies/tile_image.hpp"

namespace ventrel_lib::proxies {

namespace {

// Folds transport errors and non-2xx statuses into one kind of failure, a text, so callers have a
// single case to test.
runtime::Task<Result<http::HttpResponse>> fetch_2xx(const http::HttpClient& client, http::HttpRequest request) {
    auto response = co_await client.send(std::move(request));
    if (!response) co_return fail(std::move(response).error().description);
    if (!response->is_success()) co_return fail(http::http_status_text(response->status));
    co_return std::move(response).value();
}

// Separates an empty body from a body of the wrong kind: a 204 reads as an empty answer, an HTML
// page names its declared type.
std::string not_an_image(const http::HttpResponse& response) {
    std::string text = http::http_status_text(response.status) + " : ";
    if (response.body.empty()) return text + "réponse vide";
    const std::string type = response.content_type.empty() ? "type inconnu" : response.content_type;
    return text + "réponse qui n'est pas une image (" + type + ")";
}

}  // namespace

runtime::Task<Result<UpstreamTile>> fetch_upstream_tile(const http::HttpClient& client, std::string url,
                                                        std::string_view referer, std::string_view origin) {
    http::HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Referer", std::string(referer)}, {"Origin", std::string(origin)}};
    auto response = co_await fetch_2xx(client, std::move(request));
    if (!response) co_return response.failure();
    // Une page d'erreur servie en 2xx, ou un 204, n'est pas relayée comme une image.
    const auto image = image_content_type(response->body);
    if (!image) co_return fail(not_an_image(*response));
    // The type is a view on a constant, not on the body, so moving the body leaves it valid.
    co_return UpstreamTile{std::move(response->body), *image};
}

runtime::Task<Result<std::string>> fetch_upstream_text(const http::HttpClient& client, std::string url) {
    http::HttpRequest request;
    request.url = std::move(url);
    auto response = co_await fetch_2xx(client, std::move(request));
    if (!response) co_return response.failure();
    // The declared content type goes along with the bytes to guide the decoding.
    co_return http::decode_response_text(response->body, response->content_type);
}

// The browser gets the type detected from the bytes, not the one the service declared.
runtime::Task<loopback::Response> relay_tile(const http::HttpClient& client, std::string url, std::string_view referer,
                                             std::string_view origin, std::string_view log_tag) {
    auto tile = co_await fetch_upstream_tile(client, std::move(url), referer, origin);
    if (!tile) co_return upstream_failure(log_tag, tile.error());
    co_return loopback::cross_origin_reply(loopback::HttpStatus::ok, tile->content_type, std::move(tile->body));
}

// Receives the tag and the failure text but not the URL, which carries the access key on the IGN
// route.
loopback::Response upstream_failure(std::string_view log_tag, const std::string& failure_text) {
    std::cerr << log_tag << ' ' << failure_text << std::endl;
    return loopback::plain_text_reply(loopback::HttpStatus::bad_gateway, failure_text);
}

}  // namespace ventrel_lib::proxies
