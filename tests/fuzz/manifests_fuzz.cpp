// Manifestes de la distribution (cartes, données aéronautiques) et liste du seau des exports
// openAIP : chaque entrée passe par les trois lecteurs.

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "geojson_data/aero_manifest.hpp"
#include "geojson_data/export_listing.hpp"
#include "oaci_data/distribution_manifest.hpp"
#include "oaci_data/manifest_rules.hpp"
#include "oaci_data/paths.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

// Only a prefix for the addresses that check_key builds; nothing is requested from it.
constexpr std::string_view BASE = "https://distribution.test/oaci/v1";

// Keys come straight from the manifest, so a refusal is a normal result and only its message is
// checked.
void check_key(const std::string& key) {
    auto url = oaci_data::distribution_object_url(BASE, key);
    if (!url) require_utf8(url.error(), "message de clé hors UTF-8");
}

void check_chart_manifest(std::string_view text) {
    auto manifest = oaci_data::deserialize_distribution_manifest(text);
    if (!manifest) {
        require_utf8(manifest.error(), "message du manifeste des cartes hors UTF-8");
        return;
    }
    // A refused version does not end the check: the packages and keys below are still tried,
    // whatever version the manifest declares.
    if (auto schema = oaci_data::check_schema_version(*manifest); !schema) {
        require_utf8(schema.error(), "message de version hors UTF-8");
    }
    if (manifest->world) check_key(manifest->world->pmtiles.key);
    for (const auto& [code, package] : manifest->countries) {
        // A refused package still has its keys tried afterwards, so the address builder also sees
        // the keys of packages that failed their rules.
        if (auto checked = oaci_data::check_country_package(*manifest, code, package); !checked) {
            require_utf8(checked.error(), "message de paquet hors UTF-8");
        }
        check_key(package.pmtiles.key);
        for (const auto& artifact : package.terrain) check_key(artifact.key);
    }
    for (const auto& font : manifest->fonts) check_key(font.key);
}

void check_aero_manifest(std::string_view text) {
    auto manifest = geojson_data::deserialize_aero_manifest(text);
    if (!manifest) {
        require_utf8(manifest.error(), "message du manifeste aéronautique hors UTF-8");
        return;
    }
    for (const auto& [country, package] : manifest->countries) {
        for (const auto& file : package.files) {
            // Looking up a listed file by country and key must lead back to its own package. The
            // cycle is compared by address, so an equal cycle from another country or a copy would
            // fail. A key repeated within one package still passes, since its files share that
            // cycle.
            const auto listed = geojson_data::manifest_file(*manifest, country, file.key);
            require(listed.has_value() && listed->cycle == &package.cycle, "fichier listé introuvable", file.key);
        }
    }
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa", at 0 and 2. The searched text
// must not be empty, or the position would never advance and the loop would not end.
std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != text.npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

void check_export_listing(std::string_view text) {
    const auto page = geojson_data::parse_export_listing(text);
    // This is an upper bound and not an equality, so the reader may leave out a block that it
    // cannot use.
    require(page.entries.size() <= occurrences(text, "<Contents>"), "plus d'entrées que de <Contents>");
    for (const auto& entry : page.entries) require(entry.key.size() <= text.size(), "clé plus longue que la page");
    if (page.continuation_token) {
        // The flag is searched as exact bytes, so a continuation token taken from a page where the
        // flag is absent or false stops the run.
        require(text.find("<IsTruncated>true</IsTruncated>") != text.npos, "suite sans IsTruncated vrai");
    }
}

}  // namespace

// Each reader gets the full input and handles its own refusal, so text refused as one format still
// reaches the other two.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ventrel_fuzz::as_text(data, size);
    check_chart_manifest(text);
    check_aero_manifest(text);
    check_export_listing(text);
    return 0;
}
