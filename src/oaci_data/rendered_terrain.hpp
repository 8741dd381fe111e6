#pragma once

// Rendu des tuiles du relief (256 × 256, Web Mercator) en deux images d'un seul passage :
// Terrarium (altitude codée) et hypsométrique (teintes). Au plus quatre rendus à la fois sur le
// groupe bloquant, un seul rendu pour des demandes identiques en cours, paires gardées dans un
// cache de 128 Mio lié à la génération des caches du relief.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/png_encoding.hpp"
#include "common/result.hpp"
#include "oaci_data/byte_bounded_lru.hpp"
#include "oaci_data/terrain_raster.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::oaci_data {

inline constexpr std::uint32_t TERRAIN_TILE_SIZE = 256;
inline constexpr std::size_t TERRAIN_PIXEL_BYTES = std::size_t{TERRAIN_TILE_SIZE} * TERRAIN_TILE_SIZE * 3;
inline constexpr std::uint64_t RENDERED_TERRAIN_CACHE_LIMIT = 134'217'728;
inline constexpr std::size_t TERRAIN_RENDER_PERMITS = 4;
inline constexpr const char* TERRAIN_RENDER_INTERRUPTED = "rendu du relief interrompu";

struct RenderedTerrainTiles {
    std::string terrarium;
    std::string hypsometric;
};

struct RenderedTerrainKey {
    std::uint64_t generation = 0;
    std::uint8_t z = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    auto operator<=>(const RenderedTerrainKey&) const = default;
};

using RenderedTerrainCache = ByteBoundedLru<RenderedTerrainKey, RenderedTerrainTiles>;
using SharedTerrainTiles = std::shared_ptr<const RenderedTerrainTiles>;

using Rgb = std::array<std::uint8_t, 3>;
Rgb terrarium_rgb(double metres);
Rgb hypsometric_rgb(double metres);

// Rasters chargés pour un rendu, cherchés par cellule.
using TerrainRasters = std::vector<std::pair<CellKey, std::shared_ptr<const TerrainRaster>>>;

// Altitude bilinéaire dans les rasters (chaque coin pris dans celui qui le tient) ; rien quand
// la cellule du point ou l'un des quatre coins manque.
std::optional<double> dem_elevation(const TerrainRasters& rasters, double lat, double lon);

// Largeur de la bande où une cellule fine rejoint le relief plus grossier qui la borde.
inline constexpr double TERRAIN_BLEND_BAND_KM = 5.0;

// Altitude du point telle que la rend la tuile : DEM (raccordé à son entourage sur la bande des
// bords), sinon relief mondial.
double terrain_elevation(const TerrainRasters& rasters, double lat, double lon);

// Limites de la tuile : ouest, sud, est, nord.
GeoBox tile_box(std::uint8_t z, std::uint32_t x, std::uint32_t y);

// Les deux images en pixels RVB, du même calcul d'altitude (DEM, sinon relief mondial).
struct TerrainPixels {
    std::vector<std::uint8_t> terrarium;
    std::vector<std::uint8_t> hypsometric;
};
TerrainPixels render_terrain_pixels(std::uint8_t z, std::uint32_t x, std::uint32_t y, const TerrainRasters& rasters);

// Encodeur commun, nommé ici pour les lecteurs des tuiles.
using ventrel_lib::encode_rgb_png;
Result<std::string> encode_terrain_png(const std::vector<std::uint8_t>& pixels, std::string_view name);

// Cellules des pays installés (emprise de leur région) dans la boîte, chargées par le cache.
TerrainRasters rasters_for_tile(const app_context::DataFolders& folders, const GeoBox& box);

// Rendu synchrone complet (groupe bloquant).
Result<RenderedTerrainTiles> render_terrain_pngs(const app_context::DataFolders& folders, std::uint8_t z,
                                                 std::uint32_t x, std::uint32_t y);

using TerrainRenderer = std::function<Result<RenderedTerrainTiles>(std::uint8_t, std::uint32_t, std::uint32_t)>;

// Paire rendue de la tuile, par le cache, le rendu en cours de la même clé ou un nouveau rendu.
runtime::Task<Result<SharedTerrainTiles>> rendered_terrain_tile(TerrainRenderer renderer, std::uint8_t z,
                                                                std::uint32_t x, std::uint32_t y);

// Statiques du processus (jamais détruites), créées d'avance par l'initialisation.
void create_rendered_terrain_statics();
void clear_rendered_terrain_cache();
// Permis de rendu libres (essais).
std::size_t free_terrain_render_permits();

}  // namespace ventrel_lib::oaci_data
