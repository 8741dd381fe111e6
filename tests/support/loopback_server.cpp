/*
 * Runs the application's loopback server inside a test and builds the router it serves.
 * test_router takes the real route table and swaps in the test's handlers; LoopbackServer then
 * listens on a free port and accepts connections in a task on the shared runtime until it is
 * destroyed. unreachable_upstreams gives the settings to start from, in which a test replaces the
 * addresses it needs.
 */
#include "support/loopback_server.hpp"

#include <algorithm>
#include <future>
#include <stdexcept>

#include "loopback/listener.hpp"
#include "app/route_table.hpp"
#include "loopback/server.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_test {

namespace asio = ventrel_lib::runtime::asio;
using ventrel_lib::runtime::Task;

// Held through a shared_ptr by both the server object and the accepting task, so the acceptor
// stays alive until the last of them lets go.
struct LoopbackServer::Listening {
    explicit Listening(asio::ip::tcp::acceptor a) : acceptor(std::move(a)) {}
    asio::ip::tcp::acceptor acceptor;
};

LoopbackServer::LoopbackServer(ventrel_lib::loopback::Router router) {
    auto& runtime = ventrel_lib::runtime::Runtime::shared();
    // Port 0 asks the system for any free port; the real number is read back from the acceptor
    // below.
    auto acceptor = ventrel_lib::loopback::open_listener(runtime.executor(), "127.0.0.1:0");
    if (!acceptor) throw std::runtime_error("écoute de test : " + acceptor.error());
    listening_ = std::make_shared<Listening>(std::move(acceptor).value());
    port_ = listening_->acceptor.local_endpoint().port();
    auto shared_router = std::make_shared<const ventrel_lib::loopback::Router>(std::move(router));
    // The task captures its own shares of the acceptor and the router and nothing of this object,
    // which may be destroyed while the task is still winding down.
    ventrel_lib::runtime::spawn([listening = listening_, shared_router]() -> Task<void> {
        co_await ventrel_lib::loopback::accept_connections(listening->acceptor, shared_router);
    });
}

// L'écoute appartient à l'exécution partagée : elle est fermée depuis celle-ci.
LoopbackServer::~LoopbackServer() {
    // The posted lambda uses this promise and this object by reference, so the destructor must
    // wait for it to finish. The wait covers closing the acceptor, not the end of connections
    // already accepted.
    std::promise<void> closed;
    asio::post(listening_->acceptor.get_executor(), [&] {
        boost::system::error_code ignored;
        listening_->acceptor.close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
}

ventrel_lib::proxies::ProxySettings unreachable_upstreams() {
    // Le port 1 n'écoute pas : un relais oublié par le test échoue sans quitter la machine.
    const std::string nowhere = "http://127.0.0.1:1";
    ventrel_lib::proxies::ProxySettings settings;
    settings.otm_base_url = settings.sat_base_url = settings.ign_base_url = settings.ban_base_url = nowhere;
    settings.glyphs_base_url = nowhere;
    settings.sofia_base_url = settings.eaip_base_url = settings.supaip_base_url = nowhere;
    // The list keeps its number of mirrors; only the addresses change.
    for (auto& url : settings.overpass_mirror_urls) url = nowhere + "/api/interpreter";
    settings.ign_key = "cle-de-test";
    return settings;
}

ventrel_lib::loopback::Router test_router(ventrel_lib::proxies::ProxySettings settings,
                                          const ventrel_lib::app_context::DataFolders& folders,
                                          std::vector<HandlerSwap> swaps,
                                          std::shared_ptr<ventrel_lib::pdf_staging::PdfStagingStore> staging,
                                          std::shared_ptr<const ventrel_lib::weather_cache::WeatherService> weather) {
    // Without a store from the caller, each router gets its own, so staged files do not pass from
    // one test to another.
    if (!staging) staging = std::make_shared<ventrel_lib::pdf_staging::PdfStagingStore>();
    auto routes = ventrel_lib::local_routes(
        std::make_shared<const ventrel_lib::proxies::ProxySettings>(std::move(settings)), folders, std::move(staging),
        std::move(weather));
    // Swaps are applied before the router takes the routes. The pattern must match the table's
    // text exactly; an unknown pattern or method throws, so a typing error cannot leave the real
    // handler in place unnoticed. If two swaps name the same pattern and method, the last one
    // wins.
    for (auto& swap : swaps) {
        auto route = std::ranges::find(routes, swap.pattern, &ventrel_lib::loopback::Route::pattern);
        if (route == routes.end()) throw std::runtime_error("route absente de la table : " + swap.pattern);
        auto method = std::ranges::find(route->methods, swap.method, &ventrel_lib::loopback::MethodHandler::method);
        if (method == route->methods.end()) throw std::runtime_error("méthode absente de la route : " + swap.pattern);
        method->handler = std::move(swap.handler);
    }
    return ventrel_lib::loopback::Router(std::move(routes));
}

}  // namespace ventrel_test
