#pragma once

// Racine du cache météo : {dossier de données}/weather-cache, connue des dossiers de
// l'application (DataFolders) une fois créée.

#include <filesystem>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::weather_cache {

inline constexpr const char* WEATHER_CACHE_DIRECTORY = "weather-cache";
inline constexpr const char* WEATHER_CACHE_NOT_INITIALISED = "cache météo non initialisé";

// Crée {application_directory}/weather-cache, parents compris, et rend ce chemin.
Result<std::filesystem::path> init_weather_cache(const std::filesystem::path& application_directory);

// La racine, ou WEATHER_CACHE_NOT_INITIALISED quand elle n'a pas pu être créée.
Result<std::filesystem::path> weather_cache_root(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::weather_cache
