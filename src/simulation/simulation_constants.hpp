#pragma once

// Constantes du lien simulateur : adresse d'écoute, tailles de trame, verrou de l'émetteur et
// textes des réponses.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace ventrel_lib::simulation {

// Toutes les interfaces IPv4 : un simulateur sur un autre PC du réseau est l'usage normal.
inline constexpr std::string_view SIMULATION_BIND_HOST = "0.0.0.0";
inline constexpr unsigned short SIMULATION_UDP_PORT = 49002;

// Tampon de réception unique de la tâche : la plus grande charge utile d'un datagramme UDP.
inline constexpr std::size_t RECEIVE_BUFFER_BYTES = 65536;
// File de réception demandée au noyau (il la borne à sa limite, net.core.rmem_max).
inline constexpr std::size_t RECEIVE_QUEUE_BYTES = 4 * 1024 * 1024;
// Une phrase XGPS tient largement dans 1 024 octets ; au-delà, la trame est jetée sans être lue.
inline constexpr std::size_t MAX_XGPS_DATAGRAM_BYTES = 1024;
// Au-delà de 1 000 kt, ce n'est pas un avion : le point n'atteint jamais la carte.
inline constexpr double METRES_PER_NAUTICAL_MILE = 1852.0;
inline constexpr double MAX_GROUND_SPEED_KT = 1000.0;
inline constexpr double MAX_GROUND_SPEED_MPS = MAX_GROUND_SPEED_KT * METRES_PER_NAUTICAL_MILE / 3600.0;
// L'émetteur du dernier point garde le lien tant qu'il envoie au moins toutes les 5 s.
inline constexpr std::chrono::seconds SENDER_LATCH{5};
// Trames lues d'affilée avant de rendre la main aux autres tâches du fil d'exécution.
inline constexpr std::size_t DATAGRAMS_PER_TURN = 64;

inline constexpr std::string_view SIMULATION_BIND_FAILED = "simulation_bind: ";
inline constexpr std::string_view SIMULATION_RECEIVE_FAILED = "simulation_receive_failed";

}  // namespace ventrel_lib::simulation
