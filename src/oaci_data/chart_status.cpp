/*
 * Builds the JSON status of the installed map data by comparing what the metadata lists with what
 * is on the disk. read_oaci_data_status resolves the data root, reports the world archives, then
 * adds one country_entry per code in sorted order. File facts from stat feed both the completeness
 * tests and the version suffixes of the addresses. get_oaci_data_status runs all of this on the
 * blocking pool and replies with the serialized text.
 */
#include "oaci_data/chart_status.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "app_context/app_origin.hpp"
#include "commands/json_text_reply.hpp"
#include "common/percent_decoding.hpp"
#include "common/sha256.hpp"
#include "common/utf8.hpp"
#include "oaci_data/country_regions.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_support_layers/pmtiles_support_layer.hpp"
#include "oaci_data/world_relief.hpp"

namespace ventrel_lib::oaci_data {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The count must be exact: a country listing one or three agglomeration files is not complete.
constexpr std::size_t REQUIRED_AGGLOMERATIONS = 2;

// Nanosecondes depuis 1970 sur 16 octets : au-delà de 64 bits pour les dates lointaines.
__extension__ using Nanoseconds = unsigned __int128;

// Ce qu'une lecture des métadonnées du fichier (liens suivis) donne.
struct FileFacts {
    std::uint64_t size = 0;
    bool regular = false;
    // Depuis 1970 ; absent avant 1970.
    std::optional<Nanoseconds> modified_ns;
};

// Any stat failure, a missing file included, gives nullopt, so callers do not distinguish absence
// from an unreadable path.
std::optional<FileFacts> file_facts(const fs::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) return std::nullopt;
    FileFacts facts;
    facts.size = static_cast<std::uint64_t>(metadata.st_size);
    facts.regular = S_ISREG(metadata.st_mode);
    // Nanoseconds is unsigned, so a negative second count would turn into a huge date; it is left
    // absent instead.
    if (metadata.st_mtim.tv_sec >= 0) {
        // The cast comes before the product so that the multiplication is done on 128 bits.
        facts.modified_ns = static_cast<Nanoseconds>(metadata.st_mtim.tv_sec) * 1'000'000'000u +
                            static_cast<Nanoseconds>(metadata.st_mtim.tv_nsec);
    }
    return facts;
}

// Rounds down to milliseconds: 1,500,999,999 ns gives 1500. A date before 1970 gives 0.
std::uint64_t modified_ms(const FileFacts& facts) {
    return facts.modified_ns ? static_cast<std::uint64_t>(*facts.modified_ns / 1'000'000u) : 0;
}

// Un nom qui n'est pas un simple nom de fichier ne désigne aucun fichier de la racine.
std::optional<FileFacts> named_file(const fs::path& folder, std::string_view name) {
    // Names come from the metadata, and joining an absolute one would discard the folder, so the
    // check has to precede the join.
    if (!safe_name(name)) return std::nullopt;
    return file_facts(folder / name);
}

bool is_regular(const fs::path& folder, std::string_view name) {
    const auto facts = named_file(folder, name);
    return facts && facts->regular;
}

// Writes the lowest byte first whatever the machine's own order: 0x0102 on 4 bytes gives 02 01 00
// 00.
void append_little_endian(std::string& out, Nanoseconds value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(static_cast<std::uint8_t>(value & 0xff));
        value >>= 8;
    }
}

// Adds 24 bytes for a dated file, 8 when the date is absent and none when the file is missing.
void append_file_state(std::string& out, const std::optional<FileFacts>& facts) {
    if (!facts) return;
    append_little_endian(out, facts->size, 8);
    if (facts->modified_ns) append_little_endian(out, *facts->modified_ns, 16);
}

// Sorting makes both the country list and the terrain version independent of the order in which
// the metadata container is walked. The codes come from that container, so looking them up again
// with at() succeeds.
std::vector<std::string> sorted_codes(const OaciMetadata& metadata) {
    std::vector<std::string> codes;
    codes.reserve(metadata.countries.size());
    for (const auto& [code, install] : metadata.countries) codes.push_back(code);
    std::ranges::sort(codes);
    return codes;
}

