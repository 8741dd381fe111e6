#pragma once

// Base64 standard (RFC 4648, avec remplissage) : décodage strict, sans blanc ni caractère étranger.

#include <optional>
#include <string>
#include <string_view>

namespace ventrel_lib {

// Le texte base64 des octets, remplissage « = » compris.
std::string base64_encode(std::string_view bytes);

// Les octets décodés, ou nullopt pour un texte qui n'est pas du base64 bien formé.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ventrel_lib
