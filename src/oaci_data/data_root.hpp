#pragma once

// Racine des données cartographiques : {dossier de données}/data, fixée une fois au démarrage.

#include <filesystem>

#include "common/result.hpp"

namespace ventrel_lib::app_context {
class AppHandle;
}

namespace ventrel_lib::oaci_data {

inline constexpr const char* DATA_ROOT_DIRECTORY = "data";
inline constexpr const char* TERRAIN_DIRECTORY = "terrain";
inline constexpr const char* FONTS_DIRECTORY = "fonts";
inline constexpr const char* DATA_ROOT_NOT_INITIALISED = "dossier DATA OACI non initialisé";

// Résout le dossier de données et prépare la racine.
Status init(const app_context::AppHandle& app);
// Crée la racine et ses sous-dossiers ; fixe DATA_ROOT au premier appel seulement.
Status init_root(const std::filesystem::path& root);
Result<std::filesystem::path> data_root();

}  // namespace ventrel_lib::oaci_data
