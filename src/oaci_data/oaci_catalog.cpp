/*
 * Turns the distribution manifest into the JSON catalogue that the page reads. The command reads
 * its optional argument, finds the shared service and asks for the catalogue, which comes from the
 * service's cache or from a new fetch. A fetch outcome of either kind, manifest or failure,
 * becomes an object with the same five keys, so the page tells them apart by "available" and
 * "message". Sizes are sums of the manifest's declared file sizes; no file is opened here.
 */
#include "oaci_data/oaci_catalog.hpp"

#include "commands/json_text_reply.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "oaci_data/paths.hpp"

namespace ventrel_lib::oaci_data {

namespace {

std::uint64_t relief_size(const DistributedTerrainRasters& rasters) {
    std::uint64_t size = 0;
    // Both rasters are optional and an absent one counts as zero, so a package without relief
    // still gets a valid total.
    if (rasters.terrarium) size += rasters.terrarium->size;
    if (rasters.hypsometric) size += rasters.hypsometric->size;
    return size;
}

// For example, pmtiles 50, peaks 2, railways 3, two terrain files of 10 and no agglomerations or
// rasters give 75.
std::uint64_t package_size(const DistributedCountry& package) {
    std::uint64_t size = package.pmtiles.size + package.peak.size + package.railway.size;
    for (const auto& raster : package.terrain) size += raster.size;
    for (const auto& file : package.agglomerations) size += file.size;
    return size + relief_size(package.terrain_rasters);
}

nlohmann::ordered_json unavailable(std::string message, const std::string& source_url) {
    return {{"available", false},
            {"countries", nlohmann::ordered_json::array()},
            {"sharedSize", 0},
            {"message", std::move(message)},
            {"sourceUrl", source_url}};
}

}  // namespace

nlohmann::ordered_json catalog_from_outcome(const ManifestFetchOutcome& outcome, const std::string& source_url) {
    if (std::holds_alternative<ManifestAbsent>(outcome)) {
        return unavailable("catalogue absent du bucket (HTTP 404)", source_url);
    }
    if (const auto* failed = std::get_if<ManifestFailed>(&outcome)) return unavailable(failed->message, source_url);
    // std::get throws on any other alternative, so the absent and failed cases must have returned
    // before this point.
    const auto& manifest = std::get<OaciDistributionManifest>(outcome);
    auto countries = nlohmann::ordered_json::array();
    for (const auto& [code, package] : packages_by_code(manifest)) {
        countries.push_back({{"country", code},
                             {"version", package->version},
                             {"marker", std::string(DISTRIBUTION_MARKER_PREFIX) + package->version},
                             {"downloadSize", package_size(*package)}});
    }
    // Counted apart from the countries, because adding it to each downloadSize would count the
    // common files once per country.
    std::uint64_t shared = 0;
    if (manifest.world) shared += manifest.world->pmtiles.size + relief_size(manifest.world->terrain_rasters);
    for (const auto& font : manifest.fonts) shared += font.size;
    return {{"available", true},
            {"countries", std::move(countries)},
            {"sharedSize", shared},
            {"message", nullptr},
            {"sourceUrl", source_url}};
}

runtime::Task<Result<nlohmann::ordered_json>> oaci_catalog(DistributionService& service, bool refresh) {
    // Held until the coroutine ends, fetch included: a concurrent caller waits here, then finds
    // the entry just stored instead of fetching again, unless it asked for a refresh.
    auto cache = co_await service.catalog_cache.lock();
    // The comparison is strict, so an entry whose age equals the limit is fetched again.
    if (!refresh && cache->has_value() && service.now() - (*cache)->stored_at < CATALOG_CACHE_TTL) {
        co_return (*cache)->catalog;
    }
    auto url = distribution_object_url(service.base_url, MANIFEST_KEY);
    // Returns before the cache is written, so an earlier entry survives an invalid address.
    if (!url) co_return url.failure();
    const auto outcome = co_await fetch_manifest(service.client(), service.base_url);
    auto catalog = catalog_from_outcome(outcome, *url);
    *cache = CachedCatalog{catalog, service.now()};
    co_return catalog;
}

runtime::Task<commands::CommandResult> get_oaci_catalog(commands::CommandContext context) {
    const bool refresh = context.args.optional_boolean("refresh").value_or(false);
    auto service = distribution_service(context.app);
    auto catalog = co_await oaci_catalog(*service, refresh);
    if (!catalog) co_return fail_with(nlohmann::json(catalog.error()));
    co_return commands::json_text_reply(catalog->dump());
}

}  // namespace ventrel_lib::oaci_data
