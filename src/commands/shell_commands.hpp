#pragma once

// Les deux commandes qui n'appartiennent à aucune fonctionnalité.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::commands {

// Toujours false : le menu développeur ne s'ouvre que par le code d'accès tapé.
CommandResult is_dev_mode(CommandContext& context);
// Lit la charge et l'abandonne sans rien garder ni journaliser.
CommandResult stash_tuning_defaults(CommandContext& context);

}  // namespace ventrel_lib::commands
