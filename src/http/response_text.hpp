#pragma once

// Corps d'une réponse lu comme texte et rendu en UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace ventrel_lib::http {

// La valeur du paramètre charset d'un Content-Type, guillemets ôtés.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Jeu de caractères du paramètre charset, UTF-8 s'il manque ou n'est pas connu ; une marque
// d'ordre des octets en tête (UTF-8, UTF-16 LE ou BE) l'emporte et disparaît ; les séquences
// mal formées deviennent U+FFFD.
std::string decode_response_text(std::string_view body, std::string_view content_type);

}  // namespace ventrel_lib::http
