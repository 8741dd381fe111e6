#pragma once

// UTF-8 : écriture d'un point de code, lecture tolérante (les fautes deviennent U+FFFD).

#include <string>
#include <string_view>

namespace ventrel_lib {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

void append_utf8(std::string& out, char32_t code_point);

// Chaque sous-partie maximale mal formée devient un U+FFFD, comme le font les navigateurs.
std::string repair_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace ventrel_lib
