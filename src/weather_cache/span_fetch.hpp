#pragma once

// Une requête GET d'une plage d'archive à la distribution météo, et la lecture de ses en-têtes
// (ETag fort, Content-Range).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/asio.hpp"
#include "weather_cache/weather_failure.hpp"
#include "weather_cache/weather_service.hpp"

namespace ventrel_lib::weather_cache {

struct SpanResponse {
    std::string body;
    std::uint64_t total = 0;  // taille de l'archive annoncée par le serveur
    std::string revision;     // vide sans ETag fort
};

struct ContentRange {
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t total;
};

// La valeur d'un ETag fort, guillemets compris ; vide pour un ETag absent, faible ou mal formé.
std::string normalized_etag(const std::optional<std::string>& value);

// « bytes a-b/t », ou rien (total « * » compris).
std::optional<ContentRange> parse_content_range(std::string_view value);

// `length` octets à partir de `start` (en-tête Range), ou toute l'archive sans longueur. Le corps
// est borné à ce qui a été demandé et à la fin de l'archive. Une réponse sans plage n'est reçue
// que si sa longueur est celle que le manifeste donne pour la clé.
runtime::Task<Result<SpanResponse, WeatherFailure>> fetch_weather_span(const WeatherService& service,
                                                                       const std::string& key, std::uint64_t start,
                                                                       std::optional<std::uint64_t> length);

}  // namespace ventrel_lib::weather_cache
