/*
 * Builds a successful archive reply by starting from an empty one with the given status, moving
 * the body in and setting the headers.
 */
#include "oaci_data/ranged_response.hpp"

#include <string>
#include <utility>

#include "loopback/replies.hpp"

namespace ventrel_lib::oaci_data {

loopback::Response ranged_response(loopback::ReplyBody::value_type body, std::uint64_t content_length,
                                   std::string_view content_type, std::uint64_t first, std::uint64_t last,
                                   std::uint64_t file_length, loopback::HttpStatus status) {
    namespace bhttp = loopback::bhttp;
    loopback::Response response = loopback::empty_reply(status);
    response.body() = std::move(body);
    response.set(bhttp::field::access_control_allow_origin, "*");
    response.set(bhttp::field::accept_ranges, "bytes");
    response.set(bhttp::field::content_type, content_type);
    // Taken from the caller and not checked against the body, so both must agree.
    response.set(bhttp::field::content_length, std::to_string(content_length));
    // Both bounds are inclusive: first 0, last 99 and file length 1000 give "bytes 0-99/1000".
    // Other statuses ignore these three arguments.
    if (status == loopback::HttpStatus::partial_content) {
        response.set(bhttp::field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(file_length));
    }
    return response;
}

}  // namespace ventrel_lib::oaci_data