// Each font needs each of its ranges; a single missing file makes the answer false for the
// countries that depend on it.
bool fonts_complete(const app_context::DataFolders& folders) {
    for (auto font : GLYPH_FONTS) {
        for (auto range : GLYPH_RANGES) {
            const auto path = font_path(folders, font, range);
            std::error_code error;
            if (!path || !fs::is_regular_file(*path, error)) return false;
        }
    }
    return true;
}

ordered_json optional_bounds(const std::optional<GeoBounds>& bounds) {
    if (!bounds) return nullptr;
    return ordered_json::array({(*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]});
}

// The size part of the version is fixed at 0 here, so only the modification date varies: a file
// dated 1500 ms ends in "?v=0-1500".
ordered_json address_if_regular(const fs::path& root, std::string_view name) {
    if (name.empty()) return nullptr;
    const auto facts = named_file(root, name);
    if (!facts || !facts->regular) return nullptr;
    return oaci_file_address(name, 0, modified_ms(*facts));
}

// Tests each group of files separately, then combines them into installed. Some fields are filled
// even for an incomplete country, so a reader of the entry must rely on installed rather than on
// the presence of an address.
ordered_json country_entry(const app_context::DataFolders& folders, const fs::path& root, const std::string& code,
                           const CountryInstall& install) {
    const auto archive = named_file(root, install.pmtiles);

    std::size_t terrain_tiles = 0;
    for (const auto& name : install.terrain_files) {
        if (is_regular(root / TERRAIN_DIRECTORY, name)) ++terrain_tiles;
    }
    // With three rasters listed and two present this is false. The lower bound matters for an
    // empty list, where 0 == 0 would otherwise pass as complete.
    const bool rasters_complete = terrain_tiles >= 1 && terrain_tiles == install.terrain_files.size();
    const bool relief_complete = !install.terrain_terrarium.empty() && !install.terrain_hypsometric.empty() &&
                                 is_regular(root, install.terrain_terrarium) &&
                                 is_regular(root, install.terrain_hypsometric);
    const bool agglomerations_complete =
        install.agglomeration_files.size() == REQUIRED_AGGLOMERATIONS &&
        std::ranges::all_of(install.agglomeration_files, [&](const auto& name) { return is_regular(root, name); });
    const bool peak_complete = !install.peak_file.empty() && is_regular(root, install.peak_file);
    const bool railway_complete = !install.railway_file.empty() && is_regular(root, install.railway_file);
    // Rasters or the pair of relief archives will do, but not half of each. The fonts come last,
    // so their many file checks are skipped once something else is missing.
    const bool installed = archive && agglomerations_complete && peak_complete && railway_complete &&
                           (rasters_complete || relief_complete) && fonts_complete(folders);

    std::optional<GeoBounds> region_box;
    if (auto region = country_region(code)) region_box = region_bounds(*region);
    const auto continent = country_bounds(code);

    ordered_json agglomerations = ordered_json::array();
    // Files that are absent are left out, so this array can be shorter than the metadata list.
    for (const auto& name : install.agglomeration_files) {
        if (named_file(root, name)) agglomerations.push_back(oaci_short_address(name));
    }

    ordered_json entry;
    entry["country"] = code;
    entry["installed"] = installed;
    entry["sourceBuild"] = install.source_build;
    entry["continent"] = continent.continent ? ordered_json(*continent.continent) : ordered_json(nullptr);
    entry["countryBounds"] = optional_bounds(region_box);
    entry["continentBounds"] = optional_bounds(continent.bounds);
    // Dereferencing archive is valid here because installed implies that it was found.
    entry["pmtilesUrl"] =
        installed ? ordered_json(oaci_file_address(install.pmtiles, archive->size, modified_ms(*archive))) : nullptr;
    entry["pmtilesSize"] = archive ? ordered_json(archive->size) : ordered_json(nullptr);
    // Both relief addresses stay null unless the pair is complete and the country installed, so
    // one is not offered on the strength of the other alone.
    const bool relief_addresses = installed && relief_complete;
    entry["terrainTerrariumUrl"] = relief_addresses ? address_if_regular(root, install.terrain_terrarium) : nullptr;
    entry["terrainHypsometricUrl"] = relief_addresses ? address_if_regular(root, install.terrain_hypsometric) : nullptr;
    entry["terrainTiles"] = terrain_tiles;
    entry["agglomerationUrls"] = std::move(agglomerations);
    entry["peakUrl"] = address_if_regular(root, install.peak_file);
    entry["railwayUrl"] = address_if_regular(root, install.railway_file);
    // The archive is examined only when it exists; otherwise the answer is false.
    entry["supportLayers"] = archive && oaci_support_layers::pmtiles_has_support_layer(root / install.pmtiles);
    return entry;
}

}  // namespace

