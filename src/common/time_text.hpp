#pragma once

// Heures machine (millisecondes depuis 1970, UTC) et horodatages RFC 3339 en UTC (« +00:00 »).

#include <cstdint>
#include <string>

namespace ventrel_lib {

std::int64_t now_ms();
std::string now_rfc3339();
// Millisecondes signées vers RFC 3339 ; une date non représentable donne l'heure courante.
std::string iso_from_ms(std::int64_t ms);

}  // namespace ventrel_lib
