#pragma once

// Ce que reçoit le corps d'une commande : ses arguments lus et l'état géré qu'elle demande.

#include <memory>
#include <string_view>

#include "commands/argument_reader.hpp"
#include "app_context/app_handle.hpp"

namespace ventrel_lib::persistence {
class AppDb;
}
namespace ventrel_lib::app_update::desktop {
struct AppUpdateState;
}
namespace ventrel_lib::simulation {
class SimulationReceiver;
}

namespace ventrel_lib::commands {

struct CommandContext {
    std::string_view command;
    app_context::AppHandle app;
    CommandArgs args;
    std::shared_ptr<persistence::AppDb> db;
    std::shared_ptr<app_update::desktop::AppUpdateState> update_state;
    std::shared_ptr<simulation::SimulationReceiver> receiver;
};

}  // namespace ventrel_lib::commands
