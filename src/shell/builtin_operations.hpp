#pragma once

// Opérations intégrées de la coquille que la page appelle par le pont (après la table des
// permissions).

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "app_context/app_config.hpp"
#include "shell/page_events.hpp"
#include "shell/shell_window.hpp"

namespace ventrel_lib::shell {

struct BuiltinServices {
    ShellWindow& window;
    PageEvents& events;
    const app_context::AppConfig& config;
    // Lance le binaire de nouveau puis ferme la fenêtre ; échec : la raison, rien n'est fermé.
    std::function<Status()> restart;
};

// Exécute une opération accordée ; une opération accordée que cette coquille ne réalise pas
// répond un échec qui la nomme.
Result<nlohmann::json> run_builtin_operation(std::string_view operation, const nlohmann::json& args,
                                             BuiltinServices& services);

}  // namespace ventrel_lib::shell
