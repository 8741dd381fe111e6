#pragma once

// Constantes des échanges avec le serveur de comptes (déploiement Convex et son site).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ventrel_lib::account {

inline constexpr const char* CONVEX_URL_ENV = "VENTREL_CONVEX_URL";
inline constexpr const char* CONVEX_SITE_URL_ENV = "VENTREL_CONVEX_SITE_URL";
inline constexpr const char* NOT_CONFIGURED_MESSAGE = "Aucun déploiement Convex configuré (VENTREL_CONVEX_URL)";

// Limite d'ensemble de chaque requête : connexion, envoi et réponse entière.
inline constexpr std::chrono::seconds BACKEND_REQUEST_TIMEOUT{20};
// Une page de tirage de 200 vols enregistrés tient largement dessous.
inline constexpr std::size_t BACKEND_MAX_BODY_BYTES = 64u * 1024u * 1024u;
inline constexpr std::size_t JWKS_MAX_BODY_BYTES = 1024u * 1024u;
// Corps d'une réponse en erreur repris dans le message (hors appels d'authentification).
inline constexpr std::size_t BACKEND_ERROR_BODY_MAX_CHARS = 300;
inline constexpr const char* JWKS_PATH = "/.well-known/jwks.json";

inline constexpr std::int64_t JWKS_CACHE_MS = 86'400'000;
inline constexpr std::int64_t TOKEN_LEEWAY_S = 60;
inline constexpr const char* TOKEN_AUDIENCE = "convex";

}  // namespace ventrel_lib::account
