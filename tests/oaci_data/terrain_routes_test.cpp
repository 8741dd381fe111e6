/*
 * Runs the terrain tile routes over a loopback HTTP server and compares replies with archives,
 * cells and grids that the tests control. A TerrainServer owns a temporary data root; a test
 * writes files and metadata there, then requests tiles. Depending on what is installed, a tile is
 * copied from a PMTiles archive or rendered from DEM cells and the built-in world relief. Caches
 * are shared by the process, so they are emptied when a server is built, and again by tests that
 * install cells afterwards. Rendered tiles are decoded back to metres to compare them with the
 * source data.
 */
#include "oaci_data/terrain_routes.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "app/setup.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/terrain_caches.hpp"
#include "oaci_data/terrain_cell_name.hpp"
#include "oaci_data/terrain_pmtiles.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/pmtiles_leaves.hpp"
#include "support/temp_dir.hpp"
#include "relief/relief_sources.hpp"

namespace {

using namespace ventrel_test;
using namespace ventrel_lib::oaci_data;
namespace fs = std::filesystem;

// Bytes of the archive whose path is set at build time. Its tiles are short texts such as "tuile
// 2/1/3", which lets a test tell exactly which tile was served. If the file cannot be opened the
// result is empty.
std::string fixture() {
    std::ifstream in(VENTREL_TERRAIN_FIXTURE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One server on its own data root. The router is built from init(folders_), so the root is
// initialised and the caches emptied before any route can read them.
class TerrainServer {
public:
    TerrainServer()
        : folders_(ventrel_lib::data_folders_under(dir_.path())),
          server_(test_router(unreachable_upstreams(), init(folders_))) {}

    std::uint16_t port() const { return server_.port(); }
    const fs::path& root() const { return *folders_.data; }
    const ventrel_lib::app_context::DataFolders& folders() const { return folders_; }
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the next request. Truncation lets a test replace an archive while the server runs.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root() / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    TestReply get(const std::string& target) const { return send_request(port(), {"GET", target}); }

private:
    static const ventrel_lib::app_context::DataFolders& init(const ventrel_lib::app_context::DataFolders& folders) {
        EXPECT_TRUE(init_root(*folders.data).ok());
        clear_terrain_caches();
        return folders;
    }

    // Declaration order matters: folders_ is built from dir_ and server_ from folders_.
    // Destruction runs backwards, so the server goes before the directory it reads.
    TempDir dir_;
    ventrel_lib::app_context::DataFolders folders_;
    LoopbackServer server_;
};

// Checks the reply's envelope, not its pixels: archive tiles are sent as stored, and those of the
// fixture are text under an image/png type.
void expect_png_reply(const TestReply& reply, const std::string& label) {
    EXPECT_EQ(reply.status, 200U) << label << ": " << reply.body;
    EXPECT_EQ(reply.header("content-type"), "image/png") << label;
    EXPECT_EQ(reply.header("cache-control"), "public, max-age=31536000, immutable") << label;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << label;
    // Les trois en-têtes de la tuile et la longueur du corps, rien d'autre.
    std::vector<std::string> names;
    for (const auto& [name, value] : reply.headers) names.push_back(name);
    // The order of headers is not part of what is checked, so names are sorted before comparing
    // the exact set.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"access-control-allow-origin", "cache-control", "content-length",
                                               "content-type"}))
        << label;
}

TEST(TerrainRoutes, StatusTable) {
    const TerrainServer server;
    server.write(WORLD_TERRARIUM_ARCHIVE, fixture());
    // Parsing cases come first, then range cases. 4294967296 is 2^32, one more than a 32-bit y can
    // hold. At level 2 coordinates run from 0 to 3, so 4 is refused for x and for y. A leading +
    // is accepted when digits follow, and the query string does not change the tile. At levels 1
    // and 5 a tile lacking from the world archive gives 503 and is not rendered.
    const struct {
        std::string target;
        unsigned status;
        std::string body;
    } cases[] = {
        {"/dem/terrarium/3/2/5", 400, "extension .png requise"},
        {"/dem/terrarium/3/2/png", 400, "extension .png requise"},
        {"/dem/terrarium/3/2/.png", 400, "y invalide"},
        {"/dem/terrarium/3/2/-5.png", 400, "y invalide"},
        {"/dem/terrarium/3/2/+.png", 400, "y invalide"},
        {"/dem/terrarium/3/2/5a.png", 400, "y invalide"},
        {"/dem/terrarium/3/2/4294967296.png", 400, "y invalide"},
        {"/dem/terrarium/13/0/0.png", 400, "coordonnées XYZ invalides"},
        {"/dem/terrarium/2/4/0.png", 400, "coordonnées XYZ invalides"},
        {"/dem/terrarium/2/0/4.png", 400, "coordonnées XYZ invalides"},
        {"/dem/terrarium/z/0/0.png", 400, "chemin invalide : « z » n'est pas un entier de 0 à 4294967295"},
        {"/dem/terrarium/2/-1/0.png", 400, "chemin invalide : « -1 » n'est pas un entier de 0 à 4294967295"},
        // Archive mondiale : tuile présente, absente, ou archive manquante (hypsométrique).
        {"/dem/terrarium/2/1/3.png?v=abc", 200, "tuile 2/1/3"},
        {"/dem/terrarium/2/1/+3.png", 200, "tuile 2/1/3"},
        {"/dem/terrarium/5/0/0.png", 503, "relief mondial précalculé indisponible"},
        {"/dem/hypsometric/1/0/0.png", 503, "relief mondial précalculé indisponible"},
    };
    for (const auto& c : cases) {
        const auto reply = server.get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        if (c.status == 200) expect_png_reply(reply, c.target);
    }
}

