#pragma once

// Racine du cache météo : {dossier de données}/weather-cache, fixée une fois au démarrage.

#include <filesystem>

#include "common/result.hpp"

namespace ventrel_lib::app_context {
class AppHandle;
}

namespace ventrel_lib::weather_cache {

inline constexpr const char* WEATHER_CACHE_DIRECTORY = "weather-cache";
inline constexpr const char* WEATHER_CACHE_NOT_INITIALISED = "cache météo non initialisé";

Status init_weather_cache(const app_context::AppHandle& app);
Result<std::filesystem::path> weather_cache_root();

}  // namespace ventrel_lib::weather_cache
