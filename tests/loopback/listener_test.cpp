/*
 * Opens a listener, accepts one real connection on it and checks the close-on-exec flag of both
 * sockets.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <future>

#include "loopback/listener.hpp"

namespace {

namespace asio = ventrel_lib::runtime::asio;
using tcp = asio::ip::tcp;

bool closes_on_exec(int descriptor) { return (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0; }

// Ni l'écoute ni une connexion acceptée ne passent aux programmes lancés ensuite (les processus
// de la vue web tiendraient le port).
TEST(Listener, ListeningAndAcceptedSocketsCloseOnExec) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which the client below reads back from
    // local_endpoint().
    auto acceptor = ventrel_lib::loopback::open_listener(io.get_executor(), "127.0.0.1:0");
    ASSERT_TRUE(acceptor) << acceptor.error();
    EXPECT_TRUE(closes_on_exec(acceptor->native_handle()));

    std::promise<int> accepted;
    asio::co_spawn(
        io,
        [&]() -> ventrel_lib::runtime::Task<void> {
            boost::system::error_code error;
            tcp::socket socket = co_await ventrel_lib::loopback::accept_close_on_exec(*acceptor, error);
            EXPECT_FALSE(error) << error.message();
            // Three outcomes travel through one integer: -1 for a failed accept, 0 for a missing
            // flag, 1 for success.
            accepted.set_value(error ? -1 : (closes_on_exec(socket.native_handle()) ? 1 : 0));
        },
        asio::detached);
    tcp::socket client(io);
    // This blocking connect returns before the coroutine has run, because the kernel completes the
    // handshake from the listen queue.
    client.connect(acceptor->local_endpoint());
    io.run_for(std::chrono::seconds(10));
    auto outcome = accepted.get_future();
    // A zero wait is enough once run_for has returned, and it keeps get() from blocking forever if
    // nothing was accepted.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), 1);
}

}  // namespace
