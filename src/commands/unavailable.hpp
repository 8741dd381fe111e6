#pragma once

// Réponse des commandes dont la fonctionnalité n'est pas encore construite.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::commands {

CommandResult unavailable_now(CommandContext& context);
runtime::Task<CommandResult> unavailable_task(CommandContext context);

}  // namespace ventrel_lib::commands
