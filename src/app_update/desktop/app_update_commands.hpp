/*
 * Declares the update commands, called in order: a download needs an update recorded by a check,
 * and an install needs the archive stored by a download.
 */
#pragma once

// Commandes « app_update_check », « app_update_download » et « app_update_install ».

#include "commands/command_context.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::app_update::desktop {

runtime::Task<commands::CommandResult> app_update_check(commands::CommandContext context);
runtime::Task<commands::CommandResult> app_update_download(commands::CommandContext context);
runtime::Task<commands::CommandResult> app_update_install(commands::CommandContext context);

}  // namespace ventrel_lib::app_update::desktop
