#pragma once

#include <span>
#include <string_view>

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::commands {

// Les 59 commandes de la page, dans l'ordre de la table.
std::span<const CommandDescriptor> command_table();

// Recherche exacte (casse et blancs compris) ; nullptr pour un nom inconnu.
const CommandDescriptor* find_command(std::string_view name);

}  // namespace ventrel_lib::commands
