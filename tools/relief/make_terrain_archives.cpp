// make-terrain-archives : archives PMTiles du relief (Terrarium et hypsométrique) d'une boîte,
// rendues par le programme depuis des cellules DEM (make-relief cells) et le relief mondial.
//
//   make-terrain-archives DOSSIER_CELLULES TERRARIUM.pmtiles HYPSOMETRIQUE.pmtiles ZMIN ZMAX O S E N
//
// Le monde (niveaux 0 à 5) : une boîte -180 -85.0511 180 85.0511 sans cellule.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>

#include "oaci_data/rendered_terrain.hpp"
#include "oaci_data/terrain_cell_name.hpp"
#include "relief/pmtiles_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ventrel_lib::oaci_data;

// Web Mercator column: 2^z columns share 360 degrees, counted from 180° W. Longitude 5 at level 6
// gives 185 / 360 * 64 = 32.9, so column 32. Longitude 180 would give n, one too many, and the
// clamp brings it back to n - 1.
std::uint32_t column_of(double lon, std::uint8_t z) {
    const double n = std::ldexp(1.0, z);
    return static_cast<std::uint32_t>(std::clamp(std::floor((lon + 180) / 360 * n), 0.0, n - 1));
}

// Web Mercator row, counted from the north: the equator at level 6 falls in row 32 of 64. Latitude
// is clamped first because the projection goes to infinity at the poles.
std::uint32_t row_of(double lat, std::uint8_t z) {
    const double n = std::ldexp(1.0, z);
    const double rad = std::clamp(lat, -85.0511, 85.0511) * std::numbers::pi / 180;
    return static_cast<std::uint32_t>(
        std::clamp(std::floor((1 - std::asinh(std::tan(rad)) / std::numbers::pi) / 2 * n), 0.0, n - 1));
}

int failed(const std::string& message) {
    std::cerr << "make-terrain-archives: " << message << "\n";
    return 1;
}

// Flushes before testing the stream, so that an error on buffered bytes is reported too.
bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10) return failed("usage : make-terrain-archives CELLULES TERRARIUM HYPSOMETRIQUE ZMIN ZMAX O S E N");
    const fs::path cells = argv[1];
    const int zmin = std::atoi(argv[4]);
    const int zmax = std::atoi(argv[5]);
    double box[4] = {};
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        box[i] = std::strtod(argv[6 + i], &end);
        // The end pointer must have moved and must reach the end of the argument; "nan" and "inf"
        // parse but are refused.
        if (end == argv[6 + i] || *end != '\0' || !std::isfinite(box[i])) return failed("boîte invalide");
    }
    // These limits also make the narrowing of the level to 8 bits lossless in the loop below.
    if (zmin < 0 || zmax > 12 || zmin > zmax) return failed("niveaux invalides");
    // Cells already looked up, shared by neighbouring tiles. A null entry records a cell with no
    // usable file, so the disk is not searched again for it.
    std::map<CellKey, std::shared_ptr<const TerrainRaster>> loaded;
    const auto raster_of = [&](const CellKey& key) -> std::shared_ptr<const TerrainRaster> {
        if (const auto found = loaded.find(key); found != loaded.end()) return found->second;
        std::shared_ptr<const TerrainRaster> raster;
        std::ifstream in(cells / terrain_file_name(key.first, key.second), std::ios::binary);
        if (in) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // A file that does not decode leaves the raster null, just like a missing one.
            if (auto decoded = decode_terrain_raster(bytes.str())) raster = std::make_shared<const TerrainRaster>(*decoded);
        }
        return loaded[key] = raster;
    };
    std::vector<ventrel_tools::StoredTile> terrarium;
    std::vector<ventrel_tools::StoredTile> hypsometric;
    for (int level = zmin; level <= zmax; ++level) {
        const auto z = static_cast<std::uint8_t>(level);
        // Both ends are included: an east edge lying exactly on a tile boundary also takes the
        // column that starts there.
        for (std::uint32_t x = column_of(box[0], z); x <= column_of(box[2], z); ++x) {
            // Rows grow southward, so the loop starts from the north edge, box[3], and ends at the
            // south edge, box[1].
            for (std::uint32_t y = row_of(box[3], z); y <= row_of(box[1], z); ++y) {
                TerrainRasters rasters;
                // Cellules de la tuile et leur voisinage (coins des bords).
                const GeoBox tile = tile_box(z, x, y);
                for (const auto& key : terrain_cells({tile.west - 1, tile.south - 1, tile.east + 1, tile.north + 1})) {
                    // Below level 6 the list stays empty and the tile is rendered without any
                    // cell.
                    if (level >= 6) {
                        if (auto raster = raster_of(key)) rasters.emplace_back(key, std::move(raster));
                    }
                }
                // One rendering supplies both images, so the two archives hold the same tile
                // coordinates.
                const auto pixels = render_terrain_pixels(z, x, y, rasters);
                auto t = encode_terrain_png(pixels.terrarium, "Terrarium");
                auto h = encode_terrain_png(pixels.hypsometric, "hypsométrique");
                if (!t) return failed(t.error());
                if (!h) return failed(h.error());
                terrarium.push_back({z, x, y, std::move(*t)});
                hypsometric.push_back({z, x, y, std::move(*h)});
            }
        }
    }
    // Taken now because the vector is moved into pmtiles_archive just after.
    const auto count = terrarium.size();
    const ventrel_tools::ArchiveBounds bounds{box[0], box[1], box[2], box[3]};
    auto t_archive = ventrel_tools::pmtiles_archive(std::move(terrarium), bounds);
    auto h_archive = ventrel_tools::pmtiles_archive(std::move(hypsometric), bounds);
    // Both archives are complete in memory before either file is written, so a failure up to here
    // leaves the output paths untouched.
    if (!t_archive) return failed(t_archive.error());
    if (!h_archive) return failed(h_archive.error());
    if (!write_file(argv[2], *t_archive) || !write_file(argv[3], *h_archive)) return failed("écriture impossible");
    std::cout << "[relief] " << count << " tuiles par archive\n";
    return 0;
}
