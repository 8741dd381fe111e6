/*
 * Recognises an image by its leading signature bytes, whatever type the server declared.
 */
#include "proxies/tile_image.hpp"

#include "proxies/proxy_constants.hpp"

namespace ventrel_lib::proxies {

std::optional<std::string_view> image_content_type(std::string_view body) {
    using namespace std::string_view_literals;
    if (body.starts_with("\x89PNG\r\n\x1A\n"sv)) return IMAGE_PNG;
    if (body.starts_with("\xFF\xD8\xFF"sv)) return IMAGE_JPEG;
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped; the size test keeps
    // substr within range.
    if (body.size() >= 12 && body.starts_with("RIFF"sv) && body.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (body.starts_with("GIF87a"sv) || body.starts_with("GIF89a"sv)) return "image/gif";
    return std::nullopt;
}

}  // namespace ventrel_lib::proxies
