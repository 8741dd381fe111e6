/*
 * Answers a GET for one archive key with a 200 or a 206, after checking the key and then the Range
 * header. When the service has a cache root, a kept or freshly opened entry is tried first, and it
 * answers only if every requested byte is already on disk. Otherwise ensure_weather_range makes
 * the range available, and the bytes are then read from the data file into memory. Both paths
 * build their success reply with cached_response, so the page sees the same headers either way.
 */
#include "weather_cache/weather_cache_route.hpp"

#include <sys/stat.h>

#include <chrono>

#include "loopback/replies.hpp"
#include "runtime/runtime.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/header_values.hpp"
#include "weather_cache/block_cache.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/open_entries.hpp"
#include "weather_cache/weather_constants.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::weather_cache {

namespace {

namespace bhttp = loopback::bhttp;
using loopback::HttpStatus;

constexpr std::string_view EXPOSED_HEADERS = "Content-Range, Content-Length, Accept-Ranges, ETag";

// Les erreurs aussi se lisent depuis l'origine de la page.
loopback::Response error_reply(HttpStatus status, std::string_view message) {
    // Every error the route builds goes through here. Without the allow-origin header the browser
    // would hide the status and message from a page of another origin.
    auto response = loopback::plain_text_reply(status, message);
    response.set(bhttp::field::access_control_allow_origin, "*");
    return response;
}

// Plage entièrement présente dans une entrée ouverte : servie par son descripteur (sendfile),
// sans groupe bloquant ; rien quand un bloc manque.
std::optional<loopback::Response> from_open_entry(const OpenEntry& entry, const RangeRequest& range, bool ranged) {
    const CacheIndex& index = *entry.index;
    // Also covers an empty archive: with total 0 any start returns here, so total - 1 below cannot
    // wrap around.
    if (range.start >= index.total) return std::nullopt;
    // An end past the archive is clamped rather than refused. With total 100, a request for 90-250
    // gives last 99, and a request without an end gives 99 as well.
    const std::uint64_t last = range.end ? std::min(*range.end, index.total - 1) : index.total - 1;
    if (!index.range_present(range.start, last)) return std::nullopt;
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // Lue récemment pour l'élagage ; la date retouchée fait oublier l'entrée, rouverte avec la
    // nouvelle date : au plus une écriture de date par intervalle.
    if (now_s - entry.data_modified_s >= WEATHER_TOUCH_INTERVAL_S) ::futimens(entry.data->get(), nullptr);
    // Both bounds are inclusive, hence the + 1: 90 to 99 is 10 bytes.
    const std::uint64_t length = last - range.start + 1;
    // The slice shares ownership of the descriptor held in entry.data, so the reply does not
    // depend on the entry staying in the cache.
    return cached_response(loopback::FileSlice{entry.data, range.start, length}, length, range.start, last,
                           index.total, ranged);
}

}  // namespace

std::optional<RangeRequest> parse_range_header(const loopback::RequestHeader& headers) {
    const auto found = headers.find(bhttp::field::range);
    if (found == headers.end()) return std::nullopt;
    const std::string_view raw(found->value().data(), found->value().size());
    // The raw value is checked before trimming, so a character that is not accepted refuses the
    // header even at its edges.
    if (!is_visible_header_text(raw)) return std::nullopt;
    const std::string_view value = trimmed_header_text(raw);
    if (!value.starts_with("bytes=")) return std::nullopt;
    const std::string_view rest = value.substr(6);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto start = header_decimal(rest.substr(0, dash));
    if (!start) return std::nullopt;
    RangeRequest range{*start, std::nullopt};
    // For "bytes=100-" nothing follows the dash, so the end stays unset and the callers read that
    // as up to the last byte of the archive.
    const std::string_view after = trimmed_header_text(rest.substr(dash + 1));
    if (!after.empty()) {
        const auto end = header_decimal(after);
        // Equal bounds are valid, since the end is inclusive: "bytes=5-5" asks for one byte. A
        // reversed pair such as "bytes=9-5" gives nothing.
        if (!end || *end < *start) return std::nullopt;
        range.end = *end;
    }
    return range;
}

