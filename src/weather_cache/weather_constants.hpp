#pragma once

// Constantes du cache des archives météo : blocs, requêtes, taille du cache, réponses.

#include <cstdint>
#include <string_view>

namespace ventrel_lib::weather_cache {

inline constexpr const char* WEATHER_BASE_URL_ENV = "VENTREL_WEATHER_BASE_URL";
// Chemin « /weather/v1 » compris ; l'hôte est un réglage.
inline constexpr const char* WEATHER_DEFAULT_BASE_URL = "https://data.ventrel.fr/weather/v1";

inline constexpr std::uint64_t WEATHER_BLOCK_SIZE_BYTES = 65'536;
inline constexpr std::uint64_t WEATHER_MAX_SPAN_BYTES = 4'194'304;
inline constexpr std::uint64_t WEATHER_CACHE_LIMIT_BYTES = 536'870'912;
// Division entière d'abord : 429 496 728, pas 429 496 729.
inline constexpr std::uint64_t WEATHER_PRUNE_TARGET_BYTES = WEATHER_CACHE_LIMIT_BYTES / 10 * 8;
// Un total annoncé au-delà est refusé : le bitmap et le fichier creux le suivraient.
inline constexpr std::uint64_t WEATHER_ARCHIVE_MAX_BYTES = 4'294'967'296;
// Réponse sans plage (archive entière) gardée en mémoire : bornée.
inline constexpr std::uint64_t WEATHER_UNRANGED_BODY_MAX_BYTES = 268'435'456;
inline constexpr std::uint64_t WEATHER_JSON_MAX_BYTES = 67'108'864;
inline constexpr std::size_t WEATHER_KEY_MAX_BYTES = 512;
// Le temps d'accès d'une entrée n'est rafraîchi qu'après ce délai : une lecture de plus ne
// coûte pas une écriture de métadonnées à chaque plage.
inline constexpr std::int64_t WEATHER_TOUCH_INTERVAL_S = 60;

inline constexpr std::string_view WEATHER_INDEX_MAGIC = "VRLWC001";
inline constexpr std::string_view PMTILES_V3_MAGIC{"PMTiles\x03", 8};
inline constexpr std::string_view WEATHER_ARCHIVE_SUFFIX = ".pmtiles";
inline constexpr const char* WEATHER_MANIFEST_KEY = "manifest.json";
inline constexpr const char* WEATHER_PROXY_PATH = "/weather-cache";

}  // namespace ventrel_lib::weather_cache
