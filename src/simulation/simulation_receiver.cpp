#include "simulation/simulation_receiver.hpp"

#include "runtime/runtime.hpp"
#include "simulation/receive_loop.hpp"
#include "simulation/simulation_constants.hpp"

namespace ventrel_lib::simulation {

namespace {

namespace asio = runtime::asio;
using runtime::Task;

Result<asio::ip::udp::socket> bind_socket(std::string_view host, unsigned short port) {
    boost::system::error_code error;
    const auto address = asio::ip::make_address(std::string(host), error);
    if (error) return fail(std::string(SIMULATION_BIND_FAILED) + error.message());
    const asio::ip::udp::endpoint endpoint(address, port);
    asio::ip::udp::socket socket(runtime::Runtime::shared().executor());
    socket.open(endpoint.protocol(), error);
    // Pas de SO_REUSEADDR : un port déjà tenu (autre copie, autre logiciel) doit être dit.
    if (!error) socket.bind(endpoint, error);
    if (error) return fail(std::string(SIMULATION_BIND_FAILED) + error.message());
    // File du noyau agrandie (dans la limite du système) : un fil d'exécution retardé par une
    // machine chargée ne doit pas faire jeter par le noyau la dernière trame d'une rafale.
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(RECEIVE_QUEUE_BYTES)), ignored);
    return socket;
}

}  // namespace

Task<Result<void>> start_receiver(SimulationReceiver& receiver, std::string_view host, unsigned short port) {
    auto slot = co_await receiver.lock();
    if (*slot && !(*slot)->task->finished.load()) co_return Result<void>{};
    slot->reset();
    auto socket = bind_socket(host, port);
    if (!socket) co_return socket.failure();
    RunningReceiver running{std::make_shared<ReceiverShared>(),
                            std::make_shared<ReceiveTask>(runtime::Runtime::shared().executor(), std::move(*socket))};
    spawn_receive_loop(running.task, running.shared);
    *slot = std::move(running);
    co_return Result<void>{};
}

Task<void> stop_receiver(SimulationReceiver& receiver) {
    auto slot = co_await receiver.lock();
    if (!*slot) co_return;
    RunningReceiver running = std::move(**slot);
    slot->reset();
    // Fermée sur le brin de la tâche : l'attente en cours se termine, la boucle sort ; le verrou
    // reste pris jusque-là, un démarrage qui suit trouve donc le port libre.
    auto task = running.task;
    asio::dispatch(task->strand, [task] {
        boost::system::error_code ignored;
        task->socket.close(ignored);
    });
    co_await task->ended.receive();
}

Task<Result<std::optional<ReceiverStatus>>> receiver_status(SimulationReceiver& receiver) {
    auto slot = co_await receiver.lock();
    if (!*slot) co_return std::optional<ReceiverStatus>{};
    if ((*slot)->task->finished.load()) co_return fail(std::string(SIMULATION_RECEIVE_FAILED));
    co_return (*slot)->shared->status(Clock::now());
}

}  // namespace ventrel_lib::simulation