std::string oaci_short_address(std::string_view name) {
    return std::string(app_context::LOOPBACK_ORIGIN) + "/oaci-data/" + percent_encoded(name);
}

// The suffix changes with the size or the date, so a replaced file gets a new address: 2048 bytes
// dated 1500 ms give "?v=2048-1500".
std::string oaci_file_address(std::string_view name, std::uint64_t size, std::uint64_t modified) {
    return oaci_short_address(name) + "?v=" + std::to_string(size) + "-" + std::to_string(modified);
}

// Hashes everything that identifies the relief: the built-in digest, each country's build and file
// names, then the state of the metadata file and of the world archives. The order of the additions
// is part of the result, so changing it changes the version for unchanged data.
std::string terrain_version(const fs::path& root, const OaciMetadata& metadata) {
    const auto& relief = world_relief_digest();
    std::string input(relief.begin(), relief.end());
    for (const auto& code : sorted_codes(metadata)) {
        const auto& install = metadata.countries.at(code);
        input += code;
        input += install.source_build;
        // A sorted copy is used so that listing the same rasters in another order gives the same
        // version.
        auto rasters = install.terrain_files;
        std::ranges::sort(rasters);
        for (const auto& name : rasters) input += name;
        input += install.terrain_terrarium;
        input += install.terrain_hypsometric;
    }
    append_file_state(input, file_facts(root / METADATA_FILE_NAME));
    for (const char* name : {WORLD_TERRARIUM_ARCHIVE, WORLD_HYPSOMETRIC_ARCHIVE}) {
        // A missing archive adds neither name nor state, so its arrival or removal changes the
        // version.
        if (const auto facts = file_facts(root / name)) {
            input += name;
            append_file_state(input, facts);
        }
    }
    return hex_lower(sha256(input));
}

Result<ordered_json> read_oaci_data_status(const app_context::DataFolders& folders) {
    const auto root = data_root(folders);
    if (!root) return root.failure();
    const auto metadata = read_metadata(folders);

    ordered_json status;
    const auto world = file_facts(*root / WORLD_ARCHIVE);
    // Depends on the world archives alone; a country that is incomplete does not affect it.
    status["ready"] = world.has_value() && is_regular(*root, WORLD_TERRARIUM_ARCHIVE) &&
                      is_regular(*root, WORLD_HYPSOMETRIC_ARCHIVE);
    // A path on Linux may hold bytes that are not UTF-8, which JSON text cannot carry.
    status["dataDir"] = repair_utf8(root->native());
    status["worldUrl"] = world ? ordered_json(oaci_file_address(WORLD_ARCHIVE, world->size, modified_ms(*world)))
                               : ordered_json(nullptr);
    status["terrainVersion"] = terrain_version(*root, metadata);
    ordered_json countries = ordered_json::array();
    for (const auto& code : sorted_codes(metadata)) {
        countries.push_back(country_entry(folders, *root, code, metadata.countries.at(code)));
    }
    status["countries"] = std::move(countries);
    return status;
}

runtime::Task<commands::CommandResult> get_oaci_data_status(commands::CommandContext context) {
    auto folders = context.app.state().get<app_context::DataFolders>();
    if (!folders) co_return fail(DATA_ROOT_NOT_INITIALISED);
    // Travail nommé avant l'attente : sous GCC 12, un lambda temporaire dans co_await relâchait sa
    // copie des dossiers une fois de trop, et les dossiers gérés finissaient détruits.
    auto read_status = [folders]() -> Result<std::string> {
        auto read = read_oaci_data_status(*folders);
        if (!read) return read.failure();
        // The default handler throws on invalid UTF-8; replacement lets the reply go out even if a
        // name from the metadata is malformed.
        return read->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    auto status = co_await runtime::run_blocking(std::move(read_status));
    if (!status) co_return fail(status.error());
    co_return commands::json_text_reply(*status);
}

}  // namespace ventrel_lib::oaci_data
