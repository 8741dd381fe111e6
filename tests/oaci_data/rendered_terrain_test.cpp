#include "oaci_data/rendered_terrain.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <numbers>

#include "app/setup.hpp"
#include "common/sha256.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/terrain_caches.hpp"
#include "oaci_data/world_relief.hpp"
#include "relief/relief_sources.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
using namespace std::chrono_literals;
namespace asio = boost::asio;

TEST(RenderedTerrain, PixelEncodings) {
    const struct {
        double metres;
        Rgb terrarium;
        Rgb hypsometric;
    } cases[] = {
        {0, {128, 0, 0}, {255, 255, 251}},
        {-50, {127, 206, 0}, {255, 255, 251}},
        {152, {128, 152, 0}, {255, 255, 251}},
        {228.5, {128, 229, 0}, {247, 241, 208}},
        {4000, {143, 160, 0}, {156, 101, 68}},
        {3962, {143, 122, 0}, {156, 101, 68}},
        {-40000, {0, 0, 0}, {255, 255, 251}},
        {40000, {255, 255, 0}, {156, 101, 68}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terrarium_rgb(c.metres), c.terrarium) << c.metres;
        EXPECT_EQ(hypsometric_rgb(c.metres), c.hypsometric) << c.metres;
        // Lecture de la page : R × 256 + G + B / 256 − 32768.
        const auto& [r, g, b] = c.terrarium;
        const double decoded = r * 256.0 + g + b / 256.0 - 32768;
        if (std::abs(c.metres) < 32768) {
            EXPECT_NEAR(decoded, c.metres, 0.5) << c.metres;
        }
    }
}

std::shared_ptr<const TerrainRaster> raster(double lon, double lat, std::vector<std::int16_t> samples) {
    return std::make_shared<const TerrainRaster>(TerrainRaster{lon, lat, 0.5, 0.5, 3, 3, std::move(samples)});
}

TEST(RenderedTerrain, DemElevationTakesEachCornerFromTheRasterThatHoldsIt) {
    // Cellules (44, 5) et (44, 6), nœuds tous les 0,5°, bords communs à 6° E.
    const TerrainRasters rasters = {
        {{44, 5}, raster(5, 45, {100, 200, 300, 400, 500, 600, 700, 800, 900})},
        {{44, 6}, raster(6, 45, {300, 1000, 1000, 600, 1000, -32768, 900, 1000, 1000})},
    };
    EXPECT_NEAR(dem_elevation(rasters, 44.75, 5.25).value(), (100 + 200 + 400 + 500) / 4.0, 1e-9);
    EXPECT_NEAR(dem_elevation(rasters, 44.5, 5.5).value(), 500, 1e-9);
    // Dans la cellule de l'est, un coin sans donnée ne tient pas : rien, le pixel prend le relief
    // mondial (lu 0 m, il creusait un trou au niveau de la mer) ; la maille voisine reste lue.
    EXPECT_FALSE(dem_elevation(rasters, 44.25, 6.75).has_value());
    EXPECT_NEAR(dem_elevation(rasters, 44.25, 6.25).value(), (600 + 1000 + 900 + 1000) / 4.0, 1e-9);
    // Au nord de 45°, la cellule (45, 5) manque : rien, le pixel prend le relief mondial.
    EXPECT_FALSE(dem_elevation(rasters, 45.1, 5.2).has_value());
    // Dernière colonne de (44, 6) : les coins à 7° E ne sont dans aucun raster chargé.
    const TerrainRasters narrow = {{{44, 6}, std::make_shared<const TerrainRaster>(TerrainRaster{6, 45, 0.5, 0.5, 2, 3, std::vector<std::int16_t>(6, 1)})}};
    EXPECT_FALSE(dem_elevation(narrow, 44.5, 6.75).has_value());
    EXPECT_NEAR(dem_elevation(narrow, 44.5, 6.25).value(), 1, 1e-9);
    // Cellules très éloignées (index par cellule trop grand) : même réponse par le parcours.
    TerrainRasters sparse = rasters;
    sparse.emplace_back(CellKey{-80, -170}, raster(-170, -79, std::vector<std::int16_t>(9, 5)));
    EXPECT_FALSE(dem_elevation(sparse, 44.25, 6.75).has_value());
    EXPECT_NEAR(dem_elevation(sparse, -79.75, -169.75).value(), 5, 1e-9);
    EXPECT_FALSE(dem_elevation(sparse, 45.1, 5.2).has_value());
}

