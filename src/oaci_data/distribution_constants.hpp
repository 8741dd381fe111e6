#pragma once

// Distribution des cartes : adresse intégrée (remplaçable par sa variable), objets, limites des
// téléchargements, cache du catalogue et événement de progression.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ventrel_lib::oaci_data {

inline constexpr const char* OACI_BASE_URL_ENV = "VENTREL_OACI_BASE_URL";
inline constexpr std::string_view OACI_DEFAULT_BASE_URL = "https://distribution.ventrel.fr/oaci/v1";
inline constexpr std::string_view MANIFEST_KEY = "oaci-manifest.json";

// Un manifeste plus gros n'est pas lu (il tient en quelques dizaines de kilo-octets).
inline constexpr std::size_t MAX_MANIFEST_BYTES = 16u * 1024u * 1024u;
inline constexpr std::chrono::seconds CATALOG_CACHE_TTL{300};

inline constexpr std::size_t MAX_PARALLEL_DOWNLOADS = 6;
inline constexpr std::size_t HASH_CHUNK_SIZE = 262'144;

inline constexpr std::string_view PROGRESS_EVENT = "ventrel:oaci-data-progress";
inline constexpr std::chrono::milliseconds PROGRESS_EMIT_INTERVAL{150};
inline constexpr std::string_view PROGRESS_PHASE = "distribution";
inline constexpr std::string_view PROGRESS_LABEL = "Téléchargement des données cartographiques";

inline constexpr std::string_view DOWNLOAD_CANCELLED = "Téléchargement annulé";
inline constexpr std::string_view DISTRIBUTION_MARKER_PREFIX = "distribution:";

}  // namespace ventrel_lib::oaci_data
