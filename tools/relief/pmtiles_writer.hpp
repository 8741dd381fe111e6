#pragma once

// Écriture d'une archive PMTiles version 3 de tuiles PNG : en-tête, un seul répertoire racine
// compressé en gzip, tuiles dans l'ordre des numéros de Hilbert.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace ventrel_tools {

struct StoredTile {
    std::uint8_t z;
    std::uint32_t x;
    std::uint32_t y;
    std::string bytes;
};

ventrel_lib::Result<std::string> pmtiles_archive(std::vector<StoredTile> tiles);

}  // namespace ventrel_tools
