#pragma once

// Commandes de la page : « sync_now » (un cycle) et « sync_status » (sans réseau).

#include "commands/command_context.hpp"
#include "commands/command_call.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::sync {

runtime::Task<commands::CommandResult> sync_now(commands::CommandContext context);
commands::CommandResult sync_status_command(commands::CommandContext& context);

}  // namespace ventrel_lib::sync
