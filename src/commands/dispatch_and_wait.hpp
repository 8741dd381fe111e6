#pragma once

// Un appel de la page passé au répartiteur, réponse attendue : pour les outils, les bancs de
// mesure et les essais, qui n'ont pas de page pour la recevoir.

#include <string>

#include "commands/command_call.hpp"
#include "commands/invoke_handler.hpp"

namespace ventrel_lib::commands {

// Répartit l'appel et attend sa réponse, donnée tout de suite ou plus tard par une tâche ; un nom
// inconnu reçoit le rejet « Command {name} not found ».
CommandReply dispatch_and_wait(const Dispatcher& dispatcher, const app_context::AppHandle& app, std::string name,
                               CallArguments args);

}  // namespace ventrel_lib::commands
