#pragma once

// Sources du relief pour l'outil make-relief : la grille ETOPO5 (netCDF classique, paquet Debian
// ferret-datasets) et les dalles SRTM3 (.hgt, éventuellement dans leur .zip), puis l'écriture
// des formats du programme (relief mondial MDEM1 en gzip, cellules DEM1 d'un degré).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace ventrel_tools {

using ventrel_lib::Result;

// Grille de 4320 colonnes (0° E vers l'est) × 2161 lignes (90° S vers 90° N), pas de 5′, mètres.
struct Etopo5 {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::vector<float> values;  // ligne 0 au sud

    // Valeur la plus proche du nœud (ligne depuis le sud, colonne depuis 0° E, repliée).
    float at(std::int64_t row_from_south, std::int64_t column) const;
};

// Lit la variable ROSE (float, deux dimensions) d'un fichier netCDF classique (CDF-1 ou CDF-2).
Result<Etopo5> parse_etopo5(std::string_view file);

// Dalle SRTM3 : 1201 × 1201 entiers 16 bits gros-boutistes, ligne 0 au nord.
inline constexpr std::uint32_t SRTM3_SIDE = 1201;
Result<std::vector<std::int16_t>> parse_hgt(std::string_view file);
// Le premier membre « .hgt » d'une archive zip (stocké ou deflate).
Result<std::string> hgt_from_zip(std::string_view zip);

// Grille d'une cellule ou du monde, ligne 0 au nord.
struct Grid {
    double origin_lon = 0;
    double origin_lat = 0;
    double column_step = 0;
    double row_step = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::int16_t> samples;
};

// Monde au format du programme : 4320 × 2160, ligne r à 90 − r/12 (la ligne du pôle Sud tombe).
Grid world_grid(const Etopo5& etopo);
// Cellule d'un degré tirée d'ETOPO5, au pas de 30″ (121 × 121 du coin nord-ouest au coin
// sud-est) : les nœuds de 5′ tels quels, entre eux une cubique monotone sur chaque axe.
inline constexpr std::uint32_t ETOPO5_CELL_SUBDIVISION = 10;
Grid etopo5_cell(const Etopo5& etopo, int lat, int lon);
Grid srtm3_cell(std::vector<std::int16_t> samples, int lat, int lon);

// gzip déterministe (date nulle), niveau 9.
Result<std::string> gzip_bytes(std::string_view bytes);
// « MDEM1 », largeur, hauteur, échantillons, le tout en gzip.
Result<std::string> world_relief_file(const Grid& world);
// En-tête DEM1 de 44 octets puis échantillons en gzip.
Result<std::string> dem_file(const Grid& cell);

// Nom SRTM d'une cellule : « N44E005 ».
std::string srtm_name(int lat, int lon);

}  // namespace ventrel_tools
