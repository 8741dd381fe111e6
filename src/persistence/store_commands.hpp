#pragma once

// Commandes du magasin lui-même : cache partagé et état de la base.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::persistence {

commands::CommandResult db_healthcheck(commands::CommandContext& context);
commands::CommandResult db_get_cache(commands::CommandContext& context);
commands::CommandResult db_put_cache(commands::CommandContext& context);
commands::CommandResult db_delete_cache_namespace(commands::CommandContext& context);

}  // namespace ventrel_lib::persistence
