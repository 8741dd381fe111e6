/*
 * Converts the record of installed countries between its JSON file and OaciMetadata. Reading goes
 * from bytes through a UTF-8 check and a JSON tree to the structures; writing builds an ordered
 * document, dumps it and replaces the file. The two directions name their fields separately, so a
 * field added to one must be added to the other or it is lost on the next rewrite.
 */
#include "oaci_data/installed_metadata.hpp"

#include <nlohmann/json.hpp>

#include "common/file_io.hpp"
#include "common/json_record.hpp"
#include "common/utf8.hpp"
#include "oaci_data/data_root.hpp"

namespace ventrel_lib::oaci_data {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr int METADATA_INDENT = 2;

Result<CountryInstall> read_country_install(const JsonTree& node, const std::string& where) {
    CountryInstall install;
    // The field list binds to members of the local install, which read_record fills in place; a
    // failed read discards the whole entry.
    auto read =
        read_record(node, where,
                    {
                        required_field("pmtiles", text_into(install.pmtiles)),
                        optional_field("sourceBuild", text_into(install.source_build)),
                        required_field("terrainFiles", list_into(install.terrain_files, &read_text)),
                        optional_field("terrainTerrarium", text_into(install.terrain_terrarium)),
                        optional_field("terrainHypsometric", text_into(install.terrain_hypsometric)),
                        required_field("agglomerationFiles", list_into(install.agglomeration_files, &read_text)),
                        optional_field("peakFile", text_into(install.peak_file)),
                        optional_field("railwayFile", text_into(install.railway_file)),
                    });
    if (!read) return read.failure();
    return install;
}

ordered_json country_install_json(const CountryInstall& install) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of keys
    // in the file. Empty texts are written too.
    ordered_json entry = ordered_json::object();
    entry["pmtiles"] = install.pmtiles;
    entry["sourceBuild"] = install.source_build;
    entry["terrainFiles"] = install.terrain_files;
    entry["terrainTerrarium"] = install.terrain_terrarium;
    entry["terrainHypsometric"] = install.terrain_hypsometric;
    entry["agglomerationFiles"] = install.agglomeration_files;
    entry["peakFile"] = install.peak_file;
    entry["railwayFile"] = install.railway_file;
    return entry;
}


}  // namespace

Result<OaciMetadata> parse_oaci_metadata(std::string_view text) {
    auto tree = parse_json_tree(text);
    if (!tree) return tree.failure();
    OaciMetadata metadata;
    auto read = read_record(*tree, "",
                            {
                                required_field("countries", map_into(metadata.countries, &read_country_install)),
                                optional_field("worldBuild", text_into(metadata.world_build)),
                            });
    if (!read) return read.failure();
    return metadata;
}

Result<std::string> oaci_metadata_text(const OaciMetadata& metadata) {
    ordered_json countries = ordered_json::object();
    // The source is a hash table, so the order of countries in the text is unspecified; equal
    // metadata may give different texts, and comparisons belong on OaciMetadata.
    for (const auto& [code, install] : metadata.countries) countries[code] = country_install_json(install);
    ordered_json document = ordered_json::object();
    document["countries"] = std::move(countries);
    document["worldBuild"] = metadata.world_build;
    try {
        // The false argument leaves non-ASCII characters unescaped. The strict handler throws on
        // invalid UTF-8, which the catch below turns into a failure.
        return document.dump(METADATA_INDENT, ' ', false, ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

OaciMetadata read_metadata(const app_context::DataFolders& folders) {
    auto root = data_root(folders);
    if (!root) return {};
    auto text = read_file_bytes(*root / METADATA_FILE_NAME);
    // Bytes that are not valid UTF-8 count as no record at all, and the parser is not run on them.
    if (!text || !is_valid_utf8(*text)) return {};
    // A caller cannot tell a damaged file from an empty installation, since the parse error is
    // dropped here.
    return parse_oaci_metadata(*text).value_or({});
}

Status write_metadata(const app_context::DataFolders& folders, const OaciMetadata& metadata) {
    // The text is built before the disk is touched, so metadata that cannot be serialised leaves
    // the current file as it was.
    auto text = oaci_metadata_text(metadata);
    if (!text) return text.failure();
    auto root = data_root(folders);
    if (!root) return root.failure();
    return replace_file_contents(*root / METADATA_FILE_NAME, *text, "écriture metadata OACI");
}

}  // namespace ventrel_lib::oaci_data
