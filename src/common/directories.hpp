#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

// Crée le dossier et ses parents manquants ; un dossier existant n'est pas une erreur.
// Échec : « {step}: {message du système} ».
Status create_directory_tree(const std::filesystem::path& folder, std::string_view step);

// Pareil, chaque dossier créé en 0o700 (lu par son seul propriétaire) ; les dossiers qui
// existent déjà gardent leurs droits.
Status create_private_directory_tree(const std::filesystem::path& folder, std::string_view step);

}  // namespace ventrel_lib
