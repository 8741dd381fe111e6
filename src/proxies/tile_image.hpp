#pragma once

#include <optional>
#include <string_view>

namespace ventrel_lib::proxies {

// Le type d'image que disent les premiers octets (PNG, JPEG, WebP, GIF), ou rien : une page
// d'erreur HTML ou un corps vide n'est pas une tuile.
std::optional<std::string_view> image_content_type(std::string_view body);

}  // namespace ventrel_lib::proxies
