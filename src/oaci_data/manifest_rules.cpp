/*
 * Decides whether a parsed manifest, and one country package in it, meet the conditions for an
 * install. check_schema_version looks at the format number alone. check_country_package looks at
 * the world background first, then at the package, and relies on that number to know whether
 * relief archives are mandatory. Neither changes the manifest or reads the disk.
 */
#include "oaci_data/manifest_rules.hpp"

#include <array>
#include <optional>
#include <string>

#include "common/white_space.hpp"
#include "oaci_data/data_root.hpp"

namespace ventrel_lib::oaci_data {

namespace {

constexpr std::uint32_t MIN_SCHEMA_VERSION = 1;
constexpr std::uint32_t MAX_SCHEMA_VERSION = 3;
// À partir de cette version, un paquet de pays doit porter ses archives de relief précalculé.
constexpr std::uint32_t RELIEF_REQUIRED_FROM_SCHEMA = 2;
constexpr std::uint8_t WORLD_MIN_ZOOM = 0;
constexpr std::uint8_t WORLD_MAX_ZOOM = 5;
constexpr std::array<double, 4> WORLD_BOUNDS = {-180.0, -85.05112878, 180.0, 85.05112878};
constexpr std::size_t AGGLOMERATION_FILE_COUNT = 2;

bool names_file(const std::optional<DistributedArtifact>& artifact, std::string_view file) {
    return artifact.has_value() && artifact->file == file;
}

bool is_expected_world(const DistributedWorld& world) {
    // The bounds are compared as exact doubles with no tolerance, so 85.0511 in place of
    // 85.05112878 is refused.
    return !is_blank_text(world.version) && !is_blank_text(world.source_build) && world.min_zoom == WORLD_MIN_ZOOM &&
           world.max_zoom == WORLD_MAX_ZOOM && world.bounds == WORLD_BOUNDS &&
           world.pmtiles.file == WORLD_ARCHIVE &&
           names_file(world.terrain_rasters.terrarium, WORLD_TERRARIUM_ARCHIVE) &&
           names_file(world.terrain_rasters.hypsometric, WORLD_HYPSOMETRIC_ARCHIVE);
}

}  // namespace

Status check_schema_version(const OaciDistributionManifest& manifest) {
    // Both ends are included: 1, 2 and 3 pass, while 0 and 4 fail.
    if (manifest.schema_version < MIN_SCHEMA_VERSION || manifest.schema_version > MAX_SCHEMA_VERSION) {
        return fail("version de manifest OACI non prise en charge: " + std::to_string(manifest.schema_version));
    }
    return success();
}

Status check_country_package(const OaciDistributionManifest& manifest, std::string_view code,
                             const DistributedCountry& package) {
    // The world comes first, so a manifest without a valid one blocks every country, however sound
    // its package.
    if (!manifest.world) return fail("fond mondial absent du manifeste R2; republiez un pays avec l'atelier à jour");
    if (!is_expected_world(*manifest.world)) {
        return fail("caractéristiques du fond mondial R2 invalides (monde, zooms 0 à 5 requis)");
    }
    const std::string package_name = "paquet " + std::string(code);
    if (is_blank_text(package.version)) return fail(package_name + ": version absente");
    // The count must be exact; one file or three are refused alike.
    if (package.agglomerations.size() != AGGLOMERATION_FILE_COUNT) {
        return fail(package_name + ": deux fichiers d'agglomérations sont requis");
    }
    const bool has_terrarium = package.terrain_rasters.terrarium.has_value();
    const bool has_hypsometric = package.terrain_rasters.hypsometric.has_value();
    // One archive without the other fails under any schema version. Past this test, has_terrarium
    // speaks for both.
    if (has_terrarium != has_hypsometric) {
        return fail(package_name + ": les deux archives de relief précalculé sont requises ensemble");
    }
    // A package with neither archive passes under schema 1 and fails under 2 or 3; one with both
    // passes under all three.
    if (!has_terrarium && manifest.schema_version >= RELIEF_REQUIRED_FROM_SCHEMA) {
        return fail(package_name + ": archives de relief précalculé absentes");
    }
    return success();
}

}  // namespace ventrel_lib::oaci_data
