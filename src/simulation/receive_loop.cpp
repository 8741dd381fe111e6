#include "simulation/receive_loop.hpp"

#include <cstddef>
#include <exception>
#include <span>
#include <vector>

#include <boost/asio/redirect_error.hpp>

#include "runtime/runtime.hpp"
#include "simulation/simulation_constants.hpp"

namespace ventrel_lib::simulation {

namespace {

namespace asio = runtime::asio;
using runtime::Task;

void take_datagram(std::span<const std::byte> datagram, const asio::ip::address& sender, ReceiverShared& shared) {
    // Borne avant toute lecture : une trame géante venue du réseau ne coûte qu'une comparaison.
    if (datagram.size() > MAX_XGPS_DATAGRAM_BYTES) {
        shared.count_invalid();
        return;
    }
    const auto fix = parse_xgps(datagram);
    if (!fix) {
        shared.count_invalid();
        return;
    }
    shared.accept(*fix, sender, Clock::now());
}

// Attendre que la prise soit lisible, puis la vider sans bloquer : un seul réveil pour une
// rafale de trames, et aucune trame laissée en file quand l'émetteur se tait (le dernier point
// n'attend pas la trame suivante).
Task<void> receive_loop(std::shared_ptr<ReceiveTask> task, std::shared_ptr<ReceiverShared> shared) {
    std::vector<std::byte> buffer(RECEIVE_BUFFER_BYTES);
    asio::ip::udp::endpoint sender;
    boost::system::error_code error;
    task->socket.non_blocking(true, error);
    while (!error) {
        co_await task->socket.async_wait(asio::ip::udp::socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
        if (error) break;
        std::size_t taken = 0;
        for (;;) {
            const std::size_t length = task->socket.receive_from(asio::buffer(buffer), sender, 0, error);
            if (error == asio::error::would_block || error == asio::error::try_again) {
                error.clear();
                break;
            }
            if (error) break;
            take_datagram(std::span(buffer.data(), length), sender.address(), *shared);
            // Rendre la main de temps en temps : un flot continu ne doit pas affamer les
            // commandes et le serveur local qui partagent ce fil.
            if (++taken % DATAGRAMS_PER_TURN == 0) co_await asio::post(task->strand, asio::use_awaitable);
        }
    }
    boost::system::error_code ignored;
    task->socket.close(ignored);
}

}  // namespace

void spawn_receive_loop(std::shared_ptr<ReceiveTask> task, std::shared_ptr<ReceiverShared> shared) {
    auto ended = std::make_shared<runtime::OneShot<bool>::Sender>(task->ended.sender());
    auto finish = [task, ended](std::exception_ptr fault) {
        if (fault) runtime::detail::report_escaped_exception(fault);
        task->finished.store(true);
        ended->send(true);
    };
    asio::co_spawn(task->strand, receive_loop(task, std::move(shared)), std::move(finish));
}

}  // namespace ventrel_lib::simulation
