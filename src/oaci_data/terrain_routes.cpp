/*
 * Answers the two loopback routes that serve relief tiles as PNG, from installed archives first
 * and otherwise from a renderer. A request is checked, then looked up in what the caches hold;
 * only when they cannot settle the answer does it go to the blocking group, which may read
 * metadata and open archives. Levels 0 to 5 use the world archive alone, 6 to 11 the country
 * archives then the renderer, 12 the renderer. The cached and blocking lookups must try archives
 * in the same order, or a tile could change with the state of the caches.
 */
#include "oaci_data/terrain_routes.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "loopback/capture_parsing.hpp"
#include "loopback/replies.hpp"
#include "oaci_data/country_regions.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/terrain_caches.hpp"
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

using Candidates = std::vector<std::pair<std::string, std::string>>;

// Pays qui ont une archive de chaque sorte, lus des métadonnées une fois par génération des
// caches : une installation ou un retrait les vide.
struct CandidatesByKind {
    // Pairs of country code, which sets the order, and archive file name.
    Candidates terrarium;
    Candidates hypsometric;
    const Candidates& of(TerrainKind kind) const { return kind == TerrainKind::Terrarium ? terrarium : hypsometric; }
};

PerTerrainGeneration<CandidatesByKind>& known_candidates() {
    // Kept behind a pointer that is not deleted, so threads still running at process exit can use
    // it.
    static auto* known = new PerTerrainGeneration<CandidatesByKind>();
    return *known;
}

std::optional<Candidates> cached_candidates(TerrainKind kind) {
    auto known = known_candidates().cached();
    if (!known) return std::nullopt;
    return known->of(kind);
}

Candidates read_candidates(const app_context::DataFolders& folders, TerrainKind kind) {
    return known_candidates()
        .refresh([&] {
            // One pass over the metadata fills both lists, so a request for one kind prepares the
            // other too.
            CandidatesByKind read;
            for (const auto& [code, install] : read_metadata(folders).countries) {
                // An empty name means the country has no archive of that kind; it must not become
                // a candidate.
                if (!install.terrain_terrarium.empty()) read.terrarium.emplace_back(code, install.terrain_terrarium);
                if (!install.terrain_hypsometric.empty()) read.hypsometric.emplace_back(code, install.terrain_hypsometric);
            }
            return read;
        })
        .of(kind);
}

// La région qui contient le centre de la tuile d'abord, puis l'ordre des codes.
void sort_candidates(Candidates& candidates, std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    if (candidates.size() < 2) return;
    // The midpoint is taken in degrees: a box from 0 to 5.625 degrees east gives longitude 2.8125.
    const GeoBox box = tile_box(z, x, y);
    const RegionOrder order = compare_by_region(RegionPoint((box.west + box.east) / 2, (box.south + box.north) / 2));
    std::sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) { return order(a.first, b.first); });
}

std::optional<StoredTerrainTile> stored_tile(const PmtilesArchive& archive,
                                             const Result<std::optional<PmtilesTileRange>>& range) {
    if (!range || !range->has_value()) return std::nullopt;
    // With a backing file only the offset and length are passed on; otherwise the bytes are copied
    // into a string the reply owns.
    if (archive.file()) return StoredTerrainTile(loopback::FileSlice{archive.file(), (*range)->offset, (*range)->length});
    return StoredTerrainTile(std::string(archive.bytes_at(**range)));
}

std::optional<StoredTerrainTile> stored_tile(const PmtilesArchive& archive, std::uint8_t z, std::uint32_t x,
                                             std::uint32_t y) {
    return stored_tile(archive, archive.tile_range(z, x, y));
}

// Sans rien décompresser : rien quand une feuille manque au cache.
std::optional<std::optional<StoredTerrainTile>> cached_stored_tile(const PmtilesArchive& archive, std::uint8_t z,
                                                                   std::uint32_t x, std::uint32_t y) {
    // The answer has two levels: an empty outer value means not known without decoding, a set one
    // holding nothing means this archive has no tile to give.
    const auto range = archive.cached_tile_range(z, x, y);
    if (!range) return std::nullopt;
    return stored_tile(archive, *range);
}

std::optional<StoredTerrainTile> tile_of(const app_context::DataFolders& folders, const std::string& name,
                                         std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    const auto archive = open_terrain_pmtiles(folders, name);
    // An archive that cannot be opened counts as having no tile, so one bad country file does not
    // stop the search in the others.
    if (!archive) return std::nullopt;
    return stored_tile(**archive, z, x, y);
}

const char* world_archive(TerrainKind kind) {
    return kind == TerrainKind::Terrarium ? WORLD_TERRARIUM_ARCHIVE : WORLD_HYPSOMETRIC_ARCHIVE;
}

