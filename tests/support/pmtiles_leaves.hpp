#pragma once

// Archives PMTiles d'essai à répertoires feuilles : l'écrivain de l'outil du relief ne fait
// qu'un répertoire racine.

#include <cstdint>
#include <string>
#include <vector>

namespace ventrel_test {

struct NumberedTile {
    std::uint64_t id;  // numéro PMTiles
    std::string bytes;
};

// Répertoire PMTiles brut (avant gzip) des tuiles rangées, chacune à la suite de la précédente.
std::string pmtiles_directory(const std::vector<NumberedTile>& tiles);

// Tuiles rangées par numéro, `per_leaf` par feuille gzip ; la racine gzip ne tient que les renvois.
std::string pmtiles_with_leaves(const std::vector<NumberedTile>& tiles, std::size_t per_leaf);

// Une seule feuille, octets donnés tels quels (gzip ou non), renvoyée pour tout numéro ; `data`
// forme la zone des tuiles.
std::string pmtiles_with_raw_leaf(const std::string& leaf, const std::string& data);

}  // namespace ventrel_test
