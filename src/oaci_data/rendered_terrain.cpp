#include "oaci_data/rendered_terrain.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <set>

#include "oaci_data/country_regions.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/terrain_caches.hpp"
#include "oaci_data/world_relief.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

namespace {

struct Tint {
    double metres;
    double red, green, blue;
};

// 500, 1000, 2000, 3000, 5000, 7000, 10000 et 13000 ft arrondis au mètre.
constexpr std::array<Tint, 9> HYPSOMETRIC_TINTS = {{{0, 255, 255, 251},
                                                    {152, 255, 255, 251},
                                                    {305, 239, 226, 164},
                                                    {610, 238, 213, 149},
                                                    {914, 231, 197, 131},
                                                    {1524, 217, 172, 112},
                                                    {2134, 200, 147, 95},
                                                    {3048, 178, 122, 81},
                                                    {3962, 156, 101, 68}}};

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

double mercator_latitude(double row, double n) {
    return std::atan(std::sinh(std::numbers::pi * (1 - 2 * row / n))) * 180 / std::numbers::pi;
}

const TerrainRaster* find_raster(const TerrainRasters& rasters, std::int32_t lat, std::int32_t lon) {
    for (const auto& [key, raster] : rasters) {
        if (key.first == lat && key.second == lon) return raster.get();
    }
    return nullptr;
}

std::int32_t cell_of(double degrees) { return static_cast<std::int32_t>(std::floor(degrees)); }

// Valeur du nœud dans le premier raster candidat qui le tient.
std::optional<double> corner_value(const TerrainRasters& rasters, double lat, double lon) {
    const std::int32_t cell_lat = cell_of(lat);
    const std::int32_t cell_lon = cell_of(lon);
    const CellKey candidates[] = {
        {cell_lat, cell_lon}, {cell_lat, cell_lon - 1}, {cell_lat - 1, cell_lon}, {cell_lat - 1, cell_lon - 1}};
    for (const auto& [candidate_lat, candidate_lon] : candidates) {
        const TerrainRaster* raster = find_raster(rasters, candidate_lat, candidate_lon);
        if (raster == nullptr) continue;
        const double col = std::round((lon - raster->origin_lon) / raster->column_step);
        const double row = std::round((raster->origin_lat - lat) / raster->row_step);
        if (col < 0 || row < 0 || col >= raster->width || row >= raster->height) continue;
        const auto sample =
            raster->samples[static_cast<std::size_t>(row) * raster->width + static_cast<std::size_t>(col)];
        return sample == DEM_NO_DATA ? 0.0 : static_cast<double>(sample);
    }
    return std::nullopt;
}

// Statiques du rendu, jamais détruites : un rendu peut finir pendant la sortie du processus.
struct RenderStatics {
    std::mutex cache_mutex;
    RenderedTerrainCache cache{RENDERED_TERRAIN_CACHE_LIMIT};
    std::mutex jobs_mutex;
    std::map<RenderedTerrainKey, std::vector<runtime::OneShot<Result<SharedTerrainTiles>>::Sender>> jobs;
    runtime::AsyncSemaphore limit{TERRAIN_RENDER_PERMITS};
};

RenderStatics& statics() {
    static auto* shared = new RenderStatics();
    return *shared;
}

struct PngFailure {
    std::jmp_buf jump;
    char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(failure->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void on_png_flush(png_structp) {}

runtime::Task<void> run_terrain_render_job(RenderedTerrainKey key, TerrainRenderer renderer) {
    auto& shared = statics();
    Result<SharedTerrainTiles> outcome = fail(TERRAIN_RENDER_INTERRUPTED);
    {
        auto permit = co_await shared.limit.acquire();
        auto render = [renderer = std::move(renderer), key]() -> Result<SharedTerrainTiles> {
            auto tiles = renderer(key.z, key.x, key.y);
            if (!tiles) return tiles.failure();
            return std::make_shared<const RenderedTerrainTiles>(std::move(*tiles));
        };
        auto rendered = co_await runtime::run_blocking(std::move(render));
        permit.release();
        if (rendered) {
            outcome = std::move(rendered);
        } else {
            outcome = fail("rendu du relief: " + rendered.error());
        }
    }
    // Une génération périmée (caches vidés pendant le rendu) n'est pas gardée.
    if (outcome && terrain_cache_generation() == key.generation) {
        std::lock_guard lock(shared.cache_mutex);
        shared.cache.insert(key, *outcome, (*outcome)->terrarium.size() + (*outcome)->hypsometric.size());
    }
    std::vector<runtime::OneShot<Result<SharedTerrainTiles>>::Sender> waiters;
    {
        std::lock_guard lock(shared.jobs_mutex);
        if (const auto found = shared.jobs.find(key); found != shared.jobs.end()) {
            waiters = std::move(found->second);
            shared.jobs.erase(found);
        }
    }
    for (auto& waiter : waiters) waiter.send(outcome);
}

}  // namespace

Rgb terrarium_rgb(double metres) {
    const double value = std::clamp(std::round(metres + 32768), 0.0, 65535.0);
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v / 256), static_cast<std::uint8_t>(v % 256), 0};
}

