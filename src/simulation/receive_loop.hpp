#pragma once

// Tâche de réception des trames XGPS : lit la prise jusqu'à une erreur ou sa fermeture.

#include <memory>

#include "simulation/simulation_receiver.hpp"

namespace ventrel_lib::simulation {

// Lancée sur le brin de la tâche ; marque `finished` et prévient `ended` en sortant.
void spawn_receive_loop(std::shared_ptr<ReceiveTask> task, std::shared_ptr<ReceiverShared> shared);

}  // namespace ventrel_lib::simulation
