#pragma once

// Commande « save_json » : le pilote choisit un fichier dans le dialogue d'enregistrement, le
// texte y est écrit d'un bloc.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::export_files {

inline constexpr const char* JSON_FILTER_NAME = "JSON";
inline constexpr const char* JSON_EXTENSION = "json";

// true : fichier écrit ; false : dialogue annulé ; sinon le message d'erreur en français.
runtime::Task<commands::CommandResult> save_json(commands::CommandContext context);

}  // namespace ventrel_lib::export_files
