#pragma once

// Route GET /weather-cache/*key de la boucle locale : le lecteur PMTiles de la page y lit les
// archives météo par plages, servies du disque ou d'abord demandées à la distribution.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "loopback/route.hpp"
#include "weather_cache/weather_service.hpp"

namespace ventrel_lib::weather_cache {

struct RangeRequest {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;  // compris
};

// « bytes=a-b » ou « bytes=a- » ; rien sans en-tête, pour une plage par la fin, une liste ou un
// nombre illisible.
std::optional<RangeRequest> parse_range_header(const loopback::RequestHeader& headers);

// 206 avec Content-Range quand la requête portait un Range, 200 sinon.
loopback::Response cached_response(loopback::ReplyBody::value_type body, std::uint64_t length, std::uint64_t first,
                                   std::uint64_t last, std::uint64_t total, bool ranged);

runtime::Task<loopback::Response> serve_weather_cache(const loopback::RouteRequest& request,
                                                      const WeatherService& service);

loopback::Handler weather_cache_handler(std::shared_ptr<const WeatherService> service);

}  // namespace ventrel_lib::weather_cache
