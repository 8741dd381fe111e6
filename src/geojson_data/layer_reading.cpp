/*
 * Turns a layer key into the JSON text the page displays. The records marked active for that key
 * are resolved to paths, parsed, tagged and merged into one FeatureCollection; with no such
 * record, the answer depends on what the metadata holds and can be an empty text, an empty
 * collection or a file passed on as it is. The command takes what it needs from its context, then
 * hands the file work to the blocking pool. No state is kept between calls, so each request
 * rereads the metadata and the files.
 */
#include "geojson_data/layer_reading.hpp"

#include <iostream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "commands/json_text_reply.hpp"
#include "common/file_io.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::geojson_data {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Both ways of answering, merged and unmerged, read through here, so text with broken encoding is
// refused before it is parsed or sent.
Result<std::string> read_utf8_file(const fs::path& path) {
    auto text = read_file_bytes(path);
    if (!text) return fail("lecture " + path.string() + ": " + text.error());
    if (!is_valid_utf8(*text)) return fail("lecture " + path.string() + ": UTF-8 invalide");
    return text;
}

// Ajoute à `features` les objets du fichier, marqués ; la faute nomme le fichier.
Status append_layer_file(const fs::path& path, const InstalledFileMeta& record, json& features) {
    auto text = read_utf8_file(path);
    if (!text) return text.failure();
    auto parsed = parse_json_text(*text);
    if (!parsed) return fail(record.file + ": JSON invalide: " + parsed.error());
    json& collection = *parsed;
    // For a value that is not an object, end() stands in for the lookup, and the test below stops
    // at its first condition without dereferencing it. A "type" that is not a string compares
    // unequal and is refused as well.
    const auto type = collection.is_object() ? collection.find("type") : collection.end();
    if (!collection.is_object() || type == collection.end() || *type != "FeatureCollection") {
        return fail(record.file + ": GeoJSON FeatureCollection attendu");
    }
    const auto found = collection.find("features");
    if (found == collection.end() || !found->is_array()) return fail(record.file + ": tableau features attendu");

    // Kept as JSON values rather than strings, so a number or an object keeps its form in the tag.
    // When the file does not give one, the features simply lack that tag.
    std::optional<json> airac;
    std::optional<json> attribution;
    if (const auto meta = collection.find("ventrel"); meta != collection.end() && meta->is_object()) {
        if (const auto value = meta->find("airac"); value != meta->end()) airac = *value;
        if (const auto value = meta->find("attribution"); value != meta->end()) attribution = *value;
    }
    const std::string country = country_for_installed(record).value_or("??");
    // Le document lu n'appartient qu'à cet appel : ses objets sont déplacés, pas copiés.
    for (json& feature : *found) {
        if (feature.is_object()) {
            auto properties = feature.find("properties");
            // A feature without properties gets an empty object so that it can carry the tags. A
            // null value, which GeoJSON allows, is left as null and stays untagged.
            if (properties == feature.end()) properties = feature.emplace("properties", json::object()).first;
            // Des propriétés qui ne sont pas un objet passent telles quelles.
            if (properties->is_object()) {
                (*properties)["_ventrelCountry"] = country;
                (*properties)["_ventrelSourceFile"] = record.file;
                if (airac) (*properties)["_ventrelAirac"] = *airac;
                if (attribution) (*properties)["_ventrelAttribution"] = *attribution;
            }
        }
        // Elements that are not objects are moved along too, so the array keeps its length and
        // order.
        features.push_back(std::move(feature));
    }
    return success();
}

// False for a missing path and for one whose attributes cannot be queried, without throwing. It
// does not tell whether the file can be opened; the later read reports that.
bool attributes_readable(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && fs::exists(status);
}

