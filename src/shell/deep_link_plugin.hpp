#pragma once

// Liens profonds : le schéma de l'application et l'événement qui les annonce.

namespace ventrel_lib::shell {

inline constexpr const char* DEEP_LINK_SCHEME_PREFIX = "ventrel:";
// Charge : un tableau JSON des URL reçues, en texte.
inline constexpr const char* DEEP_LINK_NEW_URL_EVENT = "deep-link://new-url";

}  // namespace ventrel_lib::shell
