/*
 * Keeps the record of installed layer files in step with the folder that holds them. read_metadata
 * turns the JSON document into records, and write_metadata renders them back and replaces the
 * file. read_synced_metadata joins the two: under the metadata lock it reads the records, lists
 * the folder, drops records whose file is gone, builds records for layer files that have none, and
 * rewrites the document if something changed. The folder decides which files exist, while the
 * document supplies what the folder cannot tell, such as the source or the digest.
 */
#include "geojson_data/installed_metadata.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "airac/airac_cycle.hpp"
#include "common/directories.hpp"
#include "common/file_io.hpp"
#include "common/json_record.hpp"
#include "common/time_text.hpp"
#include "common/utf8.hpp"
#include "geojson_data/aero_layers.hpp"

namespace ventrel_lib::geojson_data {

namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

constexpr int METADATA_INDENT = 2;

// Fails as a whole if one field cannot be read; records_into turns that failure into a skipped
// record. The where text is the position quoted in the fault message.
Result<InstalledFileMeta> read_file_meta(const JsonTree& node, const std::string& where) {
    InstalledFileMeta record;
    auto read = read_record(node, where,
                            {
                                required_field("key", text_into(record.key)),
                                optional_field("country", nullable_into(record.country, &read_text)),
                                required_field("file", text_into(record.file)),
                                required_field("downloadedAt", text_into(record.downloaded_at)),
                                optional_field("airacCycle", nullable_into(record.airac_cycle, &read_text)),
                                optional_field("size", nullable_into(record.size, &read_unsigned64)),
                                optional_field("active", value_into(record.active, &read_boolean)),
                                optional_field("source", nullable_into(record.source, &read_text)),
                                optional_field("sha256", nullable_into(record.sha256, &read_text)),
                            });
    if (!read) return read.failure();
    return record;
}

// Chaque enregistrement est lu pour lui-même : un seul illisible ne fait pas perdre les autres.
ValueReader records_into(std::vector<InstalledFileMeta>& out, std::vector<std::string>& skipped) {
    // The reader keeps references to both vectors, so they must outlive it.
    // parse_installed_metadata meets this by building and running the reader while its own result
    // object is alive.
    return [&out, &skipped](const JsonTree& node, const std::string& where) -> Status {
        // A value that is not an array is a fault for the whole document, unlike a bad element,
        // which costs just that element.
        if (!node.value.is_array()) return type_fault(node, "an array", where);
        out.clear();
        for (std::size_t i = 0; i < node.elements.size(); ++i) {
            auto record = read_file_meta(node.elements[i], where + "/" + std::to_string(i));
            if (record) {
                out.push_back(std::move(record).value());
            } else {
                skipped.push_back(std::move(record).error());
            }
        }
        return success();
    };
}

ordered_json optional_json(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The order of these assignments is the order of the members in the file, because ordered_json
// keeps insertion order. Absent values are written as null rather than left out.
ordered_json file_meta_json(const InstalledFileMeta& record) {
    ordered_json entry = ordered_json::object();
    entry["key"] = record.key;
    entry["country"] = optional_json(record.country);
    entry["file"] = record.file;
    entry["downloadedAt"] = record.downloaded_at;
    entry["airacCycle"] = optional_json(record.airac_cycle);
    entry["size"] = record.size ? ordered_json(*record.size) : ordered_json(nullptr);
    entry["active"] = record.active;
    entry["source"] = optional_json(record.source);
    entry["sha256"] = optional_json(record.sha256);
    return entry;
}

}  // namespace

std::vector<ListedFile> list_regular_files(const fs::path& folder) {
    std::vector<ListedFile> listed;
    std::error_code error;
    // An error while opening or advancing ends the walk without being reported: a missing folder
    // gives an empty list, and a failure midway gives the entries seen so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        // symlink_status looks at the entry itself, so a link to a regular file is not taken for
        // one.
        const auto status = it->symlink_status(entry_error);
        if (entry_error || !fs::is_regular_file(status)) continue;
        const auto size = it->file_size(entry_error);
        if (entry_error) continue;
        // The repaired name can differ from the bytes on disk, so it serves for comparison and
        // display, not as a sure way to reopen the file.
        ListedFile file{repair_utf8(it->path().filename().native()), size, std::nullopt};
        const auto written = it->last_write_time(entry_error);
        // An unreadable date does not discard the file; the entry stays with no date, and
        // found_file_record then falls back on the current time.
        if (!entry_error) {
            // file_clock may count from another epoch than the system clock, hence the conversion
            // before rounding down to whole seconds.
            const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
            file.modified_s = at.time_since_epoch().count();
        }
        listed.push_back(std::move(file));
    }
    return listed;
}

namespace {

// Rebuilds what the folder can show about a file. The source and digest stay absent and active
// keeps its default of true.
InstalledFileMeta found_file_record(const ListedFile& file, const std::string& country) {
    using std::chrono::system_clock;
    // Sans date de modification lisible : maintenant.
    const std::int64_t at_s = file.modified_s.value_or(
        std::chrono::floor<std::chrono::seconds>(system_clock::now()).time_since_epoch().count());
    InstalledFileMeta record;
    // Takes the three characters after the first underscore: "fr_asp.geojson" gives "asp". The
    // caller passes names already accepted by supported_geojson_country.
    record.key = file.name.substr(file.name.find('_') + 1, 3);
    record.country = country;
    record.file = file.name;
    record.size = file.size;
    record.downloaded_at = utc_seconds_text(at_s).value_or("");
    // The cycle is deduced from the same instant as the download date, so a file copied later with
    // a new modification date may be given a later cycle.
    record.airac_cycle = airac::cycle_id(system_clock::time_point(std::chrono::seconds(at_s)));
    return record;
}

}  // namespace

