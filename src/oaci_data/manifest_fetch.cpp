/*
 * Downloads the distribution manifest and sorts the result into three outcomes: a parsed manifest,
 * none published, or a failure with its message. packages_by_code then gives a manifest's packages
 * a single spelling of each country code, so lookups do not depend on the case used in it.
 */
#include "oaci_data/manifest_fetch.hpp"

#include <algorithm>
#include <vector>

#include "common/ascii_case.hpp"
#include "http/status_text.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "oaci_data/manifest_rules.hpp"
#include "oaci_data/paths.hpp"

namespace ventrel_lib::oaci_data {

// The map points into the manifest, which must outlive it and keep its countries unchanged.
std::map<std::string, const DistributedCountry*> packages_by_code(const OaciDistributionManifest& manifest) {
    // Ordre des clés fixé d'abord : la table de hachage n'en a pas.
    std::vector<const std::string*> keys;
    for (const auto& entry : manifest.countries) keys.push_back(&entry.first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::map<std::string, const DistributedCountry*> packages;
    for (const std::string* key : keys) {
        const std::string code = ascii_upper(*key);
        const DistributedCountry* package = &manifest.countries.at(*key);
        // With keys "Fr" and "fr", "Fr" sorts first and keeps the code "FR", because try_emplace
        // leaves an existing entry alone. A key "FR" would take the place by assignment.
        if (*key == code) {
            packages[code] = package;
        } else {
            packages.try_emplace(code, package);
        }
    }
    return packages;
}

runtime::Task<ManifestFetchOutcome> fetch_manifest(const http::HttpClient& client, std::string base_url) {
    auto url = distribution_object_url(base_url, MANIFEST_KEY);
    if (!url) co_return ManifestFailed{url.error()};
    http::HttpRequest request;
    request.url = *url;
    // Asks caches on the way to revalidate, so a newly published manifest is not hidden by a
    // stored copy.
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.max_body_bytes = MAX_MANIFEST_BYTES;
    auto response = co_await client.send(std::move(request));
    if (!response) {
        // Un corps trop gros se lit comme une lecture manquée ; le reste, comme un envoi manqué.
        const bool reading = response.error().kind == http::TransportFailure::Read;
        co_return ManifestFailed{(reading ? "lecture manifest OACI: " : "manifest OACI: ") +
                                 response.error().description};
    }
    // Must precede the success test, which would report a 404 as a failure.
    if (response->status == 404) co_return ManifestAbsent{};
    if (!response->is_success()) co_return ManifestFailed{"manifest OACI: " + http::http_status_text(response->status)};
    auto manifest = deserialize_distribution_manifest(response->body);
    if (!manifest) co_return ManifestFailed{"manifest OACI invalide: " + manifest.error()};
    // A manifest handed back has a supported schema version, but its world and packages are not
    // yet checked.
    if (auto version = check_schema_version(*manifest); !version) co_return ManifestFailed{version.error()};
    co_return std::move(manifest).value();
}

}  // namespace ventrel_lib::oaci_data