TEST(RenderedTerrain, PngEncoderFailureIsAnErrorValue) {
    const std::vector<std::uint8_t> pixels(TERRAIN_PIXEL_BYTES, 7);
    const auto png = encode_terrain_png(pixels, "Terrarium");
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(png->substr(1, 3), "PNG");
    // IHDR : 256 × 256, 8 bits, RVB (type 2).
    EXPECT_EQ(png->substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 2);
    // Largeur nulle : libpng refuse l'en-tête ; l'erreur revient comme valeur, le processus vit.
    const auto refused = encode_rgb_png(pixels.data(), 0, 256, "hypsométrique");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("encodage hypsométrique: ", 0), 0U) << refused.error();
    EXPECT_FALSE(encode_terrain_png(std::vector<std::uint8_t>(10), "Terrarium").ok());
}

std::shared_ptr<const TerrainRaster> srtm3_raster(const std::string& name, int lat, int lon) {
    std::ifstream in(std::string(VENTREL_TESTS_DIR) + "/../tools/relief/srtm3/" + name, std::ios::binary);
    const std::string zip{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto hgt = ventrel_tools::hgt_from_zip(zip);
    if (!hgt) return nullptr;
    auto samples = ventrel_tools::parse_hgt(*hgt);
    if (!samples) return nullptr;
    auto grid = ventrel_tools::srtm3_cell(std::move(*samples), lat, lon);
    return std::make_shared<const TerrainRaster>(TerrainRaster{grid.origin_lon, grid.origin_lat, grid.column_step,
                                                               grid.row_step, grid.width, grid.height,
                                                               std::move(grid.samples)});
}

// Tuile qui contient le point.
std::array<std::uint32_t, 2> tile_at(std::uint8_t z, double lat, double lon) {
    const double n = std::ldexp(1.0, z);
    const double rad = lat * std::numbers::pi / 180;
    return {static_cast<std::uint32_t>((lon + 180) / 360 * n),
            static_cast<std::uint32_t>((1 - std::asinh(std::tan(rad)) / std::numbers::pi) / 2 * n)};
}

// Cellule fine (44, 5) au pas de 12″ (pente douce autour de 2 500 m) ; à l'est une cellule grossière
// de 5′ faite des nœuds du relief mondial (comme celles de la distribution), au nord et au
// nord-est rien (relief mondial). Le bord de la cellule fine ne fait plus de marche ; loin des
// bords, la donnée fine reste exacte.
TerrainRasters fine_cell_among_coarse() {
    std::vector<std::int16_t> fine(301 * 301);
    for (std::size_t k = 0; k < fine.size(); ++k) fine[k] = static_cast<std::int16_t>(2500 + (k % 301) - (k / 301));
    std::vector<std::int16_t> coarse(13 * 13);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 13; ++c) {
            coarse[static_cast<std::size_t>(r * 13 + c)] =
                static_cast<std::int16_t>(std::lround(world_relief_elevation(45 - r / 12.0, 6 + c / 12.0)));
        }
    }
    return {
        {{44, 5}, std::make_shared<const TerrainRaster>(TerrainRaster{5, 45, 1.0 / 300, 1.0 / 300, 301, 301, std::move(fine)})},
        {{44, 6}, std::make_shared<const TerrainRaster>(TerrainRaster{6, 45, 1.0 / 12, 1.0 / 12, 13, 13, std::move(coarse)})},
    };
}