// Installs one Terrarium archive per country code. The ASSERT leaves this helper alone, not the
// calling test, which goes on after a failed write.
void write_countries(const TerrainServer& server, const std::vector<std::pair<std::string, std::string>>& archives) {
    OaciMetadata metadata;
    for (const auto& [code, file] : archives) metadata.countries[code].terrain_terrarium = file;
    ASSERT_TRUE(write_metadata(server.folders(), metadata).ok());
}

// Codes inconnus de Natural Earth : aucune région ne contient le centre, l'ordre des codes départage.
TEST(TerrainRoutes, CountryArchivesAreTriedInRegionThenCodeOrder) {
    const TerrainServer server;
    std::string other = fixture();
    // Both texts are 15 bytes long, so the offsets and lengths recorded in the archive stay valid.
    // The changed word shows which archive answered.
    other.replace(other.find("tuile 9/263/180"), 15, "autre 9/263/180");
    server.write("xb.pmtiles", other);
    // XA comes before XB although it is listed second below; being unreadable, it must be passed
    // over rather than fail the request.
    server.write("xa.pmtiles", "archive abîmée");
    write_countries(server, {{"XB", "xb.pmtiles"}, {"XA", "xa.pmtiles"}});
    EXPECT_EQ(server.get("/dem/terrarium/9/263/180.png").body, "autre 9/263/180");
    // L'échec d'ouverture n'est pas retenu : l'archive réparée sert à la requête suivante.
    server.write("xa.pmtiles", fixture());
    EXPECT_EQ(server.get("/dem/terrarium/9/263/180.png").body, "tuile 9/263/180");
    // Une tuile qu'aucune archive n'a est rendue.
    const auto rendered = server.get("/dem/terrarium/9/263/181.png");
    expect_png_reply(rendered, "rendu");
    // Bytes 1 to 3 of the PNG signature: the tile was really drawn, not copied from a text
    // fixture.
    EXPECT_EQ(rendered.body.substr(1, 3), "PNG");
}

// Pixels RVB d'un PNG reçu.
std::vector<std::uint8_t> decode_png(const std::string& bytes) {
    // libpng's simplified API needs a zeroed structure with its version set. On failure the result
    // is empty, so callers check the size before indexing pixels.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return {};
    // Set after the header is read, which fills in the file's own format; from here libpng
    // converts to three bytes per pixel. PNG_IMAGE_SIZE depends on this format, so it must come
    // later.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
    return pixels;
}

// No archive or cell is installed, so both tiles are rendered from the world relief.
TEST(TerrainRoutes, HypsometricTintFollowsTheTerrariumElevation) {
    const TerrainServer server;
    const auto terrarium = server.get("/dem/terrarium/8/132/90.png");
    const auto hypsometric = server.get("/dem/hypsometric/8/132/90.png");
    expect_png_reply(terrarium, "Terrarium");
    expect_png_reply(hypsometric, "hypsométrique");
    const auto t = decode_png(terrarium.body);
    const auto h = decode_png(hypsometric.body);
    ASSERT_EQ(t.size(), 256U * 256U * 3U);
    ASSERT_EQ(h.size(), t.size());
    // Chaque pixel hypsométrique est la teinte de l'altitude du pixel Terrarium.
    for (std::size_t at = 0; at < t.size(); at += 3 * 997) {
        // Terrarium encoding: red counts 256 m, green 1 m, blue 1/256 m, shifted by 32768. For
        // example (135, 118, 0) is 34560 + 118 - 32768 = 1910 m.
        const double metres = t[at] * 256.0 + t[at + 1] + t[at + 2] / 256.0 - 32768;
        const Rgb tint = hypsometric_rgb(metres);
        // A difference of 1 is allowed, since the altitude read back is quantised to 1/256 m.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(h[at + k], tint[k], 1) << at;
    }
}

