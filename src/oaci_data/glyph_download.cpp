/*
 * Fetches one missing glyph range over HTTP and stores it at the given path.
 * fetch_missing_glyph_range takes the lock for that path, looks again for the file, sends the
 * request, then hands the body to store_glyph_range through run_blocking.
 */
#include "oaci_data/glyph_download.hpp"

#include <system_error>

#include "common/file_io.hpp"
#include "http/status_text.hpp"
#include "runtime/keyed_locks.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

namespace {

// Un échec rend le texte du système seul.
Status store_glyph_range(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code error;
    // Folders that already exist are not an error here.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(error.message());
    return replace_file_contents(path, bytes, "");
}

}  // namespace

std::string glyph_range_url(std::string_view base_url, std::string_view font, std::string_view range) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    std::string url(base_url);
    url += '/';
    // Only spaces are encoded, so "Noto Sans" gives "Noto%20Sans"; other characters pass unchanged
    // and must already suit a URL.
    for (const char c : font) {
        if (c == ' ') {
            url += "%20";
        } else {
            url += c;
        }
    }
    url += '/';
    url += range;
    url += ".pbf";
    return url;
}

runtime::Task<Status> fetch_missing_glyph_range(runtime::KeyedLocks& locks, const http::HttpClient& client,
                                                std::string base_url, std::string font, std::string range,
                                                std::filesystem::path path) {
    // Held until the coroutine ends, so the lock covers the write as well as the download;
    // releasing it earlier would let a waiter miss the file and fetch it again.
    const auto held = co_await locks.acquire(path.string());
    // Arrivé par un téléchargement qui a fini pendant l'attente.
    if (regular_file_exists(path)) co_return success();

    const std::string step = "police " + font + " " + range + ": ";
    http::HttpRequest request;
    request.url = glyph_range_url(base_url, font, range);
    auto response = co_await client.send(std::move(request));
    if (!response) co_return fail(step + response.error().description);
    if (!response->is_success()) co_return fail(step + http::http_status_text(response->status));

    if (!path.has_parent_path()) co_return fail("dossier de police invalide");
    // The closure owns its path and body, so it depends on no local of this coroutine.
    auto store = [path, body = std::move(response->body)]() { return store_glyph_range(path, body); };
    co_return co_await runtime::run_blocking(std::move(store));
}

}  // namespace ventrel_lib::oaci_data
