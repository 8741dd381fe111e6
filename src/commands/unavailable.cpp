/*
 * Both entry points, one immediate and one a coroutine, reject with the same JSON string naming
 * the command.
 */
#include "commands/unavailable.hpp"

#include <string>

namespace ventrel_lib::commands {

namespace {
CommandResult unavailable(std::string_view command) {
    return fail_with(nlohmann::json("fonctionnalité non disponible : " + std::string(command)));
}
}  // namespace

CommandResult unavailable_now(CommandContext& context) { return unavailable(context.command); }

// The context is taken by value so that the coroutine frame holds its own.
runtime::Task<CommandResult> unavailable_task(CommandContext context) { co_return unavailable(context.command); }

}  // namespace ventrel_lib::commands
