/*
 * Builds the JSON status of the aeronautical data: what is installed, what is published and what
 * needs an update. build_status loads the metadata and the folder listing, gathers the countries,
 * then shares them through one StatusContext. country_status sums up each available country, while
 * layer_file_status details the files of the requested one. Both date an installed file with
 * cycle_of_installed, and both look at digests only once source and cycle agree.
 */
#include "geojson_data/data_status.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <vector>

#include "airac/airac_cycle.hpp"
#include "common/sha256.hpp"
#include "common/time_text.hpp"
#include "common/utf8.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/layer_download.hpp"

namespace ventrel_lib::geojson_data {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Hexadecimal digits at two per byte, so 12 of them keep the first 6 bytes of the digest.
constexpr std::size_t PACKAGE_VERSION_DIGITS = 12;

std::string current_cycle() { return airac::cycle_id(std::chrono::system_clock::now()); }

template <class T>
ordered_json optional_json(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The listing may lack a time, and the conversion to text may fail; both give nullopt, so the
// caller simply has no date to work from.
std::optional<std::string> listed_modified_text(const ListedFile& file) {
    if (!file.modified_s) return std::nullopt;
    auto text = utc_seconds_text(*file.modified_s);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

// The country is the one country_for_installed resolves, not just the file name: a record for
// "fr_asp.geojson" whose "country" says "CH" is not found for "FR".
const InstalledFileMeta* record_of_country(const InstalledMetadata& metadata, const std::string& file,
                                           const std::string& country) {
    for (const auto& record : metadata.files) {
        if (record.file == file && country_for_installed(record) == country) return &record;
    }
    return nullptr;
}

// Key and file name must both match, so a record that names the right file under another layer key
// is ignored. The country is not compared.
const InstalledFileMeta* record_of_layer(const InstalledMetadata& metadata, const PublishedFile& published) {
    for (const auto& record : metadata.files) {
        if (record.key == published.key && record.file == published.file) return &record;
    }
    return nullptr;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the fields
// in the output.
ordered_json file_ref(const PublishedFile& file, const char* state, const std::optional<std::uint64_t>& size) {
    ordered_json ref;
    ref["key"] = file.key;
    ref["label"] = file.label;
    ref["file"] = file.file;
    ref["state"] = state;
    ref["size"] = optional_json(size);
    return ref;
}

// Cycle du paquet et douze chiffres de l'empreinte de ses lignes « clé=empreinte » triées.
std::string package_version(const AeroPackage& package) {
    // Sorting makes the version independent of the order of files in the manifest. A file without
    // a digest still counts, with nothing after "=": "asp" with digest "ab" and "apt" with none
    // give "apt=", a line break, then "asp=ab". Adding, removing or renaming a key therefore
    // changes the hashed text.
    std::vector<std::string> lines;
    for (const auto& file : package.files) lines.push_back(file.key + "=" + file.sha256.value_or(""));
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return package.cycle + ":" + hex_lower(sha256(joined)).substr(0, PACKAGE_VERSION_DIGITS);
}

// Holds references only, so everything it is built from must outlive it. build_status keeps those
// values in its own locals or parameters for the whole call.
struct StatusContext {
    const fs::path& folder;
    const InstalledMetadata& metadata;
    const std::map<std::string, ListedFile, std::less<>>& listed;
    const StatusInputs& inputs;
    const SourceAddresses& addresses;
    const std::string& cycle;
};

// Splits the country's published files into present and missing, judges the present ones against
// the manifest package or, without a package, against the current cycle, then derives one state
// for the country. Files on disk that are not published play no part.
ordered_json country_status(const StatusContext& at, const std::string& country) {
    ordered_json status;
    status["country"] = country;
    const auto set_state = [&](const char* state, const char* message) {
        status["state"] = state;
        status["message"] = message;
    };
    const auto published = collect_file_statuses(country, at.inputs.manifest, at.inputs.index);
    std::vector<const PublishedFile*> present;
    ordered_json missing = ordered_json::array();
    for (const auto& file : published) {
        if (at.listed.contains(file.file)) {
            present.push_back(&file);
        } else {
            missing.push_back(file_ref(file, "missing", file.published_size));
        }
    }
    // With nothing published or nothing present, the country gets a short status: missingFiles
    // stays an empty array even for "not-installed", and no cycle or package version is given.
    if (published.empty() || present.empty()) {
        if (published.empty()) {
            set_state("no-data", "no aeronautical data published");
        } else {
            set_state("not-installed", "data not installed");
        }
        status["installedCycle"] = nullptr;
        status["currentCycle"] = at.cycle;
        status["updatedFiles"] = ordered_json::array();
        status["missingFiles"] = ordered_json::array();
        status["packageVersion"] = nullptr;
        return status;
    }

    const AeroPackage* package = nullptr;
    if (at.inputs.manifest) {
        if (auto found = at.inputs.manifest->countries.find(country); found != at.inputs.manifest->countries.end()) {
            package = &found->second;
        }
    }
    std::optional<std::string> oldest;
    bool outdated = false;
    for (const PublishedFile* file : present) {
        const InstalledFileMeta* record = record_of_country(at.metadata, file->file, country);
        // The find needs no check against end(), because present holds only files that were found
        // in the listing.
        const auto cycle = cycle_of_installed(record, listed_modified_text(at.listed.find(file->file)->second));
        // Cycles are compared as text and the smallest is kept: with "2501" and "2413",
        // installedCycle is "2413". A file whose cycle is unknown does not affect it.
        if (cycle && (!oldest || *cycle < *oldest)) oldest = cycle;
        const auto listed = package ? manifest_file(*at.inputs.manifest, country, file->key) : std::nullopt;
        // A present file that the package does not list, or any file when there is no package,
        // still counts for the oldest cycle but cannot mark the country outdated.
        if (!listed) continue;
        // The tests run in this order because the last one reads *cycle, which must be known to
        // hold a value. Without a record, or with another source, the file is stale whatever its
        // cycle.
        bool stale = !record || record->source != "SIA" || !cycle || *cycle != *listed->cycle;
        if (!stale && listed->file->sha256) {
            const auto digest = installed_sha256(record, at.folder / file->file);
            // A digest that cannot be obtained counts as a mismatch, so the file is offered again
            // rather than reported as current.
            stale = !digest || !same_digest(*digest, *listed->file->sha256);
        }
        outdated = outdated || stale;
    }
    ordered_json updated = ordered_json::array();
    // With a package, only the comparison above decides. Without one, age decides: an oldest cycle
    // of "2413" against a current "2501", or no known cycle, asks for an update. All present files
    // are then listed, not just the stale ones.
    if (outdated || (!package && (!oldest || *oldest < at.cycle))) {
        for (const PublishedFile* file : present) {
            // The published size is preferred; the size on disk only fills in when none is
            // published.
            const auto size = file->published_size ? file->published_size
                                                   : std::optional<std::uint64_t>(at.listed.find(file->file)->second.size);
            updated.push_back(file_ref(*file, "update-available", size));
        }
    }
    if (updated.empty() && missing.empty()) {
        set_state("current", "data up to date");
    } else {
        set_state("update-available", "new data available");
    }
    status["installedCycle"] = optional_json(oldest);
    status["currentCycle"] = at.cycle;
    status["updatedFiles"] = std::move(updated);
    status["missingFiles"] = std::move(missing);
    status["packageVersion"] = package ? ordered_json(package_version(*package)) : ordered_json(nullptr);
    return status;
}

// The first rule that applies wins: a message for this layer, then absence from the folder, then a
// refused download source, and only then the comparison of cycles and digests. A message starting
// with "OK" therefore gives "current" without looking at the file, and any other message gives
// "error".
std::string file_state(const StatusContext& at, const PublishedFile& file, bool present,
                       const InstalledFileMeta* record, const std::optional<std::string>& cycle,
                       const Result<DownloadSource>& source) {
    if (auto message = at.inputs.messages.find(file.key); message != at.inputs.messages.end()) {
        return message->second.size() > 1 && message->second.starts_with("OK") ? "current" : "error";
    }
    if (!present) return "missing";
    if (!source) return "update-available";
    if (source->source == "SIA") {
        // For this source the cycle must equal the offered one exactly, so a later installed cycle
        // also asks for an update.
        bool current = record && record->source == "SIA" && cycle && *cycle == source->cycle;
        if (current && source->sha256) {
            const auto digest = installed_sha256(record, at.folder / file.file);
            current = digest && same_digest(*digest, *source->sha256);
        }
        return current ? "current" : "update-available";
    }
    // Other sources accept an equal or later cycle: "2501" against a current "2501" is up to date,
    // "2413" is not, and neither is an unknown cycle.
    return cycle && !(*cycle < at.cycle) ? "current" : "update-available";
}

ordered_json layer_file_status(const StatusContext& at, const PublishedFile& file) {
    const auto listed = at.listed.find(file.file);
    const bool present = listed != at.listed.end();
    const auto modified = modified_time_text(at.folder / file.file);
    const InstalledFileMeta* record = record_of_layer(at.metadata, file);
    // A record can remain after its file has gone, so an absent file is given no cycle even if the
    // record holds one.
    const auto cycle = present ? cycle_of_installed(record, modified) : std::nullopt;
    const auto source = download_source(at.inputs.country, file, at.inputs.manifest, at.cycle, at.addresses);
    const auto message = at.inputs.messages.find(file.key);

    ordered_json status;
    status["key"] = file.key;
    status["label"] = file.label;
    status["country"] = at.inputs.country;
    status["file"] = file.file;
    // When no source can be given, the address is still filled in from the openAIP base and the
    // file name.
    status["url"] = source ? source->url : without_trailing_slashes(at.addresses.openaip_base_url) + "/" + file.file;
    status["source"] = record && record->source ? *record->source : std::string("openAIP");
    status["origin"] = present ? "cache" : "bundle";
    status["active"] = record ? record->active : false;
    status["installedExists"] = present;
    status["installedSize"] = present ? ordered_json(listed->second.size) : ordered_json(nullptr);
    status["installedModified"] = optional_json(modified);
    status["installedCycle"] = optional_json(cycle);
    // Without an index, a file counts as published only through an SIA source.
    status["published"] =
        (source && source->source == "SIA") || (at.inputs.index && at.inputs.index->contains(file.file));
    status["publishedSize"] = optional_json(file.published_size);
    status["state"] = file_state(at, file, present, record, cycle, source);
    status["message"] = message != at.inputs.messages.end() ? ordered_json(message->second) : ordered_json(nullptr);
    return status;
}

struct FileAttributes {
    std::uint64_t size = 0;
    std::optional<std::string> modified;
};

// Liens suivis ; un nom qui n'est pas un simple nom du dossier n'est pas regardé.
std::optional<FileAttributes> file_attributes(const fs::path& folder, const std::string& name) {
    auto path = safe_geojson_file_path(folder, name);
    if (!path) return std::nullopt;
    std::error_code error;
    const auto status = fs::status(*path, error);
    if (error || !fs::exists(status)) return std::nullopt;
    FileAttributes attributes;
    // The size stays 0 for something that is not a regular file, such as a folder, or when it
    // cannot be read; the entry is still reported as existing.
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(*path, error);
        if (!error) attributes.size = size;
    }
    attributes.modified = modified_time_text(*path);
    return attributes;
}

// Describes a record even if its file is gone: exists is then false, and size and modified are
// null. An unknown layer key serves as its own label.
ordered_json installed_file_status(const fs::path& folder, const InstalledFileMeta& record,
                                   const std::string& country) {
    const AeroLayer* layer = aero_layer(record.key);
    const auto attributes = file_attributes(folder, record.file);
    ordered_json status;
    status["key"] = record.key;
    status["label"] = layer ? std::string(layer->label) : record.key;
    status["country"] = country;
    status["file"] = record.file;
    status["downloadedAt"] = record.downloaded_at;
    status["airacCycle"] = optional_json(cycle_of_installed(&record, attributes ? attributes->modified : std::nullopt));
    status["active"] = record.active;
    status["exists"] = attributes.has_value();
    status["size"] = attributes ? ordered_json(attributes->size) : ordered_json(nullptr);
    status["modified"] = attributes ? optional_json(attributes->modified) : ordered_json(nullptr);
    return status;
}

}  // namespace

// Tries the sources from most to least direct: the cycle stored in the record, the cycle in force
// at the download date, then the one at the file's modification time. An unreadable download date
// falls through to the modification time. The record may be null, which leaves only that last
// source.
std::optional<std::string> cycle_of_installed(const InstalledFileMeta* record,
                                              const std::optional<std::string>& modified) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    if (record && record->airac_cycle) return record->airac_cycle;
    if (record) {
        if (auto ms = ms_from_rfc3339(record->downloaded_at)) return airac::cycle_id(system_clock::time_point(milliseconds(*ms)));
    }
    if (modified) {
        if (auto ms = ms_from_rfc3339(*modified)) return airac::cycle_id(system_clock::time_point(milliseconds(*ms)));
    }
    return std::nullopt;
}

std::optional<std::string> modified_time_text(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    // floor rounds down on both sides of the epoch: 1.9 s becomes 1 s and -0.5 s becomes -1 s,
    // where a plain cast would give 0.
    const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
    auto text = utc_seconds_text(at.time_since_epoch().count());
    if (!text) return std::nullopt;
    return std::move(text).value();
}

// Fails only when the data folder is not set or the metadata cannot be read. The cycle is computed
// once at the start, so every part of the status is judged against the same one.
Result<GeojsonDataStatus> build_status(const app_context::DataFolders& folders, const SourceAddresses& addresses,
                                       const StatusInputs& inputs) {
    const std::string cycle = current_cycle();
    auto folder_found = geojson_dir(folders);
    if (!folder_found) return folder_found.failure();
    const fs::path folder = *folder_found;
    auto synced = read_synced_metadata(folders);
    if (!synced) return synced.failure();
    const InstalledMetadata& metadata = *synced;

    std::set<std::string> installed;
    struct Active {
        const InstalledFileMeta* record;
        std::string country;
    };
    std::vector<Active> active;
    for (const auto& record : metadata.files) {
        auto country = country_for_installed(record);
        // A record whose country cannot be resolved is left out of both the installed countries
        // and the active files.
        if (!country) continue;
        installed.insert(*country);
        // The entry points into metadata.files, which must not be changed while active is in use.
        active.push_back({&record, std::move(*country)});
    }
    // Orders by country, then key, then file, so the output does not depend on the order of the
    // metadata; records equal on all three keep their relative order.
    std::stable_sort(active.begin(), active.end(), [](const Active& a, const Active& b) {
        if (a.country != b.country) return a.country < b.country;
        if (a.record->key != b.record->key) return a.record->key < b.record->key;
        return a.record->file < b.record->file;
    });
    ordered_json active_files = ordered_json::array();
    for (const auto& entry : active) active_files.push_back(installed_file_status(folder, *entry.record, entry.country));

    const auto published = collect_file_statuses(inputs.country, inputs.manifest, inputs.index);
    // The set merges installed, requested and indexed countries without duplicates, so each gets
    // one status below, in alphabetical order.
    std::set<std::string> available = installed;
    available.insert(inputs.country);
    std::map<std::string, std::uint64_t> counts;
    if (inputs.index) {
        for (const auto& [key, size] : *inputs.index) {
            if (auto country = supported_geojson_country(key)) {
                available.insert(*country);
                ++counts[*country];
            }
        }
    }
    // Adds a count for the requested country only if the index gave it none; a count taken from
    // the index is kept.
    counts.try_emplace(inputs.country, published.size());
    ordered_json country_files = ordered_json::object();
    for (const auto& [country, count] : counts) country_files[country] = count;

    std::map<std::string, ListedFile, std::less<>> listed;
    for (auto& file : list_regular_files(folder)) {
        // The name is copied before the move, because the key must not depend on a file whose
        // contents are being moved into the value.
        std::string name = file.name;
        listed.emplace(std::move(name), std::move(file));
    }
    const StatusContext at{folder, metadata, listed, inputs, addresses, cycle};

    ordered_json country_statuses = ordered_json::array();
    for (const auto& country : available) country_statuses.push_back(country_status(at, country));
    ordered_json files = ordered_json::array();
    for (const auto& file : published) files.push_back(layer_file_status(at, file));

    GeojsonDataStatus status;
    status["country"] = inputs.country;
    status["installedCountry"] = optional_json(metadata.country);
    status["installedCountries"] = installed;
    status["availableCountries"] = available;
    status["availableCountryFiles"] = std::move(country_files);
    status["sourceUrl"] = without_trailing_slashes(addresses.openaip_base_url);
    status["catalogAvailable"] = inputs.index != nullptr;
    status["airacCycle"] = cycle;
    // A folder path may hold bytes that are not UTF-8, which the JSON library refuses when it
    // writes text out, so they are replaced first.
    status["cacheDir"] = repair_utf8(folder.native());
    status["checkedAt"] = now_iso();
    status["files"] = std::move(files);
    status["countryStatuses"] = std::move(country_statuses);
    status["activeFiles"] = std::move(active_files);
    status["dataState"] = inputs.data.state;
    status["dataMessage"] = optional_json(inputs.data.message);
    status["oaciState"] = inputs.oaci.state;
    status["oaciMessage"] = optional_json(inputs.oaci.message);
    return status;
}

}  // namespace ventrel_lib::geojson_data
