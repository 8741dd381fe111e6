#include "loopback/listener.hpp"

namespace ventrel_lib::loopback {

namespace {

namespace asio = runtime::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

error_code try_listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    error_code error;
    acceptor.open(endpoint.protocol(), error);
    // Relancer l'application aussitôt après l'avoir quittée ne doit pas buter sur TIME_WAIT.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error && acceptor.is_open()) {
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

std::string base_url(const tcp::acceptor& acceptor) {
    error_code error;
    const tcp::endpoint endpoint = acceptor.local_endpoint(error);
    return "http://" + endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace ventrel_lib::loopback
