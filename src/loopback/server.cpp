/*
 * Opens the loopback listener and starts one coroutine per accepted connection. serve owns the
 * acceptor and stays suspended in accept_connections, which borrows it by reference until
 * listening ends. The connections share the router, which stays alive as long as one of them holds
 * it.
 */
#include "loopback/server.hpp"

#include <iostream>
#include <string>

#include <boost/asio/redirect_error.hpp>

#include "loopback/connection.hpp"
#include "loopback/listener.hpp"
#include "loopback/loopback_constants.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::loopback {

namespace asio = runtime::asio;
using tcp = asio::ip::tcp;

runtime::Task<void> accept_connections(tcp::acceptor& acceptor, std::shared_ptr<const Router> router) {
    const auto executor = acceptor.get_executor();
    for (;;) {
        boost::system::error_code error;
        tcp::socket socket = co_await accept_close_on_exec(acceptor, error);
        // Closing the acceptor is the normal way out, so it is tested before the error is
        // reported.
        if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (error) {
            std::cerr << LOOPBACK_LOG_TAG << " acceptation impossible: " << error.message() << std::endl;
            // The pause keeps a lasting error, such as running out of descriptors, from spinning
            // the loop.
            asio::steady_timer pause(executor, ACCEPT_RETRY_DELAY);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            continue;
        }
        // The loop does not wait for the connection: an exception that leaves it arrives in this
        // handler, and accepting goes on.
        asio::co_spawn(executor, serve_connection(std::move(socket), router), [](std::exception_ptr escaped) {
            if (escaped) runtime::detail::report_escaped_exception(escaped);
        });
    }
}

runtime::Task<void> serve(std::shared_ptr<const Router> router) {
    const std::string address = std::string(LISTEN_HOST) + ":" + std::to_string(LOOPBACK_PORT);
    auto acceptor = open_listener(co_await asio::this_coro::executor, address);
    if (!acceptor) {
        std::cerr << BIND_FAILURE << ": " << acceptor.error() << std::endl;
        co_return;
    }
    std::cerr << LOOPBACK_LOG_TAG << " écoute sur " << base_url(*acceptor) << std::endl;
    co_await accept_connections(*acceptor, std::move(router));
}

}  // namespace ventrel_lib::loopback
