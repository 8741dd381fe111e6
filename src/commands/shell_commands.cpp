/*
 * Both handlers ignore their context and answer at once with a fixed JSON value.
 */
#include "commands/shell_commands.hpp"

namespace ventrel_lib::commands {

CommandResult is_dev_mode(CommandContext&) { return nlohmann::json(false); }

CommandResult stash_tuning_defaults(CommandContext&) { return nlohmann::json(nullptr); }

}  // namespace ventrel_lib::commands
