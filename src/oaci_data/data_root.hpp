#pragma once

// Racine des données cartographiques : {dossier de données}/data, connue des dossiers de
// l'application (DataFolders) dès qu'elle est créée.

#include <filesystem>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

inline constexpr const char* DATA_ROOT_DIRECTORY = "data";
inline constexpr const char* TERRAIN_DIRECTORY = "terrain";
inline constexpr const char* FONTS_DIRECTORY = "fonts";
inline constexpr const char* DATA_ROOT_NOT_INITIALISED = "dossier DATA OACI non initialisé";

// Crée la racine et ses sous-dossiers « terrain » et « fonts » ; les fichiers déjà là restent.
Status init_root(const std::filesystem::path& root);

// La racine, ou DATA_ROOT_NOT_INITIALISED tant qu'elle n'est pas prête.
Result<std::filesystem::path> data_root(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::oaci_data
