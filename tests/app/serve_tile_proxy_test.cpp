#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "loopback/loopback_constants.hpp"
#include "app/route_table.hpp"
#include "runtime/runtime.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_lib;
namespace asio = runtime::asio;
using tcp = asio::ip::tcp;

const tcp::endpoint LOOPBACK_ENDPOINT(asio::ip::make_address("127.0.0.1"), loopback::LOOPBACK_PORT);

bool port_answers() {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(LOOPBACK_ENDPOINT, error);
    return !error;
}

// Le vrai port de l'application : pris par le test d'abord, puis laissé au serveur.
TEST(TileProxyServer, ReportsATakenPortThenListensOnItOnceFree) {
    asio::io_context io;
    tcp::acceptor holder(io);
    boost::system::error_code error;
    holder.open(tcp::v4(), error);
    // Comme le serveur : un TIME_WAIT laissé par un test précédent ne compte pas comme pris.
    holder.set_option(tcp::acceptor::reuse_address(true), error);
    holder.bind(LOOPBACK_ENDPOINT, error);
    const bool held_by_test = !error;
    if (held_by_test) holder.listen();

    const auto router =
        std::make_shared<const loopback::Router>(ventrel_test::test_router(ventrel_test::unreachable_upstreams()));
    testing::internal::CaptureStderr();
    std::promise<void> ended;
    runtime::spawn([&ended, router]() -> runtime::Task<void> {
        co_await ventrel_lib::serve_tile_proxy(router);
        ended.set_value();
    });
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "impossible de démarrer le proxy de tuiles: Address already in use\n");
    if (!held_by_test) GTEST_SKIP() << "le port 14300 est tenu par un autre programme";

    holder.close();
    testing::internal::CaptureStderr();
    runtime::spawn([router] { return ventrel_lib::serve_tile_proxy(router); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!port_answers() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // C'est bien le routeur de l'application, garde comprise. Le port répond dès l'écoute, avant la
    // ligne du journal ; une réponse HTTP, elle, vient de la boucle d'acceptation, lancée après.
    EXPECT_EQ(ventrel_test::send_request(loopback::LOOPBACK_PORT, {"GET", "/rien"}).status, 404u);
    EXPECT_EQ(ventrel_test::send_request(loopback::LOOPBACK_PORT, {"GET", "/rien", {{"Host", "example.org"}}}).status,
              403u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tile proxy] écoute sur http://127.0.0.1:14300\n");
}

}  // namespace