TEST(RenderedTerrain, FineCellsJoinTheCoarseReliefAtTheirEdges) {
    const auto rasters = fine_cell_among_coarse();
    // Loin des bords (plus de 5 km) : le bilinéaire de la cellule fine, exactement.
    for (const auto& [lat, lon] : {std::pair{44.5, 5.5}, {44.06, 5.1}, {44.9, 5.9}}) {
        EXPECT_DOUBLE_EQ(terrain_elevation(rasters, lat, lon), dem_elevation(rasters, lat, lon).value()) << lat << " " << lon;
    }
    // De part et d'autre des bords : la cellule grossière de l'est, le relief mondial au nord.
    constexpr double E = 1e-6;
    const struct {
        const char* edge;
        double inside_lat, inside_lon, outside_lat, outside_lon;
    } edges[] = {
        {"est, cellule grossière", 44.5, 6 - E, 44.5, 6 + E},
        {"nord, relief mondial", 45 - E, 5.5, 45 + E, 5.5},
        {"coin nord-est", 45 - E, 6 - E, 45 + E, 6 + E},
    };
    for (const auto& edge : edges) {
        EXPECT_NEAR(terrain_elevation(rasters, edge.inside_lat, edge.inside_lon),
                    terrain_elevation(rasters, edge.outside_lat, edge.outside_lon), 1.0)
            << edge.edge;
    }
    EXPECT_NEAR(terrain_elevation(rasters, 44.5, 6 + E), dem_elevation(rasters, 44.5, 6 + E).value(), 1e-6);
    // Sans raccord, la dernière maille fine (370 m) y tombait de plus de 1 000 m.
    EXPECT_GT(dem_elevation(rasters, 44.5, 6 - 1.0 / 300).value() - dem_elevation(rasters, 44.5, 6).value(), 1000);
    EXPECT_NEAR(terrain_elevation(rasters, 45 + E, 5.5), world_relief_elevation(45 + E, 5.5), 1e-6);
    // Pas à pas de 20 m sur toute la bande du coin nord-est (deux voisines, deux cibles) : la pente
    // reste celle d'une rampe de 1 500 m sur 5 km (6 m par pas), jamais une falaise.
    const double lon_step = 0.02 / (111.195 * std::cos(44.97 * std::numbers::pi / 180));
    const double lat_step = 0.02 / 111.195;
    double steepest = 0;
    for (double lat = 45 - 0.06; lat < 45; lat += lat_step) {
        for (double lon = 6 - 0.08; lon < 6; lon += lon_step) {
            const double here = terrain_elevation(rasters, lat, lon);
            steepest = std::max({steepest, std::abs(terrain_elevation(rasters, lat, lon + lon_step) - here),
                                 std::abs(terrain_elevation(rasters, lat + lat_step, lon) - here)});
        }
    }
    EXPECT_LT(steepest, 15.0);
    // Une cellule grossière au bord de rien n'est pas touchée : elle est déjà le relief grossier.
    EXPECT_DOUBLE_EQ(terrain_elevation(rasters, 44.99, 6.99), dem_elevation(rasters, 44.99, 6.99).value());
}

// La tuile montre l'altitude que rend terrain_elevation au centre de chaque pixel, bande comprise.
TEST(RenderedTerrain, TilePixelsAreTheElevationOfTheirCentre) {
    const auto rasters = fine_cell_among_coarse();
    const std::uint8_t z = 10;
    const auto [x, y] = tile_at(z, 45.0, 6.0);
    const auto pixels = render_terrain_pixels(z, x, y, rasters);
    const double n = std::ldexp(1.0, z);
    std::size_t differing = 0;
    for (std::uint32_t j = 0; j < TERRAIN_TILE_SIZE; ++j) {
        const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * (y + (j + 0.5) / 256) / n))) * 180 / std::numbers::pi;
        for (std::uint32_t i = 0; i < TERRAIN_TILE_SIZE; ++i) {
            const double lon = (x + (i + 0.5) / 256) / n * 360 - 180;
            const Rgb expected = terrarium_rgb(terrain_elevation(rasters, lat, lon));
            const std::size_t at = (std::size_t{j} * TERRAIN_TILE_SIZE + i) * 3;
            if (!std::equal(expected.begin(), expected.end(), pixels.terrarium.begin() + static_cast<std::ptrdiff_t>(at))) ++differing;
        }
    }
    EXPECT_EQ(differing, 0U);
}

