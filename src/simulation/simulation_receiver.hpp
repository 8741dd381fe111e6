#pragma once

// État géré du lien simulateur : un verrou asynchrone à un jeton autour du récepteur UDP
// en marche, vide au démarrage. Ordre des verrous : celui-ci, puis celui du point partagé.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/async_lock.hpp"
#include "runtime/one_shot.hpp"
#include "simulation/receiver_shared.hpp"

namespace ventrel_lib::simulation {

// La prise et la tâche qui la lit, sur un brin à elles : la fermeture demandée par l'arrêt ne
// croise jamais une lecture.
struct ReceiveTask {
    ReceiveTask(runtime::asio::any_io_executor executor, runtime::asio::ip::udp::socket bound)
        : strand(runtime::asio::make_strand(executor)), socket(std::move(bound)) {}

    runtime::asio::strand<runtime::asio::any_io_executor> strand;
    runtime::asio::ip::udp::socket socket;
    std::atomic<bool> finished{false};
    runtime::OneShot<bool> ended;
};

struct RunningReceiver {
    std::shared_ptr<ReceiverShared> shared;
    std::shared_ptr<ReceiveTask> task;
};

class SimulationReceiver : public runtime::AsyncLocked<std::optional<RunningReceiver>> {};

// Démarre la réception sur `host`:`port` s'il n'y en a pas une qui tourne ; l'échec de la
// prise est « simulation_bind: {texte du système} ».
runtime::Task<Result<void>> start_receiver(SimulationReceiver& receiver, std::string_view host, unsigned short port);
// Arrête la réception et attend la fin de la tâche : la prise est fermée au retour.
runtime::Task<void> stop_receiver(SimulationReceiver& receiver);
// Rien quand rien ne tourne ou qu'aucun point n'est arrivé ; « simulation_receive_failed »
// quand la tâche s'est arrêtée sur une erreur.
runtime::Task<Result<std::optional<ReceiverStatus>>> receiver_status(SimulationReceiver& receiver);

}  // namespace ventrel_lib::simulation
