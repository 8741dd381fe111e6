#pragma once

#include <string>

#include "commands/command_call.hpp"

namespace ventrel_lib::commands {

// Répartit un appel : true quand le nom est celui d'une commande (la réponse viendra d'elle,
// tout de suite ou plus tard), false sinon (l'appel reste intact).
bool invoke_handler(CommandCall& call);

// Rejet de la coquille pour un nom inconnu.
std::string command_not_found(const std::string& name);

// Répartit et, pour un nom inconnu, rejette avec « Command {name} not found ».
void dispatch(CommandCall call);

}  // namespace ventrel_lib::commands
