#pragma once

// Descripteur d'une commande de la page : nom exact, mode d'exécution, état géré injecté,
// arguments dans l'ordre, corps.

#include <string_view>
#include <vector>

#include "commands/argument_reader.hpp"
#include "commands/command_call.hpp"
#include "commands/command_context.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::commands {

// « now » répond sur le fil appelant ; « task » part sur l'exécution asynchrone.
enum class Runs { Now, Task };

enum class ManagedField { Db, State, Receiver };

using NowBody = CommandResult (*)(CommandContext& context);
using TaskBody = runtime::Task<CommandResult> (*)(CommandContext context);

struct CommandDescriptor {
    std::string_view name;
    Runs runs;
    std::vector<ManagedField> states;
    std::vector<ArgSpec> args;
    NowBody now = nullptr;
    TaskBody task = nullptr;
};

}  // namespace ventrel_lib::commands