loopback::Response png_reply(StoredTerrainTile bytes) {
    loopback::Response response{HttpStatus::ok, HTTP_1_1, std::move(bytes)};
    response.set(loopback::bhttp::field::content_type, "image/png");
    // 31536000 seconds are 365 days, and immutable tells the browser not to revalidate: changed
    // tiles reach a page only under another URL.
    response.set(loopback::bhttp::field::cache_control, "public, max-age=31536000, immutable");
    response.set(loopback::bhttp::field::access_control_allow_origin, "*");
    return response;
}

// Ligne avant « .png » : chiffres décimaux, un « + » de tête permis.
std::optional<std::uint32_t> parse_row(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // A lone “+” is empty by now and is refused.
    if (text.empty()) return std::nullopt;
    const auto row = loopback::parse_u32_capture(text);
    if (!row) return std::nullopt;
    return *row;
}

}  // namespace

std::optional<StoredTerrainTile> precomputed_terrain_tile(const app_context::DataFolders& folders, TerrainKind kind,
                                                          std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    if (z <= MAX_WORLD_ZOOM) return tile_of(folders, world_archive(kind), z, x, y);
    if (z > MAX_ARCHIVE_ZOOM) return std::nullopt;
    auto candidates = cached_candidates(kind);
    if (!candidates) candidates = read_candidates(folders, kind);
    sort_candidates(*candidates, z, x, y);
    for (const auto& [code, file] : *candidates) {
        if (auto tile = tile_of(folders, file, z, x, y)) return tile;
    }
    return std::nullopt;
}

std::optional<std::optional<StoredTerrainTile>> opened_terrain_tile(TerrainKind kind, std::uint8_t z, std::uint32_t x,
                                                                    std::uint32_t y) {
    if (z <= MAX_WORLD_ZOOM) {
        const auto archive = cached_terrain_pmtiles(world_archive(kind));
        if (!archive) return std::nullopt;
        return cached_stored_tile(*archive, z, x, y);
    }
    // This is a known absence, not an unknown: the outer value is set, so the caller skips the
    // blocking lookup.
    if (z > MAX_ARCHIVE_ZOOM) return std::optional<StoredTerrainTile>();
    auto candidates = cached_candidates(kind);
    if (!candidates) return std::nullopt;
    sort_candidates(*candidates, z, x, y);
    // The loop may not skip an archive it cannot judge yet: a later country that is already open
    // could answer in place of an earlier one that also has the tile.
    for (const auto& [code, file] : *candidates) {
        const auto archive = cached_terrain_pmtiles(file);
        // Archive pas encore ouverte (ou en échec, réessayé) : l'appel bloquant l'ouvrira.
        if (!archive) return std::nullopt;
        // Feuille pas encore décodée : l'appel bloquant la décompressera.
        auto tile = cached_stored_tile(*archive, z, x, y);
        if (!tile) return std::nullopt;
        if (*tile) return tile;
    }
    // Each candidate was consulted and none has the tile, which is a final answer, as it is for an
    // empty list.
    return std::optional<StoredTerrainTile>();
}

namespace {

// Archives déjà ouvertes : la tuile est cherchée sans passer par le groupe bloquant.
runtime::Task<std::optional<StoredTerrainTile>> stored_terrain_tile(const app_context::DataFolders& folders,
                                                                    TerrainKind kind, std::uint8_t z, std::uint32_t x,
                                                                    std::uint32_t y) {
    // Only the outer value is tested: a set one holding nothing also ends here, and the caller
    // moves on to rendering or to an error.
    if (auto opened = opened_terrain_tile(kind, z, x, y)) co_return std::move(*opened);
    // Captured by value, since the work runs outside this coroutine.
    auto lookup = [folders, kind, z, x, y]() -> Result<std::optional<StoredTerrainTile>> {
        return precomputed_terrain_tile(folders, kind, z, x, y);
    };
    auto looked_up = co_await runtime::run_blocking(std::move(lookup));
    // A failed blocking run is treated as no stored tile.
    if (!looked_up) co_return std::nullopt;
    co_return std::move(*looked_up);
}

}  // namespace

// The parameters are references held across suspensions, so the caller must keep the request,
// folders and renderer alive until the task ends.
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
    // The zoom test comes first so that the shifts stay at 12 bits or fewer. A coordinate must be
    // below 2^z: at level 6, 63 >> 6 is 0 and passes, 64 >> 6 is 1 and is refused.
    if (*zoom > MAX_ZOOM || (std::uint64_t{*column} >> *zoom) != 0 || (std::uint64_t{*row} >> *zoom) != 0) {
        co_return plain_text_reply(HttpStatus::bad_request, "coordonnées XYZ invalides");
    }
    const auto z = static_cast<std::uint8_t>(*zoom);
    const std::uint32_t x = *column;
    const std::uint32_t y = *row;
    auto stored = co_await stored_terrain_tile(folders, kind, z, x, y);
    if (stored) co_return png_reply(std::move(*stored));
    // World levels are not rendered on demand: without the archive tile the reply is 503.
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
    // Copies of the handler share this one object, whose folders and renderer the running tasks
    // refer to; a handler must therefore outlive its tasks.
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
