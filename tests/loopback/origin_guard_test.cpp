/*
 * Sends real requests to a loopback server and checks which Host and Origin headers its guard lets
 * through. The first test asks for a path without a route, so a 404 proves that the guard was
 * passed and a 403 that it refused. The second repeats a refused origin on a known path with
 * several methods. The upstreams are unreachable throughout, so the answers come from the server
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;
using Headers = TestHeaders;

// Headers are listed in sending order and may repeat, which the rows on the first Host and the
// first Origin depend on.
struct GuardCase {
    const char* label;
    Headers headers;
    unsigned status;  // 404 : la garde laisse passer vers un chemin inconnu
    // Le refus d'une autre origine reste illisible pour sa page ; celui d'un hôte refusé se lit.
    bool foreign_origin = false;
};

// The Host is one the guard accepts, so the Origin alone decides the status in the rows built
// here.
Headers loopback_host_with_origin(const std::string& origin) {
    return {{"Host", "127.0.0.1:14300"}, {"Origin", origin}};
}

TEST(OriginGuard, RefusesForeignHostsAndOriginsBeforeAnyRoute) {
    RelayServer server(unreachable_upstreams());

    // For Host, the name is compared exactly, case included, and whatever follows it as a port is
    // not examined. Origin is stricter: the scheme must match, and a port, if there is a colon,
    // must be made of digits only, so 0000014300 passes while 51a3 and an empty port fail. The
    // embedded page's origins are accepted only as they stand, without a port.
    const std::vector<GuardCase> cases = {
        {"127.0.0.1 avec port", {{"Host", "127.0.0.1:14300"}}, 404},
        {"localhost avec port", {{"Host", "localhost:14300"}}, 404},
        {"[::1] avec port", {{"Host", "[::1]:14300"}}, 404},
        {"localhost", {{"Host", "localhost"}}, 404},
        {"127.0.0.1", {{"Host", "127.0.0.1"}}, 404},
        {"[::1 sans crochet fermant", {{"Host", "[::1"}}, 404},
        {"port non examiné", {{"Host", "localhost:pas-un-port"}}, 404},
        {"LOCALHOST", {{"Host", "LOCALHOST"}}, 403},
        {"point final", {{"Host", "localhost."}}, 403},
        {"::1 sans crochets", {{"Host", "::1"}}, 403},
        {"0.0.0.0", {{"Host", "0.0.0.0:14300"}}, 403},
        {"autre machine", {{"Host", "example.org"}}, 403},
        {"sous-domaine de localhost", {{"Host", "evil.localhost"}}, 403},
        {"Host vide", {{"Host", ""}}, 403},
        {"sans Host", {}, 403},
        {"Host illisible", {{"Host", "localhost\xE9"}}, 403},
        {"seul le premier Host compte", {{"Host", "example.org"}, {"Host", "localhost"}}, 403},
        {"Origin null", loopback_host_with_origin("null"), 403, true},
        {"serveur de développement 127.0.0.1", loopback_host_with_origin("http://127.0.0.1:5173"), 404},
        {"serveur de développement localhost", loopback_host_with_origin("http://localhost:5173"), 404},
        {"boucle locale sans port", loopback_host_with_origin("http://localhost"), 404},
        {"port à beaucoup de chiffres", loopback_host_with_origin("http://127.0.0.1:0000014300"), 404},
        {"deux-points seul", loopback_host_with_origin("http://127.0.0.1:"), 403, true},
        {"port 51a3", loopback_host_with_origin("http://localhost:51a3"), 403, true},
        {"barre finale", loopback_host_with_origin("http://localhost/"), 403, true},
        {"majuscules", loopback_host_with_origin("HTTP://localhost"), 403, true},
        {"https sur la boucle locale", loopback_host_with_origin("https://127.0.0.1"), 403, true},
        {"IPv6 de boucle locale", loopback_host_with_origin("http://[::1]:5173"), 403, true},
        {"page embarquée", loopback_host_with_origin("ventrel-app://localhost"), 404},
        {"page embarquée en http", loopback_host_with_origin("http://ventrel-app.localhost"), 404},
        {"page embarquée en https", loopback_host_with_origin("https://ventrel-app.localhost"), 404},
        {"page embarquée avec port", loopback_host_with_origin("ventrel-app://localhost:1"), 403, true},
        {"autre site", loopback_host_with_origin("https://example.org"), 403, true},
        {"préfixe trompeur", loopback_host_with_origin("http://localhost.example.org"), 403, true},
        {"Origin illisible", loopback_host_with_origin("http://localhost\xE9"), 403, true},
        {"seul le premier Origin compte",
         {{"Host", "localhost"}, {"Origin", "http://localhost:5173"}, {"Origin", "null"}},
         404},
        {"les deux contrôles sont faits", {{"Host", "example.org"}, {"Origin", "http://localhost:5173"}}, 403},
    };
    for (const auto& c : cases) {
        // No route answers this path, so the table needs neither a file nor a peer behind the
        // server.
        const TestReply reply = send_request(server.port(), {"GET", "/rien", c.headers});
        EXPECT_EQ(reply.status, c.status) << c.label;
        if (c.status == 403) {
            EXPECT_EQ(reply.body, "origine refusée") << c.label;
            EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.label;
            // The header must be missing exactly when the Origin is what was refused. In the last
            // row the Origin is acceptable and the Host is not, so the 403 still carries it.
            EXPECT_EQ(reply.has_header("access-control-allow-origin"), !c.foreign_origin) << c.label;
        } else {
            // The 404 carries the header too, so that an admitted page can read the error, and it
            // is expected even when the request had no Origin.
            EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.label;
        }
    }
}

// La garde passe aussi avant les routes connues, OPTIONS compris.
TEST(OriginGuard, GuardsKnownRoutesAndPreflightsToo) {
    RelayServer server(unreachable_upstreams());
    for (const std::string method : {"GET", "OPTIONS", "POST"}) {
        // The Host is valid here, so the refusal comes from the Origin. For OPTIONS, the 403 means
        // that a foreign page gets no successful preflight.
        const TestReply reply = send_request(
            server.port(), {method, "/oaci-data/world.pmtiles", loopback_host_with_origin("https://example.org")});
        EXPECT_EQ(reply.status, 403u) << method;
    }
}

}  // namespace
