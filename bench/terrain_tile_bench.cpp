// Tuiles du relief par la vraie route (serveur de la boucle locale, vrai routeur, tâches et groupe
// bloquant), côte à côte avec leurs ancres :
// - rendu non caché d'une paire Terrarium + hypsométrique (z8 à z12 sur la France, avec les
//   cellules DEM de la distribution de démonstration posées comme par l'installation) face au seul
//   encodage libpng des deux mêmes images aux mêmes réglages, et au calcul des altitudes seul ;
//   entre deux paires, seul le cache des tuiles rendues est vidé (rasters, archives ouvertes et
//   pays candidats restent chauds, comme pour une tuile jamais vue) ;
// - tuile lue dans une archive de relief (monde z5, pays z9) face à la route /oaci-data servant
//   la même plage d'octets.
// - recherche d'une tuile derrière un répertoire feuille gzip : une feuille ordinaire de 4096
//   entrées, et une feuille hostile de 62 Kio qui se décompresse en 64 Mio (16 millions
//   d'entrées annoncées), sur une archive déjà ouverte puis sur une archive rouverte à chaque tour.
// Lancer, tours entrelacés :
//   build/bench/ventrel_benchmarks --benchmark_filter=Terrain --benchmark_repetitions=6
//     --benchmark_enable_random_interleaving=true
// Le temps CPU des rendus est celui du processus (serveur, groupe bloquant et banc) : sur une
// machine chargée, c'est lui qui se compare, le temps réel comptant aussi l'attente d'un cœur.

#include <benchmark/benchmark.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "app/route_table.hpp"
#include "app/setup.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/rendered_terrain.hpp"
#include "oaci_data/terrain_caches.hpp"
#include "oaci_data/terrain_pmtiles.hpp"
#include "oaci_data/terrain_routes.hpp"
#include "relief/pmtiles_writer.hpp"
#include "relief/relief_sources.hpp"
#include "runtime/runtime.hpp"
#include "support/loopback_server.hpp"
#include "support/pmtiles_leaves.hpp"

namespace {

using namespace ventrel_lib;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace asio = boost::asio;

struct Tile {
    std::uint8_t z;
    std::uint32_t x;
    std::uint32_t y;
    std::string path() const { return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png"; }
};

Tile tile_at(std::uint8_t z, double lat, double lon) {
    const double n = std::ldexp(1.0, z);
    const double rad = lat * std::numbers::pi / 180;
    return {z, static_cast<std::uint32_t>((lon + 180) / 360 * n),
            static_cast<std::uint32_t>((1 - std::asinh(std::tan(rad)) / std::numbers::pi) / 2 * n)};
}

// Tuiles de z8 à z12 réparties sur la France (Bretagne, Alpes, Massif central, Pyrénées, Paris…).
std::vector<Tile> france_tiles() {
    const double places[][2] = {{48.4, -4.5}, {45.9, 6.9}, {45.5, 2.8}, {42.8, 0.5}, {48.85, 2.35},
                                {43.7, 7.2},  {47.2, -1.5}, {49.4, 6.2}, {44.2, 5.3}, {46.2, 4.1}};
    std::vector<Tile> tiles;
    for (std::uint8_t z = 8; z <= 12; ++z) {
        for (const auto& place : places) tiles.push_back(tile_at(z, place[0], place[1]));
    }
    return tiles;
}

// Une connexion gardée ouverte vers le serveur ; lecture entière de la réponse.
class Client {
public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    }
    unsigned get(const std::string& target, const std::string& range = {}) {
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, "127.0.0.1:14300");
        if (!range.empty()) request.set(http::field::range, range);
        http::write(socket_, request);
        http::response<http::string_body> response;
        http::read(socket_, buffer_, response);
        bytes_ = response.body().size();
        body_ = std::move(response.body());
        return response.result_int();
    }
    std::size_t last_bytes() const { return bytes_; }
    const std::string& last_body() const { return body_; }

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::size_t bytes_ = 0;
    std::string body_;
};

