// Serveur de mesure : le vrai serveur de la boucle locale (garde, routeur, connexions) sur un
// seul fil, avec deux routes que nginx sert aussi dans tools/bench-loopback.sh : un petit corps
// en mémoire et des plages des archives d'un dossier, par la vraie route des archives de cartes.
//
//   loopback-bench-server PORT FICHIER_PETIT DOSSIER_PLAGES

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "loopback/listener.hpp"
#include "loopback/replies.hpp"
#include "loopback/server.hpp"
#include "oaci_data/data_file_route.hpp"
#include "oaci_data/data_root.hpp"

namespace {

using namespace ventrel_lib::loopback;
using ventrel_lib::runtime::Task;

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Router bench_router(std::shared_ptr<const std::string> small,
                    const ventrel_lib::app_context::DataFolders& folders) {
    std::vector<Route> routes;
    routes.push_back({"/petit", {{Method::get, [small](const RouteRequest&) -> Task<Response> {
                                      co_return cross_origin_reply(HttpStatus::ok, "text/plain", *small);
                                  }}}});
    routes.push_back({"/plages/:file", {{Method::get, ventrel_lib::oaci_data::data_file_handler(folders)}}});
    return Router(std::move(routes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage : loopback-bench-server PORT FICHIER_PETIT DOSSIER_PLAGES\n";
        return 2;
    }
    auto small = read_file(argv[2]);
    if (!small) {
        std::cerr << "[bench] fichier illisible\n";
        return 1;
    }
    if (auto root = ventrel_lib::oaci_data::init_root(argv[3]); !root) {
        std::cerr << "[bench] " << root.error() << '\n';
        return 1;
    }
    ventrel_lib::app_context::DataFolders folders;
    folders.data = argv[3];
    namespace asio = ventrel_lib::runtime::asio;
    asio::io_context io(1);
    auto acceptor = open_listener(io.get_executor(), std::string("127.0.0.1:") + argv[1]);
    if (!acceptor) {
        std::cerr << "[bench] écoute impossible : " << acceptor.error() << '\n';
        return 1;
    }
    auto router =
        std::make_shared<const Router>(bench_router(std::make_shared<const std::string>(std::move(*small)), folders));
    asio::co_spawn(io, accept_connections(*acceptor, router), asio::detached);
    std::cout << "[bench] écoute sur " << base_url(*acceptor) << std::endl;
    io.run();
    return 0;
}
