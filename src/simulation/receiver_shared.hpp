#pragma once

// Dernier point accepté d'un récepteur démarré, partagé par la tâche de réception et
// « simulation_status » : verrou de l'émetteur (5 s, adresse seule) et numéro de séquence.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "simulation/xgps_datagram.hpp"

namespace ventrel_lib::simulation {

using Clock = std::chrono::steady_clock;

// Ce que « simulation_status » rend : le point, son âge, son numéro, l'adresse de son émetteur
// (sans le port) et le compte des trames refusées depuis le démarrage.
struct ReceiverStatus {
    SimulatorFix fix;
    std::string sender;
    std::uint64_t invalid_datagrams = 0;
};

class ReceiverShared {
public:
    // Point d'une trame valide reçu de `sender` à `now` ; faux quand un autre émetteur tient le lien.
    bool accept(const SimulatorFix& fix, const runtime::asio::ip::address& sender, Clock::time_point now);
    // Trame mal formée, hors bornes ou trop longue.
    void count_invalid() { invalid_datagrams_.fetch_add(1, std::memory_order_relaxed); }
    // Rien avant le premier point accepté.
    std::optional<ReceiverStatus> status(Clock::time_point now) const;

private:
    mutable std::mutex mutex_;
    SimulatorFix fix_;
    std::optional<Clock::time_point> received_at_;
    std::uint64_t sequence_ = 0;
    runtime::asio::ip::address sender_;
    std::atomic<std::uint64_t> invalid_datagrams_{0};
};

// Millisecondes entières écoulées, arrondies vers le bas, sans débordement.
std::uint64_t elapsed_ms(Clock::duration elapsed);

}  // namespace ventrel_lib::simulation
