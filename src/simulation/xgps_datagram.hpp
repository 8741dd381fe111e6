#pragma once

// Lecture d'une trame XGPS : « XGPS<nom>,longitude,latitude,altitude m,route vraie,vitesse m/s ».

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ventrel_lib::simulation {

struct SimulatorFix {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;  // mètres au-dessus du niveau moyen de la mer, tel qu'envoyé
    double heading = 0;   // route sur le sol, degrés vrais dans [0, 360)
    double speed = 0;     // vitesse sol, m/s
    std::uint64_t ageMs = 0;
    std::uint64_t sequence = 0;
};

// Le point d'une trame valide (âge et numéro à 0), rien pour toute autre trame.
std::optional<SimulatorFix> parse_xgps(std::span<const std::byte> datagram);

}  // namespace ventrel_lib::simulation
