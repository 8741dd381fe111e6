/*
 * Builds the headers that let pages from other origins read replies, either as a ready-made pair,
 * as a patch on a finished response, or as a full preflight answer.
 */
#include "loopback/cross_origin.hpp"

#include "loopback/replies.hpp"

namespace ventrel_lib::loopback {

CorsHeaders cors_headers(std::string_view content_type) {
    // The array only views content_type, so that text must outlive it.
    return {{{bhttp::field::access_control_allow_origin, "*"}, {bhttp::field::content_type, content_type}}};
}

void open_to_other_origins(Response& response) {
    // A value the route has already set is kept.
    if (response.find(bhttp::field::access_control_allow_origin) == response.end()) {
        response.set(bhttp::field::access_control_allow_origin, "*");
    }
}

runtime::Task<Response> cors_preflight(const RouteRequest&) {
    Response response = empty_reply(HttpStatus::no_content);
    response.set(bhttp::field::access_control_allow_origin, "*");
    response.set(bhttp::field::access_control_allow_methods, "GET, HEAD, OPTIONS");
    response.set(bhttp::field::access_control_allow_headers, "Range");
    response.set(bhttp::field::access_control_max_age, "86400");
    co_return response;
}

}  // namespace ventrel_lib::loopback