// Lecture indépendante de la grille source : gdallocationinfo (GDAL, pilote netCDF) au nœud.
std::optional<double> gdal_value(const std::string& file, double lon, double lat) {
    char command[512];
    // With -geoloc the point is given as longitude, then latitude; -valonly leaves just the value
    // on the line. Error output is dropped, and a missing line becomes nullopt.
    std::snprintf(command, sizeof command, "gdallocationinfo -valonly -geoloc '%s' %.9f %.9f 2>/dev/null", file.c_str(),
                  lon, lat);
    FILE* pipe = ::popen(command, "r");
    if (pipe == nullptr) return std::nullopt;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read) return std::nullopt;
    return std::strtod(line, nullptr);
}

TEST(TerrainRoutes, ServedElevationsMatchTheSourceGridReadByGdal) {
    const std::string etopo = "/usr/share/ferret-vis/data/etopo5.cdf";
    // The reference grid and the GDAL tool are optional on the machine: without either, the test
    // is skipped rather than failed.
    if (!fs::exists(etopo) || std::system("command -v gdallocationinfo >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gdal-bin ou ferret-datasets absent";
    }
    const TerrainServer server;
    const struct {
        const char* place;
        double lat, lon;
    } places[] = {{"Paris", 48.8566, 2.3522},
                  {"Lyon", 45.764, 4.8357},
                  {"Mont Blanc", 45.8326, 6.8652},
                  {"Clermont-Ferrand", 45.7772, 3.087},
                  {"golfe de Gascogne", 45.5, -4.0}};
    for (const auto& p : places) {
        const int z = 11;
        // 2^11 tiles per side at level 11. For Paris, fx = 182.3522 / 360 × 2048 ≈ 1037.38, so the
        // tile is x = 1037 and the pixel column is 0.38 × 256, truncated to 97.
        const double n = 2048;
        const double fx = (p.lon + 180) / 360 * n;
        const double lat_rad = p.lat * std::numbers::pi / 180;
        // Web Mercator: y grows southwards, from 0 at the northern edge of the map.
        const double fy = (1 - std::asinh(std::tan(lat_rad)) / std::numbers::pi) / 2 * n;
        const auto x = static_cast<std::uint32_t>(fx);
        const auto y = static_cast<std::uint32_t>(fy);
        const auto i = static_cast<std::uint32_t>((fx - x) * 256);
        const auto j = static_cast<std::uint32_t>((fy - y) * 256);
        const auto reply = server.get("/dem/terrarium/" + std::to_string(z) + "/" + std::to_string(x) + "/" +
                                      std::to_string(y) + ".png");
        const auto pixels = decode_png(reply.body);
        ASSERT_EQ(pixels.size(), 256U * 256U * 3U) << p.place;
        const std::size_t at = (std::size_t{j} * 256 + i) * 3;
        const double served = pixels[at] * 256.0 + pixels[at + 1] + pixels[at + 2] / 256.0 - 32768;
        // Centre du pixel servi, puis bilinéaire entre les quatre nœuds de la grille de 5′.
        const double lon = (x + (i + 0.5) / 256) / n * 360 - 180;
        const double lat =
            std::atan(std::sinh(std::numbers::pi * (1 - 2 * (y + (j + 0.5) / 256) / n))) * 180 / std::numbers::pi;
        // The grid has 12 nodes per degree, counted eastwards from 0°. Adding 360 before the
        // modulo keeps western longitudes positive: -4° becomes 356°, column 4272.
        const double u = std::fmod(lon + 360, 360) * 12;
        // Rows are counted southwards from the pole: 45.5° north is row 534.
        const double v = (90 - lat) * 12;
        const double c0 = std::floor(u);
        const double r0 = std::floor(v);
        double corners[4];
        // k % 2 picks the column and k / 2 the row, so the corners come as north-west, north-east,
        // south-west, south-east, the order the weights below expect.
        for (int k = 0; k < 4; ++k) {
            const double node_lon = (c0 + (k % 2)) / 12;
            const double node_lat = 90 - (r0 + (k / 2)) / 12;
            const auto value = gdal_value(etopo, node_lon, node_lat);
            ASSERT_TRUE(value.has_value()) << p.place;
            // The built-in relief stores whole metres, so GDAL's values are rounded before
            // interpolating, not after.
            corners[k] = std::round(*value);
        }
        const double tx = u - c0;
        const double ty = v - r0;
        const double expected =
            (1 - ty) * ((1 - tx) * corners[0] + tx * corners[1]) + ty * ((1 - tx) * corners[2] + tx * corners[3]);
        // 0.51 m leaves room for an altitude rounded to the nearest metre.
        EXPECT_NEAR(served, expected, 0.51) << p.place;
    }
}

// Altitude servie au pixel d'un point, au niveau 12.
double served_elevation(const TerrainServer& server, double lat, double lon) {
    // 2^12 tiles per side. A longitude of 5.2786 gives fx ≈ 2108.06, that is tile 2108, pixel
    // column 15.
    const double n = 4096;
    const double fx = (lon + 180) / 360 * n;
    const double fy = (1 - std::asinh(std::tan(lat * std::numbers::pi / 180)) / std::numbers::pi) / 2 * n;
    const auto x = static_cast<std::uint32_t>(fx);
    const auto y = static_cast<std::uint32_t>(fy);
    const auto pixels =
        decode_png(server.get("/dem/terrarium/12/" + std::to_string(x) + "/" + std::to_string(y) + ".png").body);
    // A sentinel below -32768, the lowest altitude Terrarium can encode, so that a failed request
    // cannot pass for a real value.
    if (pixels.size() != 256U * 256U * 3U) return -99999;
    const std::size_t at = (static_cast<std::size_t>((fy - y) * 256) * 256 + static_cast<std::size_t>((fx - x) * 256)) * 3;
    return pixels[at] * 256.0 + pixels[at + 1] + pixels[at + 2] / 256.0 - 32768;
}

// La cellule SRTM du mont Ventoux sert quand le pays installé a une région qui couvre la tuile ;
// un code sans région laisse le relief mondial, plus grossier.
TEST(TerrainRoutes, DemCellsServeWhereAnInstalledCountryRegionCoversTheTile) {
    // Goes from the zipped SRTM file to raw samples, then to a DEM1 cell, checking each step so
    // that a bad source is not mistaken for a routing fault.
    std::ifstream zip_in(std::string(VENTREL_TESTS_DIR) + "/../tools/relief/srtm3/N44E005.hgt.zip", std::ios::binary);
    const std::string zip{std::istreambuf_iterator<char>(zip_in), std::istreambuf_iterator<char>()};
    auto hgt = ventrel_tools::hgt_from_zip(zip);
    ASSERT_TRUE(hgt.ok()) << hgt.error();
    auto samples = ventrel_tools::parse_hgt(*hgt);
    ASSERT_TRUE(samples.ok()) << samples.error();
    auto cell = ventrel_tools::dem_file(ventrel_tools::srtm3_cell(std::move(*samples), 44, 5));
    ASSERT_TRUE(cell.ok()) << cell.error();
    const std::string name = "Copernicus_DSM_COG_30_N44_00_E005_00_DEM.dem";
    // Each code gets a fresh server and root, so the two altitudes differ by the country alone.
    // ofstream creates no directory: the terrain folder must already exist once the root is
    // initialised.
    const auto served_for = [&](const std::string& code) {
        const TerrainServer server;
        std::ofstream(server.root() / TERRAIN_DIRECTORY / name, std::ios::binary) << *cell;
        OaciMetadata metadata;
        metadata.countries[code].terrain_files = {name};
        EXPECT_TRUE(write_metadata(server.folders(), metadata).ok());
        // The server emptied the caches when it was built, before the cell and metadata were
        // written; this drops anything read since.
        clear_terrain_caches();
        return served_elevation(server, 44.1741, 5.2786);
    };
    const double france = served_for("FR");
    const double unknown = served_for("XX");
    EXPECT_NEAR(france, 1910, 40);  // sommet du mont Ventoux, 1 910 m
    // The 5′ world grid has nodes about 9 km apart in latitude and flattens an isolated summit,
    // hence a gap of more than 300 m.
    EXPECT_LT(unknown, france - 300) << unknown;
}

}  // namespace

