#pragma once

// Appelle une commande par le vrai répartiteur et attend sa réponse (immédiate ou d'une tâche).

#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_call.hpp"

namespace ventrel_test {

ventrel_lib::commands::CommandReply dispatch_and_wait(const ventrel_lib::app_context::AppHandle& app, const std::string& name,
                                                      nlohmann::json args);

}  // namespace ventrel_test
