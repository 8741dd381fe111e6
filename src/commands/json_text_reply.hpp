#pragma once

// Valeur de réponse déjà écrite en texte JSON compact (lue telle quelle du magasin) : portée par
// la réponse comme un binaire marqué, jamais relue, recopiée telle quelle dans l'enveloppe de la
// page. Un texte JSON lu ne donne jamais de binaire : le marqueur ne peut venir d'une donnée.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ventrel_lib::commands {

// « JT » : sous-type réservé au texte JSON prêt.
inline constexpr std::uint64_t JSON_TEXT_SUBTYPE = 0x4a54;

// « BY » : octets bruts, remis à la page tels quels (un ArrayBuffer), jamais en texte JSON.
inline constexpr std::uint64_t RAW_BYTES_SUBTYPE = 0x4259;

// Le texte doit être du JSON valide : l'appelant le garantit (il l'a écrit lui-même).
nlohmann::json json_text_reply(std::string_view text);
// Réponse en octets bruts ; un corps vide est une réponse valide.
nlohmann::json bytes_reply(std::string_view bytes);
// Les octets d'une réponse en octets bruts ; nullptr pour toute autre valeur.
const nlohmann::json::binary_t* reply_bytes(const nlohmann::json& value);
// Texte JSON compact d'une valeur de réponse : celui qu'elle porte, sinon la valeur écrite
// (un texte qui n'est pas de l'UTF-8 valide a ses octets fautifs remplacés).
std::string reply_json_text(const nlohmann::json& value);
// Enveloppe {"ok":…,"value":…} remise à la page, écrite à la main : un texte prêt y entre tel quel.
std::string page_reply_envelope(bool ok, const nlohmann::json& value);
// La valeur de réponse elle-même, relue si elle n'est que texte (outils, essais) ; un texte
// illisible donne une valeur « discarded ».
nlohmann::json reply_json(const nlohmann::json& value);

}  // namespace ventrel_lib::commands
