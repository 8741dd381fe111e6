/*
 * Opens the listening socket and accepts connections through direct system calls, so that
 * close-on-exec is set as each descriptor is created, then hands the descriptors to Asio. The
 * address is split and resolved, and one acceptor is tried on each endpoint until one listens.
 * That acceptor is non-blocking, which the accept loop relies on.
 */
#include "loopback/listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/redirect_error.hpp>

namespace ventrel_lib::loopback {

namespace {

namespace asio = runtime::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Call it right after the failed system call, before anything else can overwrite errno.
error_code last_system_error() { return {errno, boost::system::system_category()}; }

// Le descripteur naît fermé à l'exécution : les processus que lance la vue web n'héritent pas
// de l'écoute (ils tiendraient le port après la fin de l'application).
error_code open_close_on_exec(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    const tcp protocol = endpoint.protocol();
    const int descriptor = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (descriptor == -1) return last_system_error();
    error_code error;
    acceptor.assign(protocol, descriptor, error);
    // Until assign succeeds the acceptor does not own the descriptor, so it has to be closed by
    // hand.
    if (error) ::close(descriptor);
    return error;
}

// Each step runs only if the previous one succeeded. On failure the acceptor is closed again,
// because assigning the next endpoint's descriptor to an open one would fail.
error_code try_listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    error_code error = open_close_on_exec(acceptor, endpoint);
    // Relancer l'application aussitôt après l'avoir quittée ne doit pas buter sur TIME_WAIT.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    // Without this, accept4 would block the thread when no connection is pending, instead of
    // returning EAGAIN.
    if (!error) acceptor.native_non_blocking(true, error);
    if (error && acceptor.is_open()) {
        // A separate variable keeps the close from replacing the error to be reported.
        error_code ignored;
        acceptor.close(ignored);
    }
    return error;
}

}  // namespace

Result<tcp::acceptor> open_listener(asio::any_io_executor executor, std::string_view address_text) {
    const auto colon = address_text.rfind(':');
    const std::string host(address_text.substr(0, colon));
    const std::string port(colon == std::string_view::npos ? std::string_view{} : address_text.substr(colon + 1));
    tcp::resolver resolver(executor);
    error_code error;
    const auto endpoints =
        resolver.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, error);
    if (error || endpoints.empty()) return fail("could not resolve to any address");

    tcp::acceptor acceptor(executor);
    for (const auto& entry : endpoints) {
        error = try_listen(acceptor, entry.endpoint());
        if (!error) return acceptor;
    }
    return fail(error.message());
}

runtime::Task<tcp::socket> accept_close_on_exec(tcp::acceptor& acceptor, error_code& error) {
    for (;;) {
        const int descriptor = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor != -1) {
            tcp::socket socket(acceptor.get_executor());
            socket.assign(acceptor.local_endpoint(error).protocol(), descriptor, error);
            if (error) ::close(descriptor);
            co_return socket;
        }
        // An interrupted call, or a client gone before being accepted, says nothing about the
        // listener itself, so the loop tries again.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = last_system_error();
            co_return tcp::socket(acceptor.get_executor());
        }
        // Reached only when no connection is pending; once the listener is readable, the loop
        // calls accept4 again.
        co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return tcp::socket(acceptor.get_executor());
    }
}

std::string base_url(const tcp::acceptor& acceptor) {
    error_code error;
    // Asking the socket gives the real port even when port 0 let the system choose one.
    const tcp::endpoint endpoint = acceptor.local_endpoint(error);
    return "http://" + endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace ventrel_lib::loopback
