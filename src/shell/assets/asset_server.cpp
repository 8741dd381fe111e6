/*
 * Answers a request for a page file from an in-memory table. The request path is normalised, a
 * list of fallback keys picks an entry, its bytes are decompressed, and the content type is read
 * from the key and the bytes. HTML documents take one more step that writes fresh nonces into the
 * body and builds the matching policy, so two responses for the same document differ.
 */
#include "shell/assets/asset_server.hpp"

#include <array>

#include "common/brotli_decoder.hpp"
#include "shell/assets/content_security_policy.hpp"
#include "shell/assets/content_type.hpp"
#include "shell/assets/request_path.hpp"

namespace ventrel_lib::shell {

namespace {

// La table n'est jamais lue sur disque : un chemin en « .. » ne fait que manquer sa clé.
std::optional<AssetEntry> resolve(const AssetTable& table, const std::string& path) {
    const std::array candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                   std::string("/index.html")};
    for (const auto& key : candidates) {
        if (auto entry = table.find(key)) return entry;
    }
    return std::nullopt;
}

}  // namespace

Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path) {
    const std::string path = asset_path_from_request(request_path);
    const auto entry = resolve(table, path);
    if (!entry) return fail("ressource absente: " + path);

    auto bytes = decompress_brotli(entry->compressed);
    if (!bytes) return fail(bytes.error() + ": " + std::string(entry->key));
    AssetResponse response{std::string(content_type(entry->key, *bytes)), {}, std::nullopt};
    // The key that was found decides, not the requested path: "map" answered by "/index.html" is a
    // document and gets its policy.
    if (!entry->key.ends_with(".html")) {
        response.body = std::move(bytes).value();
        return response;
    }
    auto document = police_document(*bytes, table.script_hashes());
    if (!document) return fail(document.error() + ": " + std::string(entry->key));
    response.body = std::move(document->body);
    response.content_security_policy = std::move(document->policy);
    return response;
}

Result<AssetResponse> serve_asset(std::string_view request_path) {
    return serve_asset(AssetTable::embedded(), request_path);
}

}  // namespace ventrel_lib::shell
