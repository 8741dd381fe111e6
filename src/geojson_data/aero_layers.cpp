/*
 * Maps countries and layers to file names and back, and checks the names and installed records
 * that point into the data folder. Country codes are upper case in memory and lower case in file
 * names. installed_layer_path combines the other checks: the plain name rule first, then the
 * country and layer read from the name, compared with the record.
 */
#include "geojson_data/aero_layers.hpp"

#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "oaci_data/paths.hpp"

namespace ventrel_lib::geojson_data {

namespace {

constexpr std::string_view LAYER_FILE_SUFFIX = ".geojson";

// Changes only the bytes a to z, whatever the locale, so the bytes of a multi-byte UTF-8 character
// stay as they are.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_country_code(std::string_view code) {
    return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

std::optional<std::string> country_code(std::string_view text) {
    std::string code = ascii_upper(text);
    if (!is_country_code(code)) return std::nullopt;
    return code;
}

}  // namespace

Result<std::filesystem::path> geojson_dir(const app_context::DataFolders& folders) {
    if (!folders.geojson) return fail(GEOJSON_DIR_NOT_INITIALISED);
    return *folders.geojson;
}

// Only an absent value gets the default. A blank one is trimmed to an empty text and refused as an
// invalid code.
Result<std::string> normalize_country(const std::optional<std::string>& value) {
    if (!value) return std::string(DEFAULT_COUNTRY);
    auto code = country_code(trim_white_space(*value));
    if (!code) return fail(INVALID_COUNTRY);
    return *code;
}

// For "fr_asp.geojson" the rest after the first underscore is "asp.geojson", 11 bytes = 3 + 8;
// "asp" is a known layer, so the result is "FR". The exact length rules out longer names such as
// "fr_asp_old.geojson".
std::optional<std::string> supported_geojson_country(std::string_view name) {
    const auto underscore = name.find('_');
    if (underscore == name.npos) return std::nullopt;
    const std::string_view rest = name.substr(underscore + 1);
    if (rest.size() != 3 + LAYER_FILE_SUFFIX.size() || !rest.ends_with(LAYER_FILE_SUFFIX)) return std::nullopt;
    if (!aero_layer(rest.substr(0, 3))) return std::nullopt;
    return country_code(name.substr(0, underscore));
}

// A "country" that is not a two-letter code does not end the search: the file name is tried next.
// Without an underscore the whole name is tested as a code.
std::optional<std::string> country_for_installed(const InstalledFileMeta& record) {
    if (record.country) {
        if (auto code = country_code(trim_white_space(*record.country))) return code;
    }
    const std::string_view file = record.file;
    return country_code(file.substr(0, file.find('_')));
}

LayerFileName layer_file_name(std::string_view country, const AeroLayer& layer) {
    std::string cc(country);
    for (char& c : cc) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return {std::string(layer.key), std::string(layer.label),
            cc + "_" + std::string(layer.file_key) + std::string(LAYER_FILE_SUFFIX)};
}

const AeroLayer* aero_layer(std::string_view key) {
    for (const auto& layer : AERO_LAYERS) {
        if (layer.key == key) return &layer;
    }
    return nullptr;
}

Result<std::filesystem::path> safe_geojson_file_path(const std::filesystem::path& folder, std::string_view name) {
    // Mêmes règles que les fichiers de cartes : octets de contrôle, séparateurs, « . », « .. »
    // et leurs formes percent-encodées refusés.
    if (!is_valid_utf8(name) || !oaci_data::safe_name(name)) {
        return fail(std::string(name) + ": nom de fichier invalide");
    }
    return folder / std::string(name);
}

Result<std::filesystem::path> installed_layer_path(const std::filesystem::path& folder,
                                                   const InstalledFileMeta& record) {
    auto path = safe_geojson_file_path(folder, record.file);
    if (!path) return path;
    const auto from_name = supported_geojson_country(record.file);
    const std::string_view file = record.file;
    // A value in from_name proves that the underscore exists, so the substr below cannot start
    // past the end. A record with key "apt" and file "fr_asp.geojson" is refused here.
    if (!from_name || from_name != country_for_installed(record) || file.substr(file.find('_') + 1, 3) != record.key) {
        return fail(record.file + ": pas un fichier de calque du pays");
    }
    return path;
}

}  // namespace ventrel_lib::geojson_data