Rgb hypsometric_rgb(double metres) {
    const double a = std::max(metres, 0.0);
    std::size_t k = 1;
    while (k + 1 < HYPSOMETRIC_TINTS.size() && HYPSOMETRIC_TINTS[k].metres < a) ++k;
    const Tint& low = HYPSOMETRIC_TINTS[k - 1];
    const Tint& high = HYPSOMETRIC_TINTS[k];
    if (a > high.metres) return {channel(high.red), channel(high.green), channel(high.blue)};
    const double t = high.metres > low.metres ? (a - low.metres) / (high.metres - low.metres) : 0;
    return {channel(low.red + (high.red - low.red) * t), channel(low.green + (high.green - low.green) * t),
            channel(low.blue + (high.blue - low.blue) * t)};
}

std::optional<double> dem_elevation(const TerrainRasters& rasters, double lat, double lon) {
    const TerrainRaster* home = find_raster(rasters, cell_of(lat), cell_of(lon));
    if (home == nullptr) return std::nullopt;
    const double fx = (lon - home->origin_lon) / home->column_step;
    const double fy = (home->origin_lat - lat) / home->row_step;
    const double c = std::floor(fx);
    const double r = std::floor(fy);
    const double tx = fx - c;
    const double ty = fy - r;
    std::array<double, 4> corners{};
    const std::array<std::pair<double, double>, 4> grid = {{{c, r}, {c + 1, r}, {c, r + 1}, {c + 1, r + 1}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const double corner_lon = home->origin_lon + grid[i].first * home->column_step;
        const double corner_lat = home->origin_lat - grid[i].second * home->row_step;
        const auto value = corner_value(rasters, corner_lat, corner_lon);
        if (!value) return std::nullopt;
        corners[i] = *value;
    }
    return (1 - ty) * ((1 - tx) * corners[0] + tx * corners[1]) + ty * ((1 - tx) * corners[2] + tx * corners[3]);
}

GeoBox tile_box(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    const double n = std::ldexp(1.0, z);
    return {x / n * 360 - 180, mercator_latitude(y + 1.0, n), (x + 1.0) / n * 360 - 180, mercator_latitude(y, n)};
}

TerrainPixels render_terrain_pixels(std::uint8_t z, std::uint32_t x, std::uint32_t y, const TerrainRasters& rasters) {
    TerrainPixels pixels{std::vector<std::uint8_t>(TERRAIN_PIXEL_BYTES), std::vector<std::uint8_t>(TERRAIN_PIXEL_BYTES)};
    const double n = std::ldexp(1.0, z);
    std::array<double, TERRAIN_TILE_SIZE> longitudes{};
    for (std::uint32_t i = 0; i < TERRAIN_TILE_SIZE; ++i) longitudes[i] = (x + (i + 0.5) / TERRAIN_TILE_SIZE) / n * 360 - 180;
    std::size_t at = 0;
    for (std::uint32_t j = 0; j < TERRAIN_TILE_SIZE; ++j) {
        const double lat = mercator_latitude(y + (j + 0.5) / TERRAIN_TILE_SIZE, n);
        for (std::uint32_t i = 0; i < TERRAIN_TILE_SIZE; ++i, at += 3) {
            const double lon = longitudes[i];
            const auto from_dem = rasters.empty() ? std::nullopt : dem_elevation(rasters, lat, lon);
            const double h = from_dem ? *from_dem : world_relief_elevation(lat, lon);
            const Rgb encoded = terrarium_rgb(h);
            const Rgb tinted = hypsometric_rgb(h);
            std::memcpy(&pixels.terrarium[at], encoded.data(), 3);
            std::memcpy(&pixels.hypsometric[at], tinted.data(), 3);
        }
    }
    return pixels;
}

Result<std::string> encode_rgb_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::string_view name) {
    PngFailure failure{};
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (png == nullptr) return fail("encodage " + std::string(name) + ": création de l'encodeur impossible");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail("encodage " + std::string(name) + ": création de l'encodeur impossible");
    }
    // Les fautes de libpng reviennent ici par longjmp : aucun objet à détruire entre les deux.
    if (setjmp(failure.jump) != 0) {
        png_destroy_write_struct(&png, &info);
        return fail("encodage " + std::string(name) + ": " + failure.message);
    }
    png_set_write_fn(png, &out, on_png_write, on_png_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t row = 0; row < height; ++row) {
        png_write_row(png, pixels + std::size_t{row} * width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Result<std::string> encode_terrain_png(const std::vector<std::uint8_t>& pixels, std::string_view name) {
    if (pixels.size() != TERRAIN_PIXEL_BYTES) return fail("encodage " + std::string(name) + ": taille des pixels invalide");
    return encode_rgb_png(pixels.data(), TERRAIN_TILE_SIZE, TERRAIN_TILE_SIZE, name);
}

TerrainRasters rasters_for_tile(const app_context::DataFolders& folders, const GeoBox& box) {
    std::set<CellKey> cells;
    for (const auto& [code, install] : read_metadata(folders).countries) {
        const auto region = country_region(code);
        if (!region) continue;
        const auto bounds = region_bounds(*region);
        if (!bounds) continue;
        const GeoBox clipped{std::max(box.west, (*bounds)[0]), std::max(box.south, (*bounds)[1]),
                             std::min(box.east, (*bounds)[2]), std::min(box.north, (*bounds)[3])};
        if (clipped.west < clipped.east && clipped.south < clipped.north) {
            for (const auto& cell : terrain_cells(clipped)) cells.insert(cell);
        }
    }
    TerrainRasters rasters;
    for (const auto& [lat, lon] : cells) {
        if (auto raster = load_terrain_raster(folders, lat, lon)) rasters.emplace_back(CellKey{lat, lon}, std::move(raster));
    }
    return rasters;
}

Result<RenderedTerrainTiles> render_terrain_pngs(const app_context::DataFolders& folders, std::uint8_t z,
                                                 std::uint32_t x, std::uint32_t y) {
    TerrainPixels pixels = render_terrain_pixels(z, x, y, rasters_for_tile(folders, tile_box(z, x, y)));
    auto terrarium = encode_terrain_png(pixels.terrarium, "Terrarium");
    if (!terrarium) return terrarium.failure();
    auto hypsometric = encode_terrain_png(pixels.hypsometric, "hypsométrique");
    if (!hypsometric) return hypsometric.failure();
    return RenderedTerrainTiles{std::move(*terrarium), std::move(*hypsometric)};
}

runtime::Task<Result<SharedTerrainTiles>> rendered_terrain_tile(TerrainRenderer renderer, std::uint8_t z,
                                                                std::uint32_t x, std::uint32_t y) {
    auto& shared = statics();
    const RenderedTerrainKey key{terrain_cache_generation(), z, x, y};
    {
        std::lock_guard lock(shared.cache_mutex);
        if (auto hit = shared.cache.get(key)) co_return hit;
    }
    runtime::OneShot<Result<SharedTerrainTiles>> channel;
    bool start = false;
    {
        std::lock_guard lock(shared.jobs_mutex);
        auto& waiters = shared.jobs[key];
        start = waiters.empty();
        waiters.push_back(channel.sender());
    }
    if (start) {
        runtime::spawn([key, renderer = std::move(renderer)]() { return run_terrain_render_job(key, renderer); });
    }
    auto received = co_await channel.receive();
    if (!received) co_return fail(TERRAIN_RENDER_INTERRUPTED);
    co_return std::move(*received);
}

void create_rendered_terrain_statics() { statics(); }

void clear_rendered_terrain_cache() {
    auto& shared = statics();
    std::lock_guard lock(shared.cache_mutex);
    shared.cache.clear();
}

std::size_t free_terrain_render_permits() { return statics().limit.available(); }

}  // namespace ventrel_lib::oaci_data
