#pragma once

// Liste des stations d'une demande METAR / TAF : quatre lettres ou chiffres ASCII en
// majuscules, sans doublon, dans l'ordre de première apparition, 250 au plus.

#include <string>
#include <vector>

#include "common/result.hpp"

namespace ventrel_lib {

Result<std::vector<std::string>> normalize_noaa_ids(const std::vector<std::string>& ids);

}  // namespace ventrel_lib
