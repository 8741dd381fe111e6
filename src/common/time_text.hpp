#pragma once

// Heures machine (millisecondes depuis 1970, UTC) et horodatages RFC 3339 en UTC (« +00:00 »).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

std::int64_t now_ms();
std::string now_rfc3339();
// Millisecondes signées vers RFC 3339. Une date non représentable (au-delà de ±262 143 ans) est
// un échec : jamais une autre heure qui fausserait une comparaison.
Result<std::string> iso_from_ms(std::int64_t ms);
// Secondes signées vers RFC 3339 en UTC à la seconde, suffixe « Z » (2026-08-20T10:15:00Z).
Result<std::string> utc_seconds_text(std::int64_t seconds);
// RFC 3339 avec n'importe quel décalage vers millisecondes UTC (fraction tronquée) ; rien pour
// un texte illisible.
std::optional<std::int64_t> ms_from_rfc3339(std::string_view text);

}  // namespace ventrel_lib
