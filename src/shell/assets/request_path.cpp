/*
 * Turns a request path into a table path by cutting, decoding and trimming, in that order.
 */
#include "shell/assets/request_path.hpp"

#include "common/percent_decoding.hpp"
#include "common/utf8.hpp"

namespace ventrel_lib::shell {

std::string asset_path_from_request(std::string_view request_path) {
    // Cut before decoding, so that an encoded "%3F" stays part of the name.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = repair_utf8(percent_decoded(path));
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    return decoded.empty() ? "index.html" : decoded;
}

}  // namespace ventrel_lib::shell
