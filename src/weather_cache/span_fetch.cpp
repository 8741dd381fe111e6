#include "weather_cache/span_fetch.hpp"

#include "http/status_text.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/header_values.hpp"
#include "weather_cache/json_fetch.hpp"
#include "weather_cache/weather_constants.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::weather_cache {

namespace {

WeatherFailure transport_failure(const http::HttpError& error) {
    switch (error.kind) {
        case http::TransportFailure::Read:
            return WeatherFailure("lecture archive météo impossible: " + error.description);
        case http::TransportFailure::Other:
            return WeatherFailure("archive météo inaccessible: " + error.description);
        default:
            return WeatherFailure(WeatherFailureKind::Unreachable, "distribution météo injoignable: " + error.description);
    }
}

// La taille du manifeste pour la clé ; le manifeste est lu une fois s'il ne l'a pas encore été.
runtime::Task<std::optional<std::uint64_t>> manifest_bytes(const WeatherService& service, const std::string& key) {
    if (!service.manifest_sizes->known()) {
        auto manifest = co_await fetch_weather_json(service, WEATHER_MANIFEST_KEY);
        (void)manifest;  // sans manifeste, aucune taille : la réponse sans plage est refusée
    }
    co_return service.manifest_sizes->bytes_of(key);
}

}  // namespace

std::string normalized_etag(const std::optional<std::string>& value) {
    if (!value || !is_visible_header_text(*value)) return {};
    if (value->size() >= 2 && value->starts_with("W/")) return {};
    return *value;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    if (!is_visible_header_text(value)) return std::nullopt;
    value = trimmed_header_text(value);
    if (!value.starts_with("bytes ")) return std::nullopt;
    const std::string_view rest = value.substr(6);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = rest.substr(0, slash);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = header_decimal(range.substr(0, dash));
    const auto last = header_decimal(range.substr(dash + 1));
    const auto total = header_decimal(rest.substr(slash + 1));
    if (!first || !last || !total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

runtime::Task<Result<SpanResponse, WeatherFailure>> fetch_weather_span(const WeatherService& service,
                                                                       const std::string& key, std::uint64_t start,
                                                                       std::optional<std::uint64_t> length) {
    auto url = weather_distribution_url(service.base_url, key);
    if (!url) co_return fail_with(WeatherFailure(std::move(url).error()));
    http::HttpRequest request;
    request.url = std::move(*url);
    if (length) {
        if (*length == 0) co_return fail_with(WeatherFailure("plage météo vide"));
        request.headers = {{"Range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + *length - 1)}};
    }
    // Même une plage : un serveur qui l'ignore renvoie toute l'archive, reçue ici jusqu'à la borne.
    request.max_body_bytes = WEATHER_UNRANGED_BODY_MAX_BYTES;
    auto answer = co_await service.client().send(std::move(request));
    if (!answer) co_return fail_with(transport_failure(answer.error()));
    if (!answer->is_success()) co_return fail_with(WeatherFailure("archive météo " + http::http_status_text(answer->status)));

    SpanResponse span;
    span.revision = normalized_etag(http::header_value(answer->headers, "etag"));
    const auto content_range = [&]() -> std::optional<ContentRange> {
        const auto header = http::header_value(answer->headers, "content-range");
        return header ? parse_content_range(*header) : std::nullopt;
    }();
    span.body = std::move(answer->body);
    const std::uint64_t served_start = content_range ? content_range->first : 0;
    span.total = content_range ? content_range->total : span.body.size();
    if (served_start != start) co_return fail_with(WeatherFailure("plage météo servie incohérente"));
    if (!content_range) {
        // Sans plage, seule l'archive entière du manifeste est reçue : une page de portail captif
        // servie en 200 n'entre jamais dans le cache.
        const auto expected = co_await manifest_bytes(service, key);
        if (!expected || *expected != span.body.size()) {
            co_return fail_with(WeatherFailure("archive météo servie sans plage, longueur différente du manifeste"));
        }
    }
    // Les octets au-delà de la plage demandée ou de l'archive ne sont pas écrits : le fichier garde
    // sa taille. L'archive entière reçue sans plage est gardée entière.
    std::uint64_t keep = span.body.size();
    if (length && content_range) keep = std::min(keep, *length);
    keep = std::min(keep, span.total > start ? span.total - start : 0);
    span.body.resize(static_cast<std::size_t>(keep));
    co_return span;
}

}  // namespace ventrel_lib::weather_cache
