/*
 * Reads the distribution's manifest and finds the address it comes from. fetch_aero_manifest joins
 * the base address and the manifest name, sends the request and passes the decoded body to
 * deserialize_aero_manifest, whose readers nest as countries, packages, then files. Callers then
 * look up one layer of one country with manifest_file.
 */
#include "geojson_data/aero_manifest.hpp"

#include <cstdlib>
#include <iostream>

#include "common/json_record.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/response_text.hpp"
#include "http/service_address.hpp"
#include "http/status_text.hpp"

namespace ventrel_lib::geojson_data {

namespace {

Result<AeroFile> read_file(const JsonTree& node, const std::string& where) {
    AeroFile file;
    auto read = read_record(node, where,
                            {
                                required_field("key", text_into(file.key)),
                                required_field("path", text_into(file.path)),
                                optional_field("sha256", nullable_into(file.sha256, &read_text)),
                                optional_field("size", nullable_into(file.size, &read_unsigned64)),
                            });
    if (!read) return read.failure();
    return file;
}

Result<AeroPackage> read_package(const JsonTree& node, const std::string& where) {
    AeroPackage package;
    auto read = read_record(node, where,
                            {
                                required_field("cycle", text_into(package.cycle)),
                                optional_field("files", list_into(package.files, &read_file)),
                            });
    if (!read) return read.failure();
    return package;
}

}  // namespace

// Takes off all final slashes, so "base//" becomes "base" and a "/" can be added without doubling
// it. A text made only of slashes becomes empty.
std::string without_trailing_slashes(std::string url) {
    while (url.ends_with('/')) url.pop_back();
    return url;
}

Result<AeroManifest> deserialize_aero_manifest(std::string_view text) {
    auto tree = parse_json_tree(text);
    if (!tree) return tree.failure();
    AeroManifest manifest;
    // "countries" is optional, so a manifest without it gives an empty map rather than an error.
    auto read = read_record(*tree, "", {optional_field("countries", map_into(manifest.countries, &read_package))});
    if (!read) return read.failure();
    return manifest;
}

// The two pointers aim into the manifest, which must stay alive and unchanged while they are used.
// An unknown country and a layer missing from its package both give nullopt.
std::optional<ManifestFile> manifest_file(const AeroManifest& manifest, std::string_view country,
                                          std::string_view key) {
    const auto package = manifest.countries.find(std::string(country));
    if (package == manifest.countries.end()) return std::nullopt;
    for (const AeroFile& file : package->second.files) {
        if (file.key == key) return ManifestFile{&file, &package->second.cycle};
    }
    return std::nullopt;
}

std::string aero_base_url() {
    const char* value = std::getenv(AERO_BASE_URL_ENV);
    // An unset variable or one that is not UTF-8 falls back silently; only an address refused by
    // the check further down is reported on stderr.
    if (value == nullptr || !is_valid_utf8(value)) return std::string(AERO_DEFAULT_BASE_URL);
    const std::string_view trimmed = trim_white_space(value);
    if (trimmed.empty()) return std::string(AERO_DEFAULT_BASE_URL);
    auto checked = http::checked_base_url(trimmed);
    if (checked) return std::move(checked).value();
    std::cerr << "[config] " << AERO_BASE_URL_ENV << " ignorée (" << checked.error() << ") : adresse intégrée gardée"
              << std::endl;
    return std::string(AERO_DEFAULT_BASE_URL);
}

// The client is held by reference across the co_await, so it must outlive the task; base_url is
// taken by value and has no such constraint.
runtime::Task<Result<AeroManifest>> fetch_aero_manifest(const http::HttpClient& client, std::string base_url) {
    http::HttpRequest request;
    request.url = without_trailing_slashes(std::move(base_url)) + "/" + std::string(AERO_MANIFEST_KEY);
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.max_body_bytes = MAX_AERO_MANIFEST_BYTES;
    auto response = co_await client.send(std::move(request));
    // A transport failure and a non-success status are told apart by their text, and both return
    // before the body is parsed.
    if (!response) co_return fail("manifest SIA: " + response.error().description);
    if (!response->is_success()) co_return fail("manifest SIA: " + http::http_status_text(response->status));
    auto manifest = deserialize_aero_manifest(http::decode_response_text(response->body, response->content_type));
    if (!manifest) co_return fail("manifest SIA invalide: " + manifest.error());
    co_return std::move(manifest).value();
}

}  // namespace ventrel_lib::geojson_data
