// Serveur de mesure : le vrai serveur de la boucle locale (garde, routeur, connexions) sur un
// seul fil, avec deux routes en mémoire que nginx sert aussi dans tools/bench-loopback.sh :
// un petit corps et des plages d'un fichier.
//
//   loopback-bench-server PORT FICHIER_PETIT FICHIER_PLAGES

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "lib/loopback/byte_range.hpp"
#include "lib/loopback/listener.hpp"
#include "lib/loopback/replies.hpp"
#include "lib/loopback/server.hpp"

namespace {

using namespace ventrel_lib::loopback;
using ventrel_lib::runtime::Task;

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Router bench_router(std::shared_ptr<const std::string> small, std::shared_ptr<const std::string> archive) {
    std::vector<Route> routes;
    routes.push_back({"/petit", {{Method::get, [small](const RouteRequest&) -> Task<Response> {
                                      co_return cross_origin_reply(HttpStatus::ok, "text/plain", *small);
                                  }}}});
    routes.push_back(
        {"/plages/:file", {{Method::get, [archive](const RouteRequest& request) -> Task<Response> {
                                const auto header = request.header[bhttp::field::range];
                                auto range = parse_byte_range(header, archive->size());
                                if (!range)
                                    co_return plain_text_reply(HttpStatus::range_not_satisfiable, range.error());
                                Response response =
                                    cross_origin_reply(HttpStatus::partial_content, "application/octet-stream",
                                                       archive->substr(range->first, range->length()));
                                response.set(bhttp::field::content_range, range->content_range(archive->size()));
                                co_return response;
                            }}}});
    return Router(std::move(routes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage : loopback-bench-server PORT FICHIER_PETIT FICHIER_PLAGES\n";
        return 2;
    }
    auto small = read_file(argv[2]);
    auto archive = read_file(argv[3]);
    if (!small || !archive) {
        std::cerr << "[bench] fichier illisible\n";
        return 1;
    }
    namespace asio = ventrel_lib::runtime::asio;
    asio::io_context io(1);
    auto acceptor = open_listener(io.get_executor(), std::string("127.0.0.1:") + argv[1]);
    if (!acceptor) {
        std::cerr << "[bench] écoute impossible : " << acceptor.error() << '\n';
        return 1;
    }
    auto router =
        std::make_shared<const Router>(bench_router(std::make_shared<const std::string>(std::move(*small)),
                                                    std::make_shared<const std::string>(std::move(*archive))));
    asio::co_spawn(io, accept_connections(*acceptor, router), asio::detached);
    std::cout << "[bench] écoute sur " << base_url(*acceptor) << std::endl;
    io.run();
    return 0;
}
