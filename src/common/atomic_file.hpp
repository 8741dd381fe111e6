#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

// Remplace tout le contenu du fichier sans qu'un lecteur puisse en voir une partie : écriture
// dans un fichier temporaire unique du même dossier, fsync, puis renommage par-dessus la cible.
// Une écriture interrompue laisse l'ancien fichier intact. Échec : « {step}: {message du système} »,
// le fichier temporaire retiré.
Status replace_file_contents(const std::filesystem::path& target, std::string_view contents, std::string_view step);

}  // namespace ventrel_lib
