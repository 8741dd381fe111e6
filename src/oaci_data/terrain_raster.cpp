/*
 * Supplies decoded elevation grids for one-degree cells through a cache shared by the process. A
 * load looks in the cache, reads the cell's file, validates and decodes it, then stores the grid
 * under its south-west corner. Reading and decoding happen outside the cache mutex, so two threads
 * may decode the same cell, and the first grid stored is the one kept. A separate function lists
 * the cells that a geographic box touches.
 */
#include "oaci_data/terrain_raster.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "oaci_data/data_root.hpp"
#include "oaci_data/terrain_cell_name.hpp"
#include "oaci_support_layers/gzip_text.hpp"

namespace ventrel_lib::oaci_data {

namespace {

// Any bit pattern is accepted here, NaN and infinities included; decode_terrain_raster rejects
// them by its range tests.
double little_f64(std::string_view bytes, std::size_t at) {
    std::uint64_t raw = 0;
    for (std::size_t i = 8; i-- > 0;) raw = (raw << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return std::bit_cast<double>(raw);
}

std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file is not an error at this point: it gives an empty string, which the decoder
    // refuses as too short.
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

}  // namespace

Result<TerrainRaster> decode_terrain_raster(std::string_view file) {
    // The header is 4 bytes of mark, four 8-byte doubles and two 4-byte sizes: 4 + 32 + 8 = 44.
    // The fixed reads below rely on this test.
    if (file.size() < DEM_HEADER_BYTES) return fail("cellule DEM: fichier trop court");
    if (file.substr(0, 4) != "DEM1") return fail("cellule DEM: marque DEM1 attendue");
    TerrainRaster raster{little_f64(file, 4),  little_f64(file, 12), little_f64(file, 20),
                         little_f64(file, 28), little_u32(file, 36), little_u32(file, 40), {}};
    // Comparaisons écrites pour qu'un NaN échoue : le rendu convertit ces nombres en entiers.
    if (!(std::fabs(raster.origin_lon) <= 180 && std::fabs(raster.origin_lat) <= 90)) {
        return fail("cellule DEM: origine hors limites");
    }
    for (const double step : {raster.column_step, raster.row_step}) {
        if (!(step >= DEM_MIN_STEP_DEGREES && step <= DEM_MAX_STEP_DEGREES)) return fail("cellule DEM: pas hors limites");
    }
    // Widened before multiplying: 70,000 by 70,000 is 4,900,000,000, which would wrap in 32 bits
    // and slip under the ceiling.
    const std::uint64_t count = std::uint64_t{raster.width} * raster.height;
    if (count > DEM_MAX_SAMPLES) return fail("cellule DEM: grille démesurée");
    // Sortie bornée à la taille annoncée : une bombe gzip s'arrête là.
    auto decoded = oaci_support_layers::gunzip(file.substr(DEM_HEADER_BYTES), static_cast<std::size_t>(2 * count));
    if (!decoded) return fail("cellule DEM: échantillons illisibles: " + decoded.error());
    if (decoded->size() != 2 * count) return fail("cellule DEM: nombre d'échantillons faux");
    raster.samples.resize(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < raster.samples.size(); ++k) {
        const auto low = static_cast<unsigned char>((*decoded)[2 * k]);
        const auto high = static_cast<unsigned char>((*decoded)[2 * k + 1]);
        // Low byte first, then reinterpreted as signed: FF FF gives -1, and 00 80 gives -32768,
        // which is DEM_NO_DATA.
        raster.samples[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8U)));
    }
    return raster;
}

Result<std::filesystem::path> terrain_path(const app_context::DataFolders& folders, std::int32_t lat, std::int32_t lon) {
    auto root = data_root(folders);
    if (!root) return root.failure();
    return *root / TERRAIN_DIRECTORY / terrain_file_name(lat, lon);
}

std::vector<CellKey> terrain_cells(const GeoBox& box) {
    std::vector<CellKey> cells;
    const double first_lat = std::floor(box.south);
    // The small margin drops a cell that the box only touches. From south 43.2 to north 45.0, the
    // rows are 43 and 44, not 45.
    const double last_lat = std::floor(box.north - 1e-9);
    const double first_lon = std::floor(box.west);
    const double last_lon = std::floor(box.east - 1e-9);
    // The negated comparisons also catch NaN, and the bounds keep the integer casts below in
    // range. An inverted box gives an empty list, as does one of zero height on a whole degree.
    if (!(first_lat <= last_lat) || !(first_lon <= last_lon) || first_lat < -90 || last_lat > 90 || first_lon < -360 ||
        last_lon > 360) {
        return cells;
    }
    for (auto lat = static_cast<std::int32_t>(first_lat); lat <= static_cast<std::int32_t>(last_lat); ++lat) {
        for (auto lon = static_cast<std::int32_t>(first_lon); lon <= static_cast<std::int32_t>(last_lon); ++lon) {
            cells.emplace_back(lat, lon);
        }
    }
    return cells;
}

// Two bytes per sample plus a fixed share. A grid at the sample ceiling costs 33,554,504, so the
// cache limit has room for three of them but not four.
std::uint64_t terrain_raster_cost(const TerrainRaster& raster) { return 2 * std::uint64_t{raster.samples.size()} + 72; }

SharedTerrainRasterCache& terrain_raster_cache() {
    static auto* shared = new SharedTerrainRasterCache();
    return *shared;
}

// Every failure gives null and none is remembered, so the next call tries the file again. The
// shared pointer keeps a grid alive after its eviction.
std::shared_ptr<const TerrainRaster> load_terrain_raster(const app_context::DataFolders& folders, std::int32_t lat,
                                                         std::int32_t lon) {
    auto& shared = terrain_raster_cache();
    const CellKey key{lat, lon};
    {
        std::lock_guard lock(shared.mutex);
        if (auto hit = shared.cache.get(key)) return hit;
    }
    const auto path = terrain_path(folders, lat, lon);
    if (!path) return nullptr;
    const auto bytes = read_whole_file(*path);
    // A cell without a file passes silently; only a file that was read and then refused is
    // reported below.
    if (!bytes) return nullptr;
    auto decoded = decode_terrain_raster(*bytes);
    if (!decoded) {
        std::cerr << "[relief] " << path->string() << " refusée: " << decoded.error() << std::endl;
        return nullptr;
    }
    auto raster = std::make_shared<const TerrainRaster>(std::move(*decoded));
    std::lock_guard lock(shared.mutex);
    // Un autre rendu l'a décodée entre-temps : la sienne est gardée.
    if (auto hit = shared.cache.get(key)) return hit;
    // The cost is measured on the decoded grid, not on the compressed file.
    shared.cache.insert(key, raster, terrain_raster_cost(*raster));
    return raster;
}

}  // namespace ventrel_lib::oaci_data