// Une cellule entièrement vide (vide du SRTM en montagne) rend le relief mondial, pas la mer.
TEST(RenderedTerrain, DemVoidsTakeTheWorldReliefInsteadOfSeaLevel) {
    const TerrainRasters voids = {{{44, 6}, std::make_shared<const TerrainRaster>(TerrainRaster{
                                               6, 45, 1.0 / 12, 1.0 / 12, 13, 13, std::vector<std::int16_t>(13 * 13, DEM_NO_DATA)})}};
    const auto [x, y] = tile_at(10, 44.5, 6.5);
    const auto filled = render_terrain_pixels(10, x, y, voids);
    const auto world = render_terrain_pixels(10, x, y, {});
    EXPECT_EQ(filled.terrarium, world.terrarium);
    EXPECT_EQ(filled.hypsometric, world.hypsometric);
    // Le relief mondial y est bien au-dessus de la mer : le trou à 0 m se verrait.
    const std::size_t centre = (128 * 256 + 128) * 3;
    EXPECT_GT(world.terrarium[centre] * 256.0 + world.terrarium[centre + 1] - 32768, 300.0);
}

// Empreintes des pixels et des PNG prises sur le rendu (celles des tuiles qui touchent la bande
// de raccord d'une dalle SRTM reprises avec le raccord) : un rendu plus rapide doit donner les
// mêmes octets (mer, montagne, bords de cellules, relief mondial seul).
TEST(RenderedTerrain, RenderedTilesKeepTheirExactPixels) {
    TerrainRasters rasters;
    rasters.emplace_back(CellKey{43, 7}, srtm3_raster("N43E007.hgt.zip", 43, 7));
    rasters.emplace_back(CellKey{44, 5}, srtm3_raster("N44E005.hgt.zip", 44, 5));
    // Cellule ETOPO de 13 × 13 nœuds à l'est du Ventoux, un nœud sans donnée (ses mailles prennent
    // le relief mondial).
    std::vector<std::int16_t> coarse(13 * 13);
    for (std::size_t k = 0; k < coarse.size(); ++k) coarse[k] = static_cast<std::int16_t>(300 + 37 * (k % 13) + 11 * (k / 13));
    coarse[40] = DEM_NO_DATA;
    rasters.emplace_back(CellKey{44, 6}, std::make_shared<const TerrainRaster>(
                                             TerrainRaster{6, 45, 1.0 / 12, 1.0 / 12, 13, 13, std::move(coarse)}));
    for (const auto& [key, raster] : rasters) ASSERT_NE(raster, nullptr) << key.first << " " << key.second;
    const struct {
        const char* label;
        std::uint8_t z;
        double lat, lon;
        bool with_rasters;
        const char* terrarium;
        const char* hypsometric;
    } cases[] = {
        {"mer au large de Nice", 10, 43.45, 7.35, true, "4eaab6efda6922e8/1052473bc28f5979",
         "c95f723e0cd9693b/09f7a76f72ce4890"},
        {"mont Ventoux", 12, 44.174, 5.279, true, "7b8713a8f9389c9f/f7749fd990d27596",
         "36cc10c4c4df5c69/efeb51e0bd0f88ee"},
        {"bord SRTM3 / ETOPO à 6° E", 10, 44.5, 6.0, true, "d650b265a2631c2f/81687662b35d9b56",
         "322fca8b14c02119/ba5d863e5581df81"},
        {"quatre cellules, le nord sans raster", 8, 44.9, 6.0, true, "075b1fe20a92d553/3efa08866c63881b",
         "380849db6b0a838c/34e508b79e7ad2cc"},
        {"Bretagne, hors des rasters", 9, 48.4, -4.5, true, "338012185cf81c5a/9d27b0275f2ff8e9",
         "3c52f722c0942f35/55a071aa1fbdd90c"},
        {"relief mondial seul", 12, 45.9, 6.9, false, "77f6446d897921e1/4a14e131027fe5d6",
         "9698faee1a8f515f/4f10a9971cef85de"},
    };
    const auto digest = [](const std::vector<std::uint8_t>& pixels, const std::string& png) {
        return ventrel_lib::hex_lower(ventrel_lib::sha256(
                   std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size())))
                   .substr(0, 16) +
               "/" + ventrel_lib::hex_lower(ventrel_lib::sha256(png)).substr(0, 16);
    };
    for (const auto& c : cases) {
        const auto [x, y] = tile_at(c.z, c.lat, c.lon);
        const auto pixels = render_terrain_pixels(c.z, x, y, c.with_rasters ? rasters : TerrainRasters{});
        const auto terrarium = encode_terrain_png(pixels.terrarium, "Terrarium");
        const auto hypsometric = encode_terrain_png(pixels.hypsometric, "hypsométrique");
        ASSERT_TRUE(terrarium.ok() && hypsometric.ok()) << c.label;
        EXPECT_EQ(digest(pixels.terrarium, *terrarium), c.terrarium) << c.label;
        EXPECT_EQ(digest(pixels.hypsometric, *hypsometric), c.hypsometric) << c.label;
    }
}

