#pragma once

// Adresses des services du SIA : le service d'exposé SOFIA, l'eAIP (cartes VAC) et le site des
// SUP AIP. Chacune a sa variable d'essai ; seules ces adresses (et leurs hôtes) sont suivies.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace ventrel_lib::sia {

inline constexpr const char* SOFIA_BASE_URL_ENV = "VENTREL_SOFIA_BASE_URL";
inline constexpr std::string_view SOFIA_DEFAULT_BASE_URL = "https://sofia-briefing.aviation-civile.gouv.fr";

inline constexpr const char* EAIP_BASE_URL_ENV = "VENTREL_EAIP_BASE_URL";
inline constexpr std::string_view EAIP_DEFAULT_BASE_URL = "https://www.sia.aviation-civile.gouv.fr";

inline constexpr const char* SUPAIP_BASE_URL_ENV = "VENTREL_SUPAIP_BASE_URL";
inline constexpr std::string_view SUPAIP_DEFAULT_BASE_URL = "https://www.sia.aviation-civile.gouv.fr";

}  // namespace ventrel_lib::sia

namespace ventrel_lib::sia {

// Durée de vie de la base de l'eAIP apprise de SOFIA.
inline constexpr std::chrono::seconds VAC_BASE_LIFETIME{21'600};

// Pages de SOFIA lues en mémoire (formulaires, exposés, lien de l'Atlas VAC).
inline constexpr std::size_t SOFIA_PAGE_MAX_BYTES = 16u * 1024u * 1024u;
// Une carte VAC pèse quelques Mio ; au-delà le transfert est coupé.
inline constexpr std::size_t VAC_PDF_MAX_BYTES = 30u * 1024u * 1024u;

}  // namespace ventrel_lib::sia
