/*
 * Builds the three kinds of HTTP/1.1 response from a status and, where there is one, a body. Only
 * the cross-origin kind takes its headers from cors_headers; the empty kind sets none.
 */
#include "loopback/replies.hpp"

#include "loopback/cross_origin.hpp"
#include "loopback/loopback_constants.hpp"

namespace ventrel_lib::loopback {

namespace {
// Beast writes a version as major times ten plus minor.
constexpr unsigned HTTP_1_1 = 11;
}  // namespace

Response cross_origin_reply(HttpStatus status, std::string_view content_type, std::string body) {
    Response response{status, HTTP_1_1, std::move(body)};
    for (const auto& [name, value] : cors_headers(content_type)) response.set(name, value);
    return response;
}

Response plain_text_reply(HttpStatus status, std::string_view message) {
    Response response{status, HTTP_1_1, std::string(message)};
    response.set(bhttp::field::content_type, TEXT_PLAIN_UTF8);
    return response;
}

Response empty_reply(HttpStatus status) { return Response{status, HTTP_1_1}; }

}  // namespace ventrel_lib::loopback