// Les emprises des pays installés sont gardées pour une génération des caches : relues après
// clear_terrain_caches, jamais entre deux.
TEST(RenderedTerrain, InstalledCountriesAreReadAgainAfterTheCachesAreCleared) {
    const ventrel_test::TempDir dir;
    const auto folders = ventrel_lib::data_folders_under(dir.path());
    ASSERT_TRUE(init_root(*folders.data).ok());
    ventrel_tools::Grid grid{5, 45, 1.0 / 12, 1.0 / 12, 13, 13, std::vector<std::int16_t>(13 * 13, 700)};
    const auto cell = ventrel_tools::dem_file(grid);
    ASSERT_TRUE(cell.ok()) << cell.error();
    const std::string name = "Copernicus_DSM_COG_30_N44_00_E005_00_DEM.dem";
    std::ofstream(*folders.data / TERRAIN_DIRECTORY / name, std::ios::binary) << *cell;
    const auto install = [&](bool france) {
        OaciMetadata metadata;
        if (france) metadata.countries["FR"].terrain_files = {name};
        ASSERT_TRUE(write_metadata(folders, metadata).ok());
    };
    const GeoBox box{5.2, 44.2, 5.4, 44.4};
    install(true);
    clear_terrain_caches();
    EXPECT_EQ(rasters_for_tile(folders, box).size(), 1U);
    install(false);
    EXPECT_EQ(rasters_for_tile(folders, box).size(), 1U);  // même génération
    clear_terrain_caches();
    EXPECT_TRUE(rasters_for_tile(folders, box).empty());
    install(true);
    clear_terrain_caches();
    EXPECT_EQ(rasters_for_tile(folders, box).size(), 1U);
}

