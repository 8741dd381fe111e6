// Cellules DEM téléchargées (« DEM1 », en-tête de 44 octets, échantillons gzip) : décodage puis
// altitudes bilinéaires lues dans la cellule.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "fuzz_support.hpp"
#include "oaci_data/rendered_terrain.hpp"
#include "oaci_data/terrain_raster.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;

// La cellule vient du nom du fichier, jamais de l'en-tête.
constexpr std::int32_t CELL_LAT = 45;
constexpr std::int32_t CELL_LON = 5;
constexpr int GRID_STEPS = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = oaci_data::decode_terrain_raster(ventrel_fuzz::as_text(data, size));
    if (!decoded) return 0;
    const oaci_data::TerrainRaster& raster = *decoded;
    require(raster.samples.size() == std::uint64_t{raster.width} * raster.height, "échantillons et taille en désaccord");
    require(raster.samples.size() <= oaci_data::DEM_MAX_SAMPLES, "cellule au-delà du plafond");

    // Une altitude bilinéaire reste entre les échantillons (sans donnée lu comme 0 m).
    double lowest = 0;
    double highest = 0;
    for (const std::int16_t sample : raster.samples) {
        if (sample == oaci_data::DEM_NO_DATA) continue;
        lowest = std::min<double>(lowest, sample);
        highest = std::max<double>(highest, sample);
    }
    const oaci_data::TerrainRasters rasters{
        {oaci_data::CellKey{CELL_LAT, CELL_LON}, std::make_shared<const oaci_data::TerrainRaster>(raster)}};
    for (int i = 0; i <= GRID_STEPS; ++i) {
        for (int j = 0; j <= GRID_STEPS; ++j) {
            const double lat = CELL_LAT + static_cast<double>(i) / GRID_STEPS;
            const double lon = CELL_LON + static_cast<double>(j) / GRID_STEPS;
            const auto elevation = oaci_data::dem_elevation(rasters, lat, lon);
            if (!elevation) continue;
            require(std::isfinite(*elevation) && *elevation >= lowest - 1e-6 && *elevation <= highest + 1e-6,
                    "altitude hors des échantillons de la cellule");
        }
    }
    return 0;
}
