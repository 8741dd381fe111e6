#pragma once

// Lecture des captures de chemin avant le gestionnaire : décodage « %XX », entiers 32 bits.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::loopback {

// Un « % » qui n'est pas suivi de deux chiffres hexadécimaux reste tel quel ; le texte décodé
// doit être de l'UTF-8.
Result<std::string> decode_capture(std::string_view raw);

// Chiffres décimaux seulement, de 0 à 4 294 967 295.
Result<std::uint32_t> parse_u32_capture(std::string_view text);

}  // namespace ventrel_lib::loopback
