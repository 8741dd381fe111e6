#pragma once

// Commande « write_debug_report » : un rapport texte (log, txt, json) écrit par le code de
// diagnostic de la page dans un dossier privé de l'utilisateur, pour qu'un développeur le relise.

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/command_descriptor.hpp"
#include "common/result.hpp"

namespace ventrel_lib::reports {

// {$XDG_RUNTIME_DIR}/ventrel-debug, sinon {dossier de cache de l'utilisateur}/ventrel-debug.
std::filesystem::path debug_report_folder();

// Vérifie le nom et la taille, puis écrit le fichier dans `folder` (0o700, créé s'il manque ;
// fichier 0o600, création exclusive, sans suivre de lien). Rend le chemin écrit.
Result<std::filesystem::path> write_debug_report_file(const std::filesystem::path& folder, std::string_view name,
                                                      std::string_view content);

commands::CommandResult write_debug_report(commands::CommandContext& context);

}  // namespace ventrel_lib::reports