namespace {

// Une cellule dont l'en-tête est corrompu (origine ou pas hors bornes) est laissée comme une
// cellule absente : la tuile ne garde que ce que donnent la cellule saine voisine et le relief
// mondial, octet pour octet.
TEST(TerrainRoutes, CorruptDemCellsFallBackLikeMissingOnes) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const std::string sound_name = terrain_file_name(44, 5);
    const std::string corrupt_name = terrain_file_name(44, 6);
    // La tuile 9/264/185 couvre le bord commun des deux cellules.
    const auto tile_beside = [&](const std::optional<ventrel_tools::Grid>& corrupt) {
        const TerrainServer server;
        const ventrel_tools::Grid sound{5.0, 45.0, 0.1, 0.1, 11, 11, std::vector<std::int16_t>(121, 500)};
        std::ofstream(server.root() / TERRAIN_DIRECTORY / sound_name, std::ios::binary) << ventrel_tools::dem_file(sound).value();
        if (corrupt) {
            std::ofstream(server.root() / TERRAIN_DIRECTORY / corrupt_name, std::ios::binary)
                << ventrel_tools::dem_file(*corrupt).value();
        }
        OaciMetadata metadata;
        // Both names are listed even when the second file was not written: that is the
        // missing-cell case used as the reference.
        metadata.countries["FR"].terrain_files = {sound_name, corrupt_name};
        EXPECT_TRUE(write_metadata(server.folders(), metadata).ok());
        clear_terrain_caches();
        const auto reply = server.get("/dem/terrarium/9/264/185.png");
        EXPECT_EQ(reply.status, 200U) << reply.body;
        return reply.body;
    };
    const std::string without = tile_beside(std::nullopt);
    // 884 m differs from the neighbour's 500 m, so any sample taken from this cell would change
    // the tile.
    const auto corrupt = [](double origin_lon, double origin_lat, double column_step, double row_step) {
        return ventrel_tools::Grid{origin_lon, origin_lat, column_step, row_step, 10, 10, std::vector<std::int16_t>(100, 884)};
    };
    const struct {
        const char* label;
        ventrel_tools::Grid grid;
    } cases[] = {
        {"pas des lignes NaN", corrupt(6, 45, 0.1, NaN)},
        {"latitude NaN", corrupt(6, NaN, 0.1, 0.1)},
        {"pas des colonnes NaN", corrupt(6, 45, NaN, 0.1)},
        {"pas infini", corrupt(6, 45, std::numeric_limits<double>::infinity(), 0.1)},
        {"longitude démesurée", corrupt(1e300, 45, 0.1, 0.1)},
        {"pas infime", corrupt(6, 45, 1e-300, 0.1)},
    };
    // Comparing bytes rather than pixels requires the same tile to be encoded identically on each
    // run.
    for (const auto& c : cases) EXPECT_EQ(tile_beside(c.grid), without) << c.label;
    // La même cellule à l'en-tête sain sert bien : la comparaison porte sur des pixels qu'elle couvre.
    EXPECT_NE(tile_beside(corrupt(6, 45, 1.0 / 9, 1.0 / 9)), without);
}

}  // namespace