Result<MetadataReading> parse_installed_metadata(std::string_view text) {
    auto tree = parse_json_tree(text);
    if (!tree) return tree.failure();
    MetadataReading reading;
    auto& metadata = reading.metadata;
    // The readers fill the result in place, so it is returned only if the whole read succeeded.
    auto read = read_record(*tree, "",
                            {
                                optional_field("country", nullable_into(metadata.country, &read_text)),
                                optional_field("updatedAt", nullable_into(metadata.updated_at, &read_text)),
                                optional_field("files", records_into(metadata.files, reading.skipped_records)),
                            });
    if (!read) return read.failure();
    return reading;
}

Result<std::string> installed_metadata_text(const InstalledMetadata& metadata) {
    ordered_json files = ordered_json::array();
    for (const auto& record : metadata.files) files.push_back(file_meta_json(record));
    ordered_json document = ordered_json::object();
    document["country"] = optional_json(metadata.country);
    document["updatedAt"] = optional_json(metadata.updated_at);
    document["files"] = std::move(files);
    try {
        // The strict handler throws on text that is not valid UTF-8 instead of altering it; the
        // exception becomes an ordinary failure below.
        return document.dump(METADATA_INDENT, ' ', false, ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

// Compares the country given by country_for_installed rather than the raw field. Two absent
// countries are equal, so the key decides next, then the file name.
bool installed_file_order(const InstalledFileMeta& a, const InstalledFileMeta& b) {
    const auto country_a = country_for_installed(a);
    const auto country_b = country_for_installed(b);
    if (country_a != country_b) return country_a < country_b;  // rien avant tout code
    if (a.key != b.key) return a.key < b.key;
    return a.file < b.file;
}

// Callers cannot tell a missing or unreadable document from an empty one, since each case returns
// the same empty value.
InstalledMetadata read_metadata(const app_context::DataFolders& folders) {
    auto folder = geojson_dir(folders);
    if (!folder) return {};
    auto text = read_file_bytes(*folder / METADATA_FILE_NAME);
    if (!text) return {};
    if (!is_valid_utf8(*text)) {
        std::cerr << "[DATA] metadata.json illisible: UTF-8 invalide" << std::endl;
        return {};
    }
    auto reading = parse_installed_metadata(*text);
    if (!reading) {
        std::cerr << "[DATA] metadata.json illisible: " << reading.error() << std::endl;
        return {};
    }
    for (const auto& message : reading->skipped_records) {
        std::cerr << "[DATA] enregistrement de metadata.json ignoré: " << message << std::endl;
    }
    return std::move(reading->metadata);
}

Status write_metadata(const app_context::DataFolders& folders, const InstalledMetadata& metadata) {
    auto folder = geojson_dir(folders);
    if (!folder) return folder.failure();
    if (auto made = create_directory_tree(*folder, "création dossier données"); !made) return made;
    // The text is complete before the file is touched, so a record that cannot be rendered leaves
    // the existing document as it was.
    auto text = installed_metadata_text(metadata);
    if (!text) return fail("écriture metadata: " + text.error());
    return replace_file_contents(*folder / METADATA_FILE_NAME, *text, "écriture metadata");
}

Result<InstalledMetadata> read_synced_metadata(const app_context::DataFolders& folders) {
    auto folder = geojson_dir(folders);
    if (!folder) return folder.failure();
    // Empoisonné : on lit quand même, mais rien n'est réécrit.
    std::optional<Result<PoisoningMutex::Guard>> held;
    // The guard lives until the function returns, so reading, listing and rewriting form one step
    // for whoever honours this lock. A caller already holding it must not come in here.
    if (folders.geojson_metadata_write_lock) held.emplace(folders.geojson_metadata_write_lock->lock());
    // False when no lock was supplied as well as when it is poisoned; the reconciled records are
    // returned in both cases.
    const bool may_write = held && held->ok();

    // If the document could not be read, this is empty and the records are all rebuilt from the
    // folder below.
    InstalledMetadata metadata = read_metadata(folders);
    const auto listed = list_regular_files(*folder);
    std::set<std::string> present;
    for (const auto& file : listed) present.insert(file.name);

    const auto before = metadata.files.size();
    // Matches by file name alone; a change of size or date does not remove a record.
    std::erase_if(metadata.files, [&](const InstalledFileMeta& record) { return !present.contains(record.file); });
    bool changed = metadata.files.size() != before;

    std::set<std::string> recorded;
    for (const auto& record : metadata.files) recorded.insert(record.file);
    for (const auto& file : listed) {
        const auto country = supported_geojson_country(file.name);
        // Passes over files that are not layers, metadata.json among them, and files already
        // recorded.
        if (!country || recorded.contains(file.name)) continue;
        metadata.files.push_back(found_file_record(file, *country));
        recorded.insert(file.name);
        changed = true;
    }

    if (changed) {
        // Sorting happens only after a change, so an untouched document keeps its own order.
        std::stable_sort(metadata.files.begin(), metadata.files.end(), installed_file_order);
        if (may_write) {
            // A failed rewrite is logged and does not fail the call, because the records in memory
            // are already reconciled.
            if (auto written = write_metadata(folders, metadata); !written) {
                std::cerr << "[DATA] métadonnées non réécrites: " << written.error() << std::endl;
            }
        }
    }
    return metadata;
}

}  // namespace ventrel_lib::geojson_data
