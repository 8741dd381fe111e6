#pragma once

// Constantes du relais METAR / TAF vers l'API de données du NOAA Aviation Weather Center.

#include <cstddef>

namespace ventrel_lib::noaa {

inline constexpr const char* NOAA_BASE_URL_ENV = "VENTREL_NOAA_BASE_URL";
// Chemin « /api/data » compris : les requêtes y ajoutent « /metar » et « /taf ».
inline constexpr const char* NOAA_DEFAULT_BASE_URL = "https://aviationweather.gov/api/data";

inline constexpr std::size_t NOAA_MAX_IDS = 250;
inline constexpr std::size_t NOAA_ERROR_DETAIL_MAX_CHARS = 240;
// 250 stations tiennent en quelques centaines de Kio : au-delà, la réponse n'est pas la leur.
inline constexpr std::size_t NOAA_MAX_BODY_BYTES = 16u * 1024u * 1024u;

}  // namespace ventrel_lib::noaa
