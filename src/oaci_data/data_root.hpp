#pragma once

// Racine des données cartographiques : {dossier de données}/data, connue des dossiers de
// l'application (DataFolders) dès qu'elle est créée.

#include <array>
#include <filesystem>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

inline constexpr const char* DATA_ROOT_DIRECTORY = "data";
inline constexpr const char* TERRAIN_DIRECTORY = "terrain";
inline constexpr const char* FONTS_DIRECTORY = "fonts";
inline constexpr const char* DATA_ROOT_NOT_INITIALISED = "dossier DATA OACI non initialisé";

// Fond mondial et ses deux archives de relief, à la racine ; à aucun pays.
inline constexpr const char* WORLD_ARCHIVE = "world.pmtiles";
inline constexpr const char* WORLD_TERRARIUM_ARCHIVE = "terrain_world_v1_terrarium.pmtiles";
inline constexpr const char* WORLD_HYPSOMETRIC_ARCHIVE = "terrain_world_v1_hypsometric.pmtiles";
inline constexpr std::array<const char*, 3> WORLD_FILES = {WORLD_ARCHIVE, WORLD_TERRARIUM_ARCHIVE,
                                                           WORLD_HYPSOMETRIC_ARCHIVE};

// Crée la racine et ses sous-dossiers « terrain » et « fonts » ; les fichiers déjà là restent.
Status init_root(const std::filesystem::path& root);

// La racine, ou DATA_ROOT_NOT_INITIALISED tant qu'elle n'est pas prête.
Result<std::filesystem::path> data_root(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::oaci_data