struct Bench {
    std::filesystem::path dir;
    app_context::DataFolders folders;
    std::unique_ptr<ventrel_test::LoopbackServer> server;
    std::vector<Tile> tiles = france_tiles();
    std::vector<oaci_data::TerrainRasters> rasters;
    std::vector<oaci_data::TerrainPixels> pixels;
    std::size_t dem_cells = 0;
    Tile world_tile = tile_at(5, 45.9, 6.9);
    Tile country_tile = tile_at(9, 45.9, 6.9);
    std::string world_range;
    std::string country_range;

    Bench() : dir(std::filesystem::temp_directory_path() / ("ventrel-terrain-bench-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir);
        folders = data_folders_under(dir);
        (void)oaci_data::init_root(*folders.data);
        server = std::make_unique<ventrel_test::LoopbackServer>(
            local_router(std::make_shared<const proxies::ProxySettings>(ventrel_test::unreachable_upstreams()), folders,
                         std::make_shared<pdf_staging::PdfStagingStore>()));
        // Archives du monde (z5) et d'un pays (z9), de vraies tuiles rendues.
        const auto world = oaci_data::render_terrain_pngs(folders, world_tile.z, world_tile.x, world_tile.y).value();
        const auto country = oaci_data::render_terrain_pngs(folders, country_tile.z, country_tile.x, country_tile.y).value();
        write_archive(oaci_data::WORLD_TERRARIUM_ARCHIVE, world_tile, world.terrarium, world_range);
        write_archive("fr-terrarium.pmtiles", country_tile, country.terrarium, country_range);
        oaci_data::OaciMetadata metadata;
        metadata.countries["FR"].terrain_terrarium = "fr-terrarium.pmtiles";
        // Les cellules DEM de la France telles que l'installation les pose dans « terrain ».
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(VENTREL_DEMO_FR_TERRAIN, missing)) {
            std::filesystem::copy_file(entry.path(), *folders.data / oaci_data::TERRAIN_DIRECTORY / entry.path().filename());
            metadata.countries["FR"].terrain_files.push_back(entry.path().filename().string());
            ++dem_cells;
        }
        if (dem_cells == 0) std::fprintf(stderr, "cellules DEM absentes (%s) : relief mondial seul\n", VENTREL_DEMO_FR_TERRAIN);
        (void)oaci_data::write_metadata(folders, metadata);
        oaci_data::clear_terrain_caches();
        // Préchauffage hors mesure : région de la France, relief mondial, rasters des tuiles ; les
        // ancres partent des rasters et des pixels mêmes du rendu.
        for (const auto& tile : tiles) {
            rasters.push_back(oaci_data::rasters_for_tile(folders, oaci_data::tile_box(tile.z, tile.x, tile.y)));
            pixels.push_back(oaci_data::render_terrain_pixels(tile.z, tile.x, tile.y, rasters.back()));
        }
    }
    ~Bench() {
        server.reset();
        std::filesystem::remove_all(dir);
    }

    // Plage d'octets de la tuile dans l'archive, pour l'ancre /oaci-data.
    void write_archive(const std::string& name, const Tile& tile, const std::string& png, std::string& range) {
        const auto archive = ventrel_tools::pmtiles_archive({{tile.z, tile.x, tile.y, png}}, {-180, -85.0511, 180, 85.0511}).value();
        std::ofstream(*folders.data / name, std::ios::binary) << archive;
        const auto offset = archive.size() - png.size();
        range = "bytes=" + std::to_string(offset) + "-" + std::to_string(archive.size() - 1);
    }
};

Bench& bench() {
    static Bench shared;
    return shared;
}

void BM_TerrainRenderPair_Route(benchmark::State& state) {
    auto& b = bench();
    Client client(b.server->port());
    // La route rend les images mêmes de l'ancre : statut et octets vérifiés avant toute mesure.
    {
        oaci_data::clear_rendered_terrain_cache();
        const Tile& tile = b.tiles.front();
        const auto terrarium = oaci_data::encode_terrain_png(b.pixels.front().terrarium, "Terrarium").value();
        if (client.get("/dem/terrarium/" + tile.path()) != 200 || client.last_body() != terrarium) {
            state.SkipWithError("la route ne rend pas l'image de l'ancre");
            return;
        }
    }
    std::size_t i = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const Tile& tile = b.tiles[i++ % b.tiles.size()];
        // La paire n'est plus en cache : le rendu a lieu, le reste des caches du relief est chaud.
        oaci_data::clear_rendered_terrain_cache();
        if (client.get("/dem/terrarium/" + tile.path()) != 200) state.SkipWithError("Terrarium refusé");
        bytes += static_cast<std::int64_t>(client.last_bytes());
        if (client.get("/dem/hypsometric/" + tile.path()) != 200) state.SkipWithError("hypsométrique refusé");
        bytes += static_cast<std::int64_t>(client.last_bytes());
    }
    state.SetBytesProcessed(bytes);
}

