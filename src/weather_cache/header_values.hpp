#pragma once

// Lecture des valeurs d'en-têtes de plages (Range, Content-Range) et d'ETag, aux mêmes règles
// des deux côtés : octets visibles seulement, nombres décimaux u64 avec « + » permis.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ventrel_lib::weather_cache {

// Tabulation et octets 0x20 à 0x7E seulement.
bool is_visible_header_text(std::string_view value);

// Sans les espaces et tabulations qui l'entourent.
std::string_view trimmed_header_text(std::string_view text);

// Décimal u64 (blancs autour permis, « + » de tête permis) ; un signe seul ou un débordement : rien.
std::optional<std::uint64_t> header_decimal(std::string_view text);

}  // namespace ventrel_lib::weather_cache
