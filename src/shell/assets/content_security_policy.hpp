#pragma once

// Politique de sécurité du contenu des documents HTML de la page, avec ses nonces par réponse.

#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::shell {

// Marques qu'une page écrit comme valeur d'un attribut nonce ; chaque occurrence reçoit un nonce
// neuf (un entier aléatoire de 64 bits en décimal) à chaque réponse.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__VENTREL_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__VENTREL_STYLE_NONCE__";

struct PolicedDocument {
    // Le document, marques remplacées par leurs nonces.
    std::string body;
    // Valeur de l'en-tête « Content-Security-Policy » : « nom source source; nom source … ».
    std::string policy;
};

// Tire les nonces du document et construit sa politique ; script-src admet en plus chaque source
// d'empreinte donnée (celles des scripts de la table).
Result<PolicedDocument> police_document(std::string_view html, std::span<const std::string_view> script_hashes);

}  // namespace ventrel_lib::shell