// Rendu d'essai : compte les appels et attend qu'on le libère.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    int most_running = 0;
    bool open = false;
    std::string failure;

    TerrainRenderer renderer() {
        return [this](std::uint8_t z, std::uint32_t x, std::uint32_t y) -> ventrel_lib::Result<RenderedTerrainTiles> {
            std::unique_lock lock(mutex);
            ++started;
            most_running = std::max(most_running, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --running;
            if (!failure.empty()) return ventrel_lib::fail(failure);
            const auto name = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
            return RenderedTerrainTiles{"T" + name, "H" + name};
        };
    }
    bool wait_started(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return started >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

std::future<ventrel_lib::Result<SharedTerrainTiles>> request(Gate& gate, std::uint32_t x, std::uint32_t y = 1) {
    auto promise = std::make_shared<std::promise<ventrel_lib::Result<SharedTerrainTiles>>>();
    auto future = promise->get_future();
    asio::co_spawn(
        ventrel_lib::runtime::Runtime::shared().executor(),
        [&gate, promise, x, y]() -> ventrel_lib::runtime::Task<void> {
            promise->set_value(co_await rendered_terrain_tile(gate.renderer(), 8, x, y));
        },
        asio::detached);
    return future;
}

TEST(RenderedTerrain, IdenticalRequestsShareOneRenderAndTheCache) {
    clear_terrain_caches();
    Gate gate;
    auto first = request(gate, 10);
    ASSERT_TRUE(gate.wait_started(1));
    auto second = request(gate, 10);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(free_terrain_render_permits(), TERRAIN_RENDER_PERMITS - 1);  // pas de second permis
    gate.release();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ((*a)->terrarium, "T8/10/1");
    EXPECT_EQ((*a)->hypsometric, "H8/10/1");
    EXPECT_EQ(request(gate, 10).get().value(), *a);  // du cache
    EXPECT_EQ(gate.started, 1);
}

TEST(RenderedTerrain, FailuresReachEveryRequestAndAreNotCached) {
    clear_terrain_caches();
    Gate gate;
    gate.failure = "encodage Terrarium: panne";
    auto first = request(gate, 20);
    ASSERT_TRUE(gate.wait_started(1));
    auto second = request(gate, 20);
    std::this_thread::sleep_for(50ms);
    gate.release();
    for (auto* future : {&first, &second}) {
        const auto outcome = future->get();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "rendu du relief: encodage Terrarium: panne");
    }
    EXPECT_FALSE(request(gate, 20).get().ok());
    EXPECT_EQ(gate.started, 2);  // rendu de nouveau
}

TEST(RenderedTerrain, ClearingDuringARenderKeepsItsResultOutOfTheCache) {
    clear_terrain_caches();
    Gate gate;
    auto first = request(gate, 30);
    ASSERT_TRUE(gate.wait_started(1));
    clear_terrain_caches();
    gate.release();
    ASSERT_TRUE(first.get().ok());
    ASSERT_TRUE(request(gate, 30).get().ok());
    EXPECT_EQ(gate.started, 2);
}

TEST(RenderedTerrain, AtMostFourRendersRunAtOnce) {
    clear_terrain_caches();
    Gate gate;
    std::vector<std::future<ventrel_lib::Result<SharedTerrainTiles>>> pending;
    for (std::uint32_t x = 40; x < 45; ++x) pending.push_back(request(gate, x));
    ASSERT_TRUE(gate.wait_started(4));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gate.started, 4);
    EXPECT_EQ(free_terrain_render_permits(), 0U);
    gate.release();
    for (auto& future : pending) EXPECT_TRUE(future.get().ok());
    EXPECT_EQ(gate.started, 5);
    EXPECT_EQ(gate.most_running, 4);
    EXPECT_EQ(free_terrain_render_permits(), TERRAIN_RENDER_PERMITS);
}

TEST(RenderedTerrain, CacheKeepsAnOversizedPairAlone) {
    RenderedTerrainCache cache(RENDERED_TERRAIN_CACHE_LIMIT);
    const auto small = std::make_shared<const RenderedTerrainTiles>(RenderedTerrainTiles{"a", "b"});
    cache.insert({1, 8, 1, 1}, small, 2);
    cache.insert({1, 8, 1, 2}, small, 2);
    cache.insert({1, 8, 1, 3}, small, RENDERED_TERRAIN_CACHE_LIMIT + 1);
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_NE(cache.get({1, 8, 1, 3}), nullptr);
    EXPECT_EQ(cache.get({2, 8, 1, 3}), nullptr);  // autre génération
}

}  // namespace
