/*
 * Answers a request for one glyph range with the bytes of its file on disk, fetching the file
 * first if it is missing. serve_oaci_font checks the extension, then the path, then the file, and
 * each failure ends the request with its own status. font_handler binds that coroutine to its
 * folders and settings for the router.
 */
#include "oaci_data/font_route.hpp"

#include "common/file_io.hpp"
#include "loopback/replies.hpp"
#include "oaci_data/glyph_download.hpp"
#include "oaci_data/paths.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

namespace {

using loopback::HttpStatus;
using loopback::Response;

constexpr std::string_view PBF_EXTENSION = ".pbf";
constexpr std::string_view GLYPHS_CONTENT_TYPE = "application/x-protobuf";
// 31536000 seconds are 365 days; immutable tells the browser not to revalidate during that time.
constexpr std::string_view GLYPHS_CACHE_CONTROL = "public, max-age=31536000, immutable";

Response glyph_reply(std::string bytes) {
    Response response = loopback::empty_reply(HttpStatus::ok);
    response.set(loopback::bhttp::field::content_type, GLYPHS_CONTENT_TYPE);
    response.set(loopback::bhttp::field::cache_control, GLYPHS_CACHE_CONTROL);
    // Lets a page served from another origin read the bytes.
    response.set(loopback::bhttp::field::access_control_allow_origin, "*");
    response.body() = std::move(bytes);
    return response;
}

}  // namespace

runtime::Task<Response> serve_oaci_font(const loopback::RouteRequest& request,
                                        const app_context::DataFolders& folders,
                                        const proxies::ProxySettings& settings) {
    const std::string font = request.captures[0];
    std::string range = request.captures[1];
    if (!range.ends_with(PBF_EXTENSION)) {
        co_return loopback::plain_text_reply(HttpStatus::bad_request, "extension .pbf requise");
    }
    // "0-255.pbf" has 9 characters, less 4 for the extension, which leaves "0-255".
    range.resize(range.size() - PBF_EXTENSION.size());

    auto path = font_path(folders, font, range);
    if (!path) co_return loopback::plain_text_reply(HttpStatus::forbidden, "police refusée");
    // Tested without a lock, which spares the common case; fetch_missing_glyph_range tests again
    // once it holds the lock.
    if (!regular_file_exists(*path)) {
        auto fetched = co_await fetch_missing_glyph_range(*folders.glyph_download_locks, settings.client(),
                                                          settings.glyphs_base_url, font, range, *path);
        if (!fetched) co_return loopback::plain_text_reply(HttpStatus::not_found, fetched.error());
    }

    auto read = [file = *path]() { return read_file_bytes(file); };
    auto bytes = co_await runtime::run_blocking(std::move(read));
    if (!bytes) co_return loopback::plain_text_reply(HttpStatus::not_found, "police absente");
    co_return glyph_reply(std::move(bytes).value());
}

loopback::Handler font_handler(const app_context::DataFolders& folders,
                               std::shared_ptr<const proxies::ProxySettings> settings) {
    // The task keeps plain references to what these pointers own, so the handler must outlive the
    // tasks it returns.
    return [folders = std::make_shared<const app_context::DataFolders>(folders),
            settings = std::move(settings)](const loopback::RouteRequest& request) {
        return serve_oaci_font(request, *folders, *settings);
    };
}

}  // namespace ventrel_lib::oaci_data
