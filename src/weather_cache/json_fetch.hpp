#pragma once

// Lecture d'un objet JSON de la distribution météo (le manifeste), borné à 64 Mio.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "runtime/asio.hpp"
#include "weather_cache/weather_service.hpp"

namespace ventrel_lib::weather_cache {

// La valeur JSON de l'objet ; celle du manifeste donne aussi au service les tailles des archives.
runtime::Task<Result<nlohmann::ordered_json>> fetch_weather_json(const WeatherService& service, std::string_view key);

}  // namespace ventrel_lib::weather_cache
