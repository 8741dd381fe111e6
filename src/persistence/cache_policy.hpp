#pragma once

// Politiques de rétention du cache partagé, une par famille (espace de noms).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ventrel_lib::persistence {

inline constexpr std::int64_t MS_PER_HOUR = 3'600'000;
inline constexpr std::int64_t MS_PER_DAY = 24 * MS_PER_HOUR;
inline constexpr std::int64_t BYTES_PER_MIB = 1'048'576;

struct CachePolicy {
    std::string_view name;
    std::optional<std::int64_t> max_age_ms;
    std::optional<std::int64_t> max_entries;
    // Taille comptée en caractères du texte JSON gardé (fonction length de SQLite).
    std::optional<std::int64_t> max_bytes;
};

// Dans l'ordre du ménage de démarrage.
inline constexpr std::array<CachePolicy, 6> CACHE_POLICIES = {{
    {"vac_airfield", 180 * MS_PER_DAY, 100, 80 * BYTES_PER_MIB},
    {"ecmwf_route_weather_profile", 72 * MS_PER_HOUR, std::nullopt, std::nullopt},
    {"noaa_metar_taf", 72 * MS_PER_HOUR, std::nullopt, std::nullopt},
    {"sup_aip", 120 * MS_PER_DAY, 200, 16 * BYTES_PER_MIB},
    {"weather", std::nullopt, 3, std::nullopt},
    {"flight_track_live", 7 * MS_PER_DAY, 1, std::nullopt},
}};

const CachePolicy* find_cache_policy(std::string_view name);

// Par famille, dans l'ordre de CACHE_POLICIES : aucune ligne de la famille n'a été écrite avant
// cette heure (ms). Vide tant qu'aucune purge ne l'a lue ; INT64_MAX pour une famille trouvée
// vide. La purge par âge lit updated_at_ms à travers les pages de débordement de chaque ligne :
// avec ce plancher, elle ne relit la famille que lorsqu'une ligne a pu dépasser son âge.
using CacheWriteFloors = std::array<std::optional<std::int64_t>, CACHE_POLICIES.size()>;

}  // namespace ventrel_lib::persistence