loopback::Response cached_response(loopback::ReplyBody::value_type body, std::uint64_t length, std::uint64_t first,
                                   std::uint64_t last, std::uint64_t total, bool ranged) {
    // The status follows what the request carried, not what is sent: "bytes=0-" covers the whole
    // archive yet still gets 206.
    loopback::Response response = loopback::empty_reply(ranged ? HttpStatus::partial_content : HttpStatus::ok);
    response.body() = std::move(body);
    response.set(bhttp::field::access_control_allow_origin, "*");
    response.set(bhttp::field::access_control_expose_headers, EXPOSED_HEADERS);
    response.set(bhttp::field::accept_ranges, "bytes");
    response.set(bhttp::field::content_type, "application/octet-stream");
    response.set(bhttp::field::content_length, std::to_string(length));
    if (ranged) {
        // The total after the slash is the size of the whole archive, not of this reply, for
        // example "bytes 90-99/100".
        response.set(bhttp::field::content_range,
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total));
    }
    return response;
}

runtime::Task<loopback::Response> serve_weather_cache(const loopback::RouteRequest& request,
                                                      const WeatherService& service) {
    auto key = sanitized_key(request.captures.front());
    if (!key) co_return error_reply(HttpStatus::bad_request, key.error());
    // Presence is tested apart from parsing because parse_range_header returns nothing both for a
    // missing header and for an unreadable one. The first means the whole archive, the second must
    // end in a 416.
    const bool ranged = request.header.find(bhttp::field::range) != request.header.end();
    RangeRequest range;
    if (ranged) {
        auto parsed = parse_range_header(request.header);
        if (!parsed) co_return error_reply(HttpStatus::range_not_satisfiable, "range invalide");
        range = *parsed;
    }
    if (service.root) {
        // Chemin rapide, sans verrou : l'entrée gardée ouverte (sans chemin à refaire), ou ouverte
        // une fois par le groupe bloquant.
        auto lookup = service.open_entries->find(*key);
        // A hit that lacks a block goes straight to ensure_weather_range below; only a miss leads
        // to opening the files.
        if (lookup.hit) {
            if (auto answered = from_open_entry(*lookup.hit, range, ranged)) co_return std::move(*answered);
        } else if (auto paths = cache_paths(*service.root, *key)) {
            // The closure owns copies of all it needs because it runs on the blocking group. The
            // generation read by find goes back to open unchanged.
            auto open = [entries = service.open_entries, key = *key, paths = *paths,
                         generation = lookup.generation]() -> Result<std::optional<OpenEntry>> {
                return entries->open(key, paths, generation);
            };
            auto opened = co_await runtime::run_blocking(std::move(open));
            // Neither a failed open nor an absent entry is reported to the page: control falls
            // through to the slower path, which can still obtain the range.
            if (opened && *opened) {
                if (auto answered = from_open_entry(**opened, range, ranged)) co_return std::move(*answered);
            }
        }
    }
    auto ensured = co_await ensure_weather_range(service, *key, range.start, range.end);
    if (!ensured) {
        const auto status = ensured.error().kind == WeatherFailureKind::Unreachable ? HttpStatus::gateway_timeout
                                                                                    : HttpStatus::bad_gateway;
        co_return error_reply(status, ensured.error().message);
    }
    const std::uint64_t total = ensured->total;
    // The clamp is repeated here because the total is only known once ensure_weather_range has
    // succeeded.
    const std::uint64_t last = range.end ? std::min(*range.end, total - 1) : total - 1;
    auto paths = cache_paths(*service.root, *key);
    if (!paths) co_return error_reply(HttpStatus::bad_request, paths.error());
    auto read = [data = paths->data, start = range.start, last]() { return read_span(data, start, last); };
    auto bytes = co_await runtime::run_blocking(std::move(read));
    if (!bytes) co_return error_reply(HttpStatus::internal_server_error, bytes.error());
    const std::uint64_t length = bytes->size();
    co_return cached_response(std::move(*bytes), length, range.start, last, total, ranged);
}

loopback::Handler weather_cache_handler(std::shared_ptr<const WeatherService> service) {
    // The closure owns the service, but the coroutine holds only references to it and to the
    // request. Both the handler and the request must therefore outlive the task it returns.
    return [service = std::move(service)](const loopback::RouteRequest& request) {
        return serve_weather_cache(request, *service);
    };
}

}  // namespace ventrel_lib::weather_cache
