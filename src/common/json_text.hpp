#pragma once

// Texte JSON du programme : écriture compacte (membres dans l'ordre des octets de leurs clés)
// et lecture stricte d'une seule valeur, avec la ligne et la colonne de la faute.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_lib {

// Tableaux et objets imbriqués sur 128 niveaux ou plus sont refusés ; 127 se lisent.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

struct JsonDocument {
    nlohmann::json value;
    // Pointeurs JSON des membres donnés deux fois dans leur objet (le dernier l'emporte),
    // par exemple « /scope/data ».
    std::set<std::string> repeated_members;
};

// Une valeur, des blancs autour seulement. Fautes : « trailing characters », « EOF while parsing
// a value », « recursion limit exceeded », … suivies de « at line L column C ».
Result<JsonDocument> parse_json_document(std::string_view text);
Result<nlohmann::json> parse_json_text(std::string_view text);

// Une clé comme jeton d'un pointeur JSON : « ~ » devient « ~0 », « / » devient « ~1 ».
std::string json_pointer_token(std::string_view key);

// Compact ; un double entier garde « .0 » ; un texte qui n'est pas de l'UTF-8 est refusé.
Result<std::string> to_json_text(const nlohmann::json& value);

}  // namespace ventrel_lib
