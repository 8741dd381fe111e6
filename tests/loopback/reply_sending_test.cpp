#include <fcntl.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <fstream>
#include <string>

#include "loopback/replies.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::loopback;
namespace asio = ventrel_lib::runtime::asio;

struct Received {
    std::string bytes;
    bool closed_by_server = false;
};

// Ce que le serveur écrit sur une connexion gardée ouverte, jusqu'à ce qu'il la ferme (10 s au plus).
Received read_until_closed(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const timeval limit{10, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string request = "GET /part HTTP/1.1\r\nHost: 127.0.0.1:14300\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    Received received;
    char chunk[4096];
    // recv et non Asio : le délai de SO_RCVTIMEO rend la main au lieu d'être attendu de nouveau.
    for (;;) {
        const ssize_t count = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
        if (count <= 0) {
            received.closed_by_server = count == 0;
            return received;
        }
        received.bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

// Un fichier raccourci après la lecture de sa taille : ce qui reste part par sendfile, puis la
// connexion se ferme au lieu d'attendre ou de passer pour une réponse complète.
TEST(ReplySending, FileShorterThanTheSliceClosesTheConnectionAfterWhatIsLeft) {
    ventrel_test::TempDir dir;
    const auto path = dir.path() / "court.pmtiles";
    std::ofstream(path, std::ios::binary) << "0123456789";
    std::vector<Route> routes;
    routes.push_back({"/part", {{Method::get, [path](const RouteRequest&) -> ventrel_lib::runtime::Task<Response> {
                                     FileSlice slice{std::make_shared<const ventrel_lib::FileDescriptor>(
                                                         ::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
                                                     2, 100};
                                     Response response = empty_reply(HttpStatus::ok);
                                     response.body() = std::move(slice);
                                     co_return response;
                                 }}}});
    ventrel_test::LoopbackServer server{Router(std::move(routes))};

    const Received received = read_until_closed(server.port());
    EXPECT_NE(received.bytes.find("Content-Length: 100\r\n"), std::string::npos) << received.bytes;
    EXPECT_TRUE(received.bytes.ends_with("\r\n\r\n23456789")) << received.bytes;
    EXPECT_TRUE(received.closed_by_server);
}

}  // namespace
