/*
 * Turns the bytes of the distribution manifest into plain structs. The text is first parsed into a
 * JSON tree, then each kind of object has a reader that pairs its keys with the members they fill
 * and says which keys are required. Readers nest: the top level passes the world, countries and
 * fonts to theirs, and the first two pass archives on to read_artifact. Each fills a local value
 * and returns it only once the whole record was read, so a failure travels up and no partial
 * manifest comes out.
 */
#include "oaci_data/distribution_manifest.hpp"

#include <algorithm>

#include "common/json_record.hpp"

namespace ventrel_lib::oaci_data {

namespace {

Result<DistributedArtifact> read_artifact(const JsonTree& node, const std::string& where) {
    DistributedArtifact artifact;
    auto read = read_record(node, where,
                            {
                                required_field("file", text_into(artifact.file)),
                                required_field("key", text_into(artifact.key)),
                                required_field("size", unsigned_into(artifact.size)),
                                required_field("sha256", text_into(artifact.sha256)),
                            });
    if (!read) return read.failure();
    return artifact;
}

// Both archives may be absent or null, so an empty object is a valid value with neither one set.
Result<DistributedTerrainRasters> read_terrain_rasters(const JsonTree& node, const std::string& where) {
    DistributedTerrainRasters rasters;
    auto read = read_record(node, where,
                            {
                                optional_field("terrarium", nullable_into(rasters.terrarium, &read_artifact)),
                                optional_field("hypsometric", nullable_into(rasters.hypsometric, &read_artifact)),
                            });
    if (!read) return read.failure();
    return rasters;
}

// The returned reader holds a reference to `out`, so it must run while that array is alive;
// read_world uses it inside its read_record call, with `world` still in scope.
ValueReader bounds_into(std::array<double, 4>& out) {
    return [&out](const JsonTree& node, const std::string& where) -> Status {
        // Read into a vector first, because a fixed array could not reveal a wrong count: three
        // numbers give "invalid length 3" and leave `out` untouched.
        std::vector<double> values;
        if (auto read = list_into(values, &read_number)(node, where); !read) return read;
        if (values.size() != out.size()) {
            return value_fault("invalid length " + std::to_string(values.size()) + ", expected an array of 4 numbers",
                               where);
        }
        // The size check above keeps this copy within the four slots of `out`.
        std::copy(values.begin(), values.end(), out.begin());
        return success();
    };
}

// Unlike a country, the world must carry terrainRasters, even if that object is empty.
Result<DistributedWorld> read_world(const JsonTree& node, const std::string& where) {
    DistributedWorld world;
    auto read =
        read_record(node, where,
                    {
                        required_field("version", text_into(world.version)),
                        required_field("sourceBuild", text_into(world.source_build)),
                        required_field("minZoom", unsigned_into(world.min_zoom)),
                        required_field("maxZoom", unsigned_into(world.max_zoom)),
                        required_field("bounds", bounds_into(world.bounds)),
                        required_field("pmtiles", value_into(world.pmtiles, &read_artifact)),
                        required_field("terrainRasters", value_into(world.terrain_rasters, &read_terrain_rasters)),
                    });
    if (!read) return read.failure();
    return world;
}

// Omitted optional keys keep the struct's defaults, empty lists and no rasters, so version,
// pmtiles, peak and railway are enough for a country.
Result<DistributedCountry> read_country(const JsonTree& node, const std::string& where) {
    DistributedCountry country;
    auto read =
        read_record(node, where,
                    {
                        required_field("version", text_into(country.version)),
                        required_field("pmtiles", value_into(country.pmtiles, &read_artifact)),
                        optional_field("terrain", list_into(country.terrain, &read_artifact)),
                        optional_field("terrainRasters", value_into(country.terrain_rasters, &read_terrain_rasters)),
                        optional_field("agglomerations", list_into(country.agglomerations, &read_artifact)),
                        required_field("peak", value_into(country.peak, &read_artifact)),
                        required_field("railway", value_into(country.railway, &read_artifact)),
                    });
    if (!read) return read.failure();
    return country;
}

// A font is named by its font and range instead of a file, so read_artifact, which requires
// "file", cannot read it.
Result<DistributedFont> read_font(const JsonTree& node, const std::string& where) {
    DistributedFont font;
    auto read = read_record(node, where,
                            {
                                required_field("font", text_into(font.font)),
                                required_field("range", text_into(font.range)),
                                required_field("key", text_into(font.key)),
                                required_field("size", unsigned_into(font.size)),
                                required_field("sha256", text_into(font.sha256)),
                            });
    if (!read) return read.failure();
    return font;
}

}  // namespace

// Only schemaVersion is required: {"schemaVersion": 1} gives a manifest with no world, countries
// or fonts. The number is stored as read and does not change which keys are expected.
Result<OaciDistributionManifest> deserialize_distribution_manifest(std::string_view bytes) {
    auto tree = parse_json_tree(bytes);
    if (!tree) return tree.failure();
    OaciDistributionManifest manifest;
    auto read = read_record(*tree, "",
                            {
                                required_field("schemaVersion", unsigned_into(manifest.schema_version)),
                                optional_field("world", nullable_into(manifest.world, &read_world)),
                                optional_field("countries", map_into(manifest.countries, &read_country)),
                                optional_field("fonts", list_into(manifest.fonts, &read_font)),
                            });
    if (!read) return read.failure();
    return manifest;
}

}  // namespace ventrel_lib::oaci_data