namespace {

// Sur le fil d'entrées-sorties rien n'est décompressé : une feuille pas encore décodée renvoie la
// recherche au groupe bloquant, qui la décode pour les requêtes suivantes.
TEST(TerrainRoutes, LeafDirectoriesAreInflatedOffTheIoThread) {
    const TerrainServer server;
    std::vector<ventrel_test::NumberedTile> tiles;
    // Levels 0 to 2 hold 1 + 4 + 16 = 21 tiles, each with its own coordinates as content.
    for (std::uint8_t z = 0; z <= 2; ++z) {
        for (std::uint32_t x = 0; x < (1U << z); ++x) {
            for (std::uint32_t y = 0; y < (1U << z); ++y) {
                tiles.push_back({pmtiles_tile_id(z, x, y),
                                 "tuile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y)});
            }
        }
    }
    // PMTiles directories store tile numbers as increasing differences, so the entries must be in
    // ascending order. The loops above run by x, then y, which is not that order.
    std::sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    server.write(WORLD_TERRARIUM_ARCHIVE, ventrel_test::pmtiles_with_leaves(tiles, 8));
    // Archive ouverte, aucune feuille lue.
    ASSERT_TRUE(open_terrain_pmtiles(server.folders(), WORLD_TERRARIUM_ARCHIVE).ok());
    // An empty outer optional means that the answer is not available without inflating a leaf; it
    // does not mean that the tile is absent.
    EXPECT_FALSE(opened_terrain_tile(TerrainKind::Terrarium, 2, 1, 3).has_value());
    EXPECT_EQ(server.get("/dem/terrarium/2/1/3.png").body, "tuile 2/1/3");
    // The request decoded the leaf, so the same lookup now succeeds. The outer optional says the
    // search was completed, the inner one that the tile exists.
    const auto opened = opened_terrain_tile(TerrainKind::Terrarium, 2, 1, 3);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->has_value());
    // One leaf is cached: the request decoded just the one holding its tile.
    EXPECT_EQ(terrain_leaf_cache().size(), 1U);
}

}  // namespace
