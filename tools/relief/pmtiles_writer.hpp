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

// Varint PMTiles (7 bits par octet, poids faibles d'abord) ajouté à `out`.
void push_varint(std::string& out, std::uint64_t value);
// Entier de 64 bits petit-boutiste écrit à la position `at` de `out`.
void put_u64(std::string& out, std::size_t at, std::uint64_t value);

ventrel_lib::Result<std::string> pmtiles_archive(std::vector<StoredTile> tiles, const ArchiveBounds& bounds);

}  // namespace ventrel_tools