runtime::Task<void> render_once(oaci_data::TerrainRenderer renderer, Tile tile, std::shared_ptr<std::promise<bool>> done) {
    auto tiles = co_await oaci_data::rendered_terrain_tile(std::move(renderer), tile.z, tile.x, tile.y);
    done->set_value(tiles.ok());
}

// Le même rendu par le travail de rendu (permis, groupe bloquant, cache), sans le transport HTTP.
void BM_TerrainRenderPair_Job(benchmark::State& state) {
    auto& b = bench();
    const oaci_data::TerrainRenderer renderer = [&b](std::uint8_t z, std::uint32_t x, std::uint32_t y) {
        return oaci_data::render_terrain_pngs(b.folders, z, x, y);
    };
    std::size_t i = 0;
    for (auto _ : state) {
        const Tile& tile = b.tiles[i++ % b.tiles.size()];
        oaci_data::clear_rendered_terrain_cache();
        auto done = std::make_shared<std::promise<bool>>();
        auto finished = done->get_future();
        asio::co_spawn(runtime::Runtime::shared().executor(), render_once(renderer, tile, done), asio::detached);
        if (!finished.get()) state.SkipWithError("rendu refusé");
    }
}

runtime::Task<void> hop_once(std::shared_ptr<std::promise<bool>> done) {
    auto answered = co_await runtime::run_blocking([]() -> Result<int> { return 1; });
    done->set_value(answered.ok());
}

// Le seul aller-retour du travail de rendu (exécution, groupe bloquant, retour), sans rendu : ce
// que le chemin du travail ajoute au rendu synchrone sur cette machine, à cette charge.
void BM_TerrainRenderPair_PoolHop(benchmark::State& state) {
    for (auto _ : state) {
        auto done = std::make_shared<std::promise<bool>>();
        auto finished = done->get_future();
        asio::co_spawn(runtime::Runtime::shared().executor(), hop_once(done), asio::detached);
        if (!finished.get()) state.SkipWithError("aller-retour refusé");
    }
}

// Le rendu synchrone seul (métadonnées, cellules, altitudes, deux encodages), sur le fil du banc.
void BM_TerrainRenderPair_Synchronous(benchmark::State& state) {
    auto& b = bench();
    std::size_t i = 0;
    for (auto _ : state) {
        const Tile& tile = b.tiles[i++ % b.tiles.size()];
        auto tiles = oaci_data::render_terrain_pngs(b.folders, tile.z, tile.x, tile.y);
        if (!tiles) state.SkipWithError("rendu refusé");
        benchmark::DoNotOptimize(tiles);
    }
}

void BM_TerrainRenderPair_BareEncoding(benchmark::State& state) {
    auto& b = bench();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& pixels = b.pixels[i++ % b.pixels.size()];
        auto terrarium = oaci_data::encode_terrain_png(pixels.terrarium, "Terrarium");
        auto hypsometric = oaci_data::encode_terrain_png(pixels.hypsometric, "hypsométrique");
        benchmark::DoNotOptimize(terrarium);
        benchmark::DoNotOptimize(hypsometric);
    }
}

// Altitudes et teintes des mêmes tuiles, rasters déjà en main.
void BM_TerrainRenderPair_Lookups(benchmark::State& state) {
    auto& b = bench();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % b.tiles.size();
        const Tile& tile = b.tiles[k];
        auto pixels = oaci_data::render_terrain_pixels(tile.z, tile.x, tile.y, b.rasters[k]);
        benchmark::DoNotOptimize(pixels);
    }
}

void BM_TerrainArchiveWorld_Route(benchmark::State& state) {
    auto& b = bench();
    Client client(b.server->port());
    for (auto _ : state) {
        if (client.get("/dem/terrarium/" + b.world_tile.path()) != 200) state.SkipWithError("tuile refusée");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(client.last_bytes()));
}

