#pragma once

// Cellules DEM d'un degré posées par l'installation dans le dossier « terrain » : format, lecture
// bornée, cache du processus (128 Mio), cellules qui couvrent une boîte.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"
#include "oaci_data/byte_bounded_lru.hpp"

namespace ventrel_lib::oaci_data {

// Échantillon sans donnée : ne tient pas son nœud, le rendu prend le relief mondial.
inline constexpr std::int16_t DEM_NO_DATA = -32768;
inline constexpr std::size_t DEM_HEADER_BYTES = 44;
// Plafond de largeur × hauteur : un fichier hostile ne fait pas décoder plus de 32 Mio.
inline constexpr std::uint64_t DEM_MAX_SAMPLES = 16'777'216;
inline constexpr std::uint64_t TERRAIN_RASTER_CACHE_LIMIT = 134'217'728;
// Pas admis d'une grille : au-delà d'un degré, la cellule n'a plus qu'un nœud ; sous 1e-6 degré
// (11 cm), les rangs calculés par le rendu sortent des entiers.
inline constexpr double DEM_MIN_STEP_DEGREES = 1e-6;
inline constexpr double DEM_MAX_STEP_DEGREES = 1.0;

struct TerrainRaster {
    double origin_lon = 0;
    double origin_lat = 0;  // ligne 0, la plus au nord
    double column_step = 0;
    double row_step = 0;  // positif : les lignes descendent vers le sud
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::int16_t> samples;
};

// Coin sud-ouest (latitude, longitude) en degrés entiers.
using CellKey = std::pair<std::int32_t, std::int32_t>;

// Ouest, sud, est, nord.
struct GeoBox {
    double west;
    double south;
    double east;
    double north;
};

// Échec « cellule DEM: … » pour un fichier trop court, d'une autre marque, au flux illisible ou
// de taille fausse, ou dont l'origine ou le pas n'est pas un nombre fini dans ses bornes
// (longitude ±180°, latitude ±90°, pas entre les deux limites ci-dessus).
Result<TerrainRaster> decode_terrain_raster(std::string_view file);

Result<std::filesystem::path> terrain_path(const app_context::DataFolders& folders, std::int32_t lat, std::int32_t lon);

// Cellules de la boîte, latitude puis longitude croissantes ; un bord sur un degré entier
// n'ajoute pas la cellule suivante.
std::vector<CellKey> terrain_cells(const GeoBox& box);

using TerrainRasterCache = ByteBoundedLru<CellKey, TerrainRaster>;

// Coût d'un raster dans le cache.
std::uint64_t terrain_raster_cost(const TerrainRaster& raster);

// Le cache du processus et son verrou (jamais détruits).
struct SharedTerrainRasterCache {
    std::mutex mutex;
    TerrainRasterCache cache{TERRAIN_RASTER_CACHE_LIMIT};
};
SharedTerrainRasterCache& terrain_raster_cache();

// Raster de la cellule, par le cache ; rien quand la cellule n'a pas de fichier utilisable (un
// fichier présent mais refusé laisse une ligne sur la sortie d'erreur).
std::shared_ptr<const TerrainRaster> load_terrain_raster(const app_context::DataFolders& folders, std::int32_t lat,
                                                         std::int32_t lon);

}  // namespace ventrel_lib::oaci_data
