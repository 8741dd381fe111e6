#include "oaci_data/terrain_routes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "loopback/capture_parsing.hpp"
#include "loopback/replies.hpp"
#include "oaci_data/country_regions.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/terrain_pmtiles.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

namespace {

using loopback::HttpStatus;
using loopback::plain_text_reply;

constexpr std::uint8_t MAX_ZOOM = 12;
constexpr std::uint8_t MAX_WORLD_ZOOM = 5;
constexpr std::uint8_t MAX_ARCHIVE_ZOOM = 11;
constexpr unsigned HTTP_1_1 = 11;

std::optional<std::string> tile_of(const app_context::DataFolders& folders, const std::string& name, std::uint8_t z,
                                   std::uint32_t x, std::uint32_t y) {
    const auto archive = open_terrain_pmtiles(folders, name);
    if (!archive) return std::nullopt;
    const auto tile = (*archive)->tile(z, x, y);
    if (!tile || !tile->has_value()) return std::nullopt;
    return std::string(**tile);
}

loopback::Response png_reply(std::string bytes) {
    loopback::Response response{HttpStatus::ok, HTTP_1_1, std::move(bytes)};
    response.set(loopback::bhttp::field::content_type, "image/png");
    response.set(loopback::bhttp::field::cache_control, "public, max-age=31536000, immutable");
    response.set(loopback::bhttp::field::access_control_allow_origin, "*");
    return response;
}

// Ligne avant « .png » : chiffres décimaux, un « + » de tête permis.
std::optional<std::uint32_t> parse_row(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const auto row = loopback::parse_u32_capture(text);
    if (!row) return std::nullopt;
    return *row;
}

}  // namespace

std::optional<std::string> precomputed_terrain_tile(const app_context::DataFolders& folders, TerrainKind kind,
                                                    std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    if (z <= MAX_WORLD_ZOOM) {
        return tile_of(folders, kind == TerrainKind::Terrarium ? WORLD_TERRARIUM_ARCHIVE : WORLD_HYPSOMETRIC_ARCHIVE, z,
                       x, y);
    }
    if (z > MAX_ARCHIVE_ZOOM) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> candidates;
    for (const auto& [code, install] : read_metadata(folders).countries) {
        const auto& file = kind == TerrainKind::Terrarium ? install.terrain_terrarium : install.terrain_hypsometric;
        if (!file.empty()) candidates.emplace_back(code, file);
    }
    if (candidates.empty()) return std::nullopt;
    const GeoBox box = tile_box(z, x, y);
    const RegionOrder order = compare_by_region(RegionPoint((box.west + box.east) / 2, (box.south + box.north) / 2));
    std::sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) { return order(a.first, b.first); });
    for (const auto& [code, file] : candidates) {
        if (auto tile = tile_of(folders, file, z, x, y)) return tile;
    }
    return std::nullopt;
}

runtime::Task<loopback::Response> serve_dem_tile(const loopback::RouteRequest& request,
                                                 const app_context::DataFolders& folders, TerrainKind kind,
                                                 const TerrainRenderer& renderer) {
    const auto zoom = loopback::parse_u32_capture(request.captures.at(0));
    if (!zoom) co_return plain_text_reply(HttpStatus::bad_request, zoom.error());
    const auto column = loopback::parse_u32_capture(request.captures.at(1));
    if (!column) co_return plain_text_reply(HttpStatus::bad_request, column.error());
    const std::string_view last = request.captures.at(2);
    if (last.size() <= 3 || !last.ends_with(".png")) {
        co_return plain_text_reply(HttpStatus::bad_request, "extension .png requise");
    }
    const auto row = parse_row(last.substr(0, last.size() - 4));
    if (!row) co_return plain_text_reply(HttpStatus::bad_request, "y invalide");
    if (*zoom > MAX_ZOOM || (std::uint64_t{*column} >> *zoom) != 0 || (std::uint64_t{*row} >> *zoom) != 0) {
        co_return plain_text_reply(HttpStatus::bad_request, "coordonnées XYZ invalides");
    }
    const auto z = static_cast<std::uint8_t>(*zoom);
    const std::uint32_t x = *column;
    const std::uint32_t y = *row;
    auto lookup = [folders, kind, z, x, y]() -> Result<std::optional<std::string>> {
        return precomputed_terrain_tile(folders, kind, z, x, y);
    };
    auto stored = co_await runtime::run_blocking(std::move(lookup));
    if (stored && stored->has_value()) co_return png_reply(std::move(**stored));
    if (z <= MAX_WORLD_ZOOM) co_return plain_text_reply(HttpStatus::service_unavailable, "relief mondial précalculé indisponible");
    auto rendered = co_await rendered_terrain_tile(renderer, z, x, y);
    if (!rendered) co_return plain_text_reply(HttpStatus::internal_server_error, rendered.error());
    co_return png_reply(kind == TerrainKind::Terrarium ? (*rendered)->terrarium : (*rendered)->hypsometric);
}

namespace {

loopback::Handler dem_handler(const app_context::DataFolders& folders, TerrainKind kind) {
    struct Shared {
        app_context::DataFolders folders;
        TerrainRenderer renderer;
    };
    auto shared = std::make_shared<Shared>(Shared{folders, {}});
    shared->renderer = [folders](std::uint8_t z, std::uint32_t x, std::uint32_t y) {
        return render_terrain_pngs(folders, z, x, y);
    };
    return [shared, kind](const loopback::RouteRequest& request) {
        return serve_dem_tile(request, shared->folders, kind, shared->renderer);
    };
}

}  // namespace

loopback::Handler dem_terrarium_handler(const app_context::DataFolders& folders) {
    return dem_handler(folders, TerrainKind::Terrarium);
}

loopback::Handler dem_hypsometric_handler(const app_context::DataFolders& folders) {
    return dem_handler(folders, TerrainKind::Hypsometric);
}

}  // namespace ventrel_lib::oaci_data
