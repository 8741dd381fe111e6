#pragma once

// Commandes « simulation_start », « simulation_stop » et « simulation_status » de la page.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::simulation {

runtime::Task<commands::CommandResult> simulation_start(commands::CommandContext context);
runtime::Task<commands::CommandResult> simulation_stop(commands::CommandContext context);
runtime::Task<commands::CommandResult> simulation_status(commands::CommandContext context);

}  // namespace ventrel_lib::simulation
