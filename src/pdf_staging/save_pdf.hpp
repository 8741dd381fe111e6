#pragma once

// Commande « save_pdf » : le PDF mis en attente par la page est pris (une fois), le pilote
// choisit le fichier dans le dialogue d'enregistrement, le PDF y est écrit d'un bloc.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::pdf_staging {

inline constexpr const char* STAGED_ID_INVALID = "stagedId invalide : entier non signé attendu.";

// Le chemin écrit (texte), null quand le pilote annule, sinon le message d'erreur en français.
runtime::Task<commands::CommandResult> save_pdf(commands::CommandContext context);

}  // namespace ventrel_lib::pdf_staging
