#pragma once

// UTF-8 : écriture d'un point de code, lecture tolérante (les fautes deviennent U+FFFD).

#include <cstddef>
#include <string>
#include <string_view>

namespace ventrel_lib {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

void append_utf8(std::string& out, char32_t code_point);

// Chaque sous-partie maximale mal formée devient un U+FFFD, comme le font les navigateurs.
std::string repair_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Longueur de la suite bien formée qui commence en `at` (1 pour un octet ASCII), 0 si elle est
// mal formée ou coupée par la fin.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

}  // namespace ventrel_lib
