#pragma once

// Répartiteur des commandes de la page : reçoit sa table du haut du programme.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/command_call.hpp"
#include "commands/command_descriptor.hpp"

namespace ventrel_lib::commands {

// Rejet de la coquille pour un nom inconnu.
std::string command_not_found(const std::string& name);

class Dispatcher {
public:
    // La table doit vivre plus longtemps que le répartiteur.
    explicit Dispatcher(std::span<const CommandDescriptor> table);

    // Recherche exacte (casse et blancs compris) ; nullptr pour un nom inconnu.
    const CommandDescriptor* find(std::string_view name) const;

    // Répartit un appel : true quand le nom est celui d'une commande (la réponse viendra d'elle,
    // tout de suite ou plus tard), false sinon (l'appel reste intact).
    bool invoke_handler(CommandCall& call) const;

    // Répartit et, pour un nom inconnu, rejette avec « Command {name} not found ».
    void dispatch(CommandCall call) const;

private:
    std::unordered_map<std::string_view, const CommandDescriptor*> by_name_;
};

// Ce que la coquille reçoit pour remettre les appels de la page.
using DispatchFunction = std::function<void(CommandCall)>;

}  // namespace ventrel_lib::commands
