// make-relief : relief du programme à partir des sources du domaine public.
//
//   make-relief world ETOPO5.cdf SORTIE.gz
//       relief mondial embarqué (MDEM1 en gzip)
//   make-relief cells ETOPO5.cdf DOSSIER_SRTM3 DOSSIER_SORTIE OUEST SUD EST NORD
//       une cellule DEM1 par degré de la boîte : la dalle SRTM3 (NxxEyyy.hgt ou .hgt.zip) quand
//       le dossier en a une, sinon les nœuds d'ETOPO5

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "oaci_data/terrain_cell_name.hpp"
#include "relief/relief_sources.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ventrel_tools;

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// gives an error naming its path, and an empty file gives an empty string.
Result<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ventrel_lib::fail("lecture " + path.string() + " impossible");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes under a temporary name beside the target, then renames. A run that stops halfway leaves
// at most a ".partiel" file, and the target name never holds half-written data.
bool write_file(const fs::path& path, const std::string& bytes) {
    const fs::path partial = path.string() + ".partiel";
    {
        // The inner block closes the stream before the rename. The explicit flush brings out write
        // errors still held in the buffer.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code error;
    fs::rename(partial, path, error);
    return !error;
}

// Returns the exit code 1, so a caller can print and leave in one statement.
int failed(const std::string& message) {
    std::cerr << "make-relief: " << message << "\n";
    return 1;
}

// Parse errors get the path as a prefix; read errors already contain it.
Result<Etopo5> load_etopo5(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return ventrel_lib::fail(bytes.error());
    auto grid = parse_etopo5(*bytes);
    if (!grid) return ventrel_lib::fail(path.string() + ": " + grid.error());
    return grid;
}

// Dalle SRTM3 de la cellule, ou vide quand le dossier n'en a pas.
Result<std::string> srtm_tile(const fs::path& folder, int lat, int lon) {
    const auto base = folder / srtm_name(lat, lon);
    // An unpacked .hgt wins over a .hgt.zip of the same name.
    if (fs::exists(base.string() + ".hgt")) return read_file(base.string() + ".hgt");
    // A missing tile is a success with an empty string, not an error. make_cells relies on this to
    // tell "no tile" from "unreadable tile", which stops the run.
    if (!fs::exists(base.string() + ".hgt.zip")) return std::string();
    auto zip = read_file(base.string() + ".hgt.zip");
    if (!zip) return zip;
    return hgt_from_zip(*zip);
}

int make_cells(const Etopo5& etopo, const fs::path& srtm, const fs::path& out, double west, double south, double east,
               double north) {
    std::error_code error;
    fs::create_directories(out, error);
    if (error) return failed("création " + out.string() + ": " + error.message());
    int from_srtm = 0;
    int from_etopo = 0;
    // Cells are named by their south-west corner, hence the floor. The 1e-9 keeps a whole north or
    // east edge from adding a cell: 43.5 to 45 gives latitudes 43 and 44, while 45.2 would add 45.
    for (int lat = static_cast<int>(std::floor(south)); lat <= static_cast<int>(std::floor(north - 1e-9)); ++lat) {
        for (int lon = static_cast<int>(std::floor(west)); lon <= static_cast<int>(std::floor(east - 1e-9)); ++lon) {
            auto hgt = srtm_tile(srtm, lat, lon);
            if (!hgt) return failed(srtm_name(lat, lon) + ": " + hgt.error());
            Grid cell;
            // Empty means that the folder has no tile for this cell, so ETOPO5 fills it.
            if (hgt->empty()) {
                cell = etopo5_cell(etopo, lat, lon);
                ++from_etopo;
            } else {
                auto samples = parse_hgt(*hgt);
                if (!samples) return failed(srtm_name(lat, lon) + ": " + samples.error());
                cell = srtm3_cell(std::move(*samples), lat, lon);
                ++from_srtm;
            }
            auto file = dem_file(cell);
            if (!file) return failed(file.error());
            // make-terrain-archives finds the cells through the same terrain_file_name, so both
            // tools must keep using it.
            if (!write_file(out / ventrel_lib::oaci_data::terrain_file_name(lat, lon), *file)) {
                return failed("écriture dans " + out.string() + " impossible");
            }
        }
    }
    std::cout << "[relief] cellules écrites : " << from_srtm << " SRTM3, " << from_etopo << " ETOPO5\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage : make-relief world ETOPO5.cdf SORTIE.gz | make-relief cells ETOPO5.cdf SRTM3 SORTIE O S E N";
    if (argc < 2) return failed(usage);
    const std::string mode = argv[1];
    // argc counts the program name and the mode as well as the two paths.
    if (mode == "world" && argc == 4) {
        auto etopo = load_etopo5(argv[2]);
        if (!etopo) return failed(etopo.error());
        auto file = world_relief_file(world_grid(*etopo));
        if (!file) return failed(file.error());
        if (!write_file(argv[3], *file)) return failed(std::string("écriture ") + argv[3] + " impossible");
        return 0;
    }
    if (mode == "cells" && argc == 9) {
        double box[4] = {};
        for (int i = 0; i < 4; ++i) {
            char* end = nullptr;
            box[i] = std::strtod(argv[5 + i], &end);
            // Rejects an argument without a number, trailing characters such as "12x", and the
            // "nan" and "inf" that strtod accepts. make_cells later casts these values to int,
            // which needs finite numbers.
            if (end == argv[5 + i] || *end != '\0' || !std::isfinite(box[i])) return failed("boîte invalide");
        }
        auto etopo = load_etopo5(argv[2]);
        if (!etopo) return failed(etopo.error());
        // The box keeps the command line order: west, south, east, north.
        return make_cells(*etopo, argv[3], argv[4], box[0], box[1], box[2], box[3]);
    }
    return failed(usage);
}
