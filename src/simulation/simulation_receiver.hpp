#pragma once

// État géré du lien simulateur : un verrou asynchrone à un jeton autour du récepteur UDP
// en marche, vide au démarrage.

#include <optional>

#include "runtime/async_lock.hpp"

namespace ventrel_lib::simulation {

// Récepteur UDP en marche ; ses champs arrivent avec le récepteur des trames XGPS.
struct RunningReceiver {};

class SimulationReceiver : public runtime::AsyncLocked<std::optional<RunningReceiver>> {};

}  // namespace ventrel_lib::simulation
