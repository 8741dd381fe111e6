#pragma once

// Nom du fichier DEM d'une cellule d'un degré (coin sud-ouest lat, lon), partagé avec l'outil
// qui fabrique ces fichiers.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ventrel_lib::oaci_data {

inline std::string terrain_file_name(int lat, int lon) {
    std::array<char, 64> name{};
    std::snprintf(name.data(), name.size(), "Copernicus_DSM_COG_30_%c%02d_00_%c%03d_00_DEM.dem", lat >= 0 ? 'N' : 'S',
                  std::abs(lat), lon >= 0 ? 'E' : 'W', std::abs(lon));
    return name.data();
}

}  // namespace ventrel_lib::oaci_data
