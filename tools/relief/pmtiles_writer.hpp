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

// Emprise annoncée par l'en-tête, en degrés : le moteur de la carte ne demande aucune tuile hors
// de celle-ci.
struct ArchiveBounds {
    double west;
    double south;
    double east;
    double north;
};

ventrel_lib::Result<std::string> pmtiles_archive(std::vector<StoredTile> tiles, const ArchiveBounds& bounds);

}  // namespace ventrel_tools
