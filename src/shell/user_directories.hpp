#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::shell {

// Dossier de données de l'application : dossier de données XDG de l'utilisateur
// (XDG_DATA_HOME, sinon ~/.local/share) joint à l'identifiant. Ne crée rien.
Result<std::filesystem::path> user_application_data_directory(std::string_view identifier);

}  // namespace ventrel_lib::shell
