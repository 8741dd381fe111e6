#pragma once

#include <span>

#include "commands/command_descriptor.hpp"
#include "commands/invoke_handler.hpp"

namespace ventrel_lib {

// Les 59 commandes de la page, dans l'ordre de la table.
std::span<const commands::CommandDescriptor> command_table();

// Le répartiteur de la table : une valeur constante, construite au premier usage.
const commands::Dispatcher& command_dispatcher();

}  // namespace ventrel_lib