void BM_TerrainArchiveCountry_Route(benchmark::State& state) {
    auto& b = bench();
    Client client(b.server->port());
    for (auto _ : state) {
        if (client.get("/dem/terrarium/" + b.country_tile.path()) != 200) state.SkipWithError("tuile refusée");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(client.last_bytes()));
}

void data_range_anchor(benchmark::State& state, const std::string& name, const std::string& range) {
    auto& b = bench();
    Client client(b.server->port());
    for (auto _ : state) {
        if (client.get("/oaci-data/" + name, range) != 206) state.SkipWithError("plage refusée");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(client.last_bytes()));
}

// Les mêmes octets que la tuile du monde, puis que celle du pays, par la route /oaci-data.
void BM_TerrainArchiveWorld_DataRangeAnchor(benchmark::State& state) {
    data_range_anchor(state, oaci_data::WORLD_TERRARIUM_ARCHIVE, bench().world_range);
}

void BM_TerrainArchiveCountry_DataRangeAnchor(benchmark::State& state) {
    data_range_anchor(state, "fr-terrarium.pmtiles", bench().country_range);
}

// 4096 tuiles du niveau 8 dans une seule feuille gzip, comme les coupe l'écrivain de la page.
std::shared_ptr<const std::string> ordinary_leaf_archive() {
    std::vector<ventrel_test::NumberedTile> tiles;
    for (std::uint64_t i = 0; i < 4096; ++i) tiles.push_back({oaci_data::pmtiles_tile_id(8, 0, 0) + 3 * i, std::string(100 + i % 37, 'p')});
    std::sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return std::make_shared<const std::string>(ventrel_test::pmtiles_with_leaves(tiles, tiles.size()));
}

// 16 millions d'entrées annoncées, chaque varint à 1 : 64 Mio une fois décompressés.
std::shared_ptr<const std::string> hostile_leaf_archive() {
    constexpr std::uint64_t COUNT = 16'000'000;
    std::string raw;
    ventrel_tools::push_varint(raw, COUNT);
    raw.append(4 * COUNT, '\1');
    return std::make_shared<const std::string>(
        ventrel_test::pmtiles_with_raw_leaf(ventrel_tools::gzip_bytes(raw).value(), "x"));
}

void leaf_lookup(benchmark::State& state, const std::shared_ptr<const std::string>& bytes, bool reopen) {
    auto archive = oaci_data::PmtilesArchive::from_bytes(bytes).value();
    for (auto _ : state) {
        if (reopen) archive = oaci_data::PmtilesArchive::from_bytes(bytes).value();
        auto range = archive->tile_range(8, 0, 0);
        benchmark::DoNotOptimize(range);
    }
    state.counters["archive_octets"] = static_cast<double>(bytes->size());
}

void BM_TerrainLeafLookup_Ordinary(benchmark::State& state) {
    static const auto bytes = ordinary_leaf_archive();
    leaf_lookup(state, bytes, false);
}

void BM_TerrainLeafLookup_OrdinaryReopened(benchmark::State& state) {
    static const auto bytes = ordinary_leaf_archive();
    leaf_lookup(state, bytes, true);
}

void BM_TerrainLeafLookup_Hostile(benchmark::State& state) {
    static const auto bytes = hostile_leaf_archive();
    leaf_lookup(state, bytes, false);
}

void BM_TerrainLeafLookup_HostileReopened(benchmark::State& state) {
    static const auto bytes = hostile_leaf_archive();
    leaf_lookup(state, bytes, true);
}

}  // namespace

BENCHMARK(BM_TerrainLeafLookup_Ordinary)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_TerrainLeafLookup_OrdinaryReopened)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_TerrainLeafLookup_Hostile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TerrainLeafLookup_HostileReopened)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TerrainRenderPair_Route)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TerrainRenderPair_Job)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TerrainRenderPair_PoolHop)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TerrainRenderPair_Synchronous)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TerrainRenderPair_BareEncoding)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TerrainRenderPair_Lookups)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TerrainArchiveWorld_Route)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_TerrainArchiveCountry_Route)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_TerrainArchiveWorld_DataRangeAnchor)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_TerrainArchiveCountry_DataRangeAnchor)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();