// Refused paths and absent files are skipped without counting as faults. With three records, one
// refused, one broken and one good, the good one is served; with two broken ones, the first
// message is returned; with two absent ones, the result is a collection without features.
Result<std::string> merged_layer(const fs::path& folder, const std::vector<const InstalledFileMeta*>& records) {
    json features = json::array();
    std::optional<std::string> first_fault;
    bool served = false;
    for (const auto* record : records) {
        // Un enregistrement qui ne nomme pas un fichier de calque de son pays ne mène à aucun chemin.
        auto path = installed_layer_path(folder, *record);
        if (!path) {
            std::cerr << "[DATA] fichier de calque refusé: " << path.error() << std::endl;
            continue;
        }
        if (!attributes_readable(*path)) continue;
        // Un fichier fautif d'un pays n'empêche pas de servir ceux des autres.
        json own = json::array();
        // Features go to an array of their own first, so nothing from a file reaches the result
        // until the whole file has been accepted.
        if (auto appended = append_layer_file(*path, *record, own); !appended) {
            std::cerr << "[DATA] fichier de calque laissé de côté: " << appended.error() << std::endl;
            if (!first_fault) first_fault = appended.error();
            continue;
        }
        for (auto& feature : own) features.push_back(std::move(feature));
        // Set even when the file has no features: a valid empty layer counts as served and keeps
        // another file's fault from failing the call.
        served = true;
    }
    if (first_fault && !served) return fail(*first_fault);
    json merged = json::object();
    merged["features"] = std::move(features);
    merged["type"] = "FeatureCollection";
    return to_json_text(merged);
}

}  // namespace

Result<std::string> read_geojson_text(const app_context::DataFolders& folders, std::string_view key) {
    auto metadata = read_synced_metadata(folders);
    if (!metadata) return metadata.failure();
    auto folder = geojson_dir(folders);
    if (!folder) return folder.failure();

    // Points into metadata->files, so that vector must stay alive and unchanged until merged_layer
    // returns.
    std::vector<const InstalledFileMeta*> matching;
    for (const auto& record : metadata->files) {
        if (record.key == key && record.active) matching.push_back(&record);
    }
    if (!matching.empty()) return merged_layer(*folder, matching);

    // Rien d'actif pour la clé : les zones d'activité et itinéraires prennent toujours le fichier livré.
    if (key == "act" || key == "itv") return std::string();
    // Something is installed, but nothing active for this key: the page gets an explicit empty
    // layer, since an empty text would make it show its bundled file.
    if (!metadata->files.empty()) return std::string(EMPTY_FEATURE_COLLECTION);
    // No record at all: the file is looked up under the name its country and layer would give it.
    const std::string country = metadata->country.value_or(DEFAULT_COUNTRY);
    const AeroLayer* layer = aero_layer(key);
    if (!layer) return fail("calque inconnu: " + std::string(key));
    auto path = safe_geojson_file_path(*folder, layer_file_name(country, *layer).file);
    if (!path || !attributes_readable(*path)) {
        return country == DEFAULT_COUNTRY ? std::string() : std::string(EMPTY_FEATURE_COLLECTION);
    }
    // This text goes out as read, without the merge, the tags or the FeatureCollection check.
    return read_utf8_file(*path);
}

runtime::Task<commands::CommandResult> read_geojson_data(commands::CommandContext context) {
    auto folders = context.app.state().get<app_context::DataFolders>();
    if (!folders) co_return fail(json(GEOJSON_DIR_NOT_INITIALISED));
    // Copied into the work together with the shared folders, so the pool thread needs nothing from
    // the command context.
    const std::string key = context.args.text("key");
    // Travail nommé avant l'attente, comme ailleurs : un lambda temporaire dans co_await plante sous GCC 12.
    auto read = [folders, key] { return read_geojson_text(*folders, key); };
    auto text = co_await runtime::run_blocking(std::move(read));
    if (!text) co_return fail(json(std::move(text).error()));
    co_return commands::bytes_reply(*text);
}

}  // namespace ventrel_lib::geojson_data
