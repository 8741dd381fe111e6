#pragma once

// Base64 standard (RFC 4648, avec remplissage) : décodage strict, sans blanc ni caractère étranger.

#include <optional>
#include <string>
#include <string_view>

namespace ventrel_lib {

// Les octets décodés, ou nullopt pour un texte qui n'est pas du base64 bien formé.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ventrel_lib
