/*
 * Sends HTTP requests to a test server on the loopback interface and compares status, headers and
 * body with tables of expected values. Many tests use upstream settings that cannot be reached, so
 * a 502 shows that a handler went as far as trying its service, where a 400 on a path number shows
 * a refusal before that. When the point is what the server hands to a handler, small coroutine
 * handlers are passed to the test router in place of the usual ones.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "loopback/replies.hpp"
#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;
using namespace ventrel_lib::loopback;
using ventrel_lib::runtime::Task;

// Tells the 503 of a route that has no feature behind it yet from the 503 of a handler that lacks
// its data, which carries a text of its own.
constexpr const char* UNAVAILABLE = "fonctionnalité non disponible";

struct RouteCase {
    const char* method;
    const char* target;
    unsigned status;
    const char* allow;  // nullptr : pas d'en-tête Allow attendu
    const char* body;   // nullptr : corps non examiné
};

TEST(RouteTable, AnswersMethodsAndStatusesOfEveryRoute) {
    // Only the two tile services get a peer that answers; its list of requests shows at the end
    // which calls got past the checks on the path.
    UpstreamPeer tiles(always(PeerReply(200, "\x89PNG\r\n\x1A\n")));
    auto settings = unreachable_upstreams();
    settings.otm_base_url = settings.sat_base_url = tiles.base_url();
    RelayServer server(settings);

    // An unknown path gives 404, while a known path with a wrong method gives 405 and lists the
    // accepted methods in Allow, even for a method such as BREW. Numeric captures must fit in 32
    // unsigned bits: 4294967296 is refused with 400, and 4294967295 reaches the peer. They are
    // read after percent decoding, so %34%32 counts as 42.
    const std::vector<RouteCase> cases = {
        {"GET", "/rien", 404, nullptr, ""},
        {"GET", "/ban/", 404, nullptr, ""},
        {"GET", "/weather-cache", 404, nullptr, ""},
        {"GET", "/weather-cache/", 404, nullptr, ""},
        {"GET", "/otm/1/0", 404, nullptr, ""},
        {"POST", "/ban", 405, "GET, HEAD", ""},
        {"OPTIONS", "/ban", 405, "GET, HEAD", ""},
        {"DELETE", "/otm/1/0/0", 405, "GET, HEAD", ""},
        {"PUT", "/overpass", 405, "GET, HEAD", ""},
        {"POST", "/oaci-data/world.pmtiles", 405, "GET, HEAD, OPTIONS", ""},
        {"GET", "/pdf-staging", 405, "POST, OPTIONS", ""},
        {"BREW", "/sia/vac-link", 405, "GET, HEAD", ""},
        // Captures numériques : 400 avant le relais, le service n'est pas contacté.
        {"GET", "/otm/1/0/0.png", 400, nullptr, nullptr},
        {"GET", "/otm/1/-1/0", 400, nullptr, nullptr},
        {"GET", "/otm/1/4294967296/0", 400, nullptr, nullptr},
        {"GET", "/sat/1/a/0", 400, nullptr, nullptr},
        {"GET", "/sia/supaip-pdf/2026/x", 400, nullptr, nullptr},
        {"GET", "/sia/supaip/x/42", 400, nullptr, nullptr},
        {"GET", "/sia/supaip/2026/-1", 400, nullptr, nullptr},
        // Captures lues, le site des SUP AIP (injoignable ici) est contacté.
        {"GET", "/sia/supaip-pdf/2026/%34%32", 502, nullptr, nullptr},
        {"GET", "/sia/supaip/2026/042", 502, nullptr, nullptr},
        // Routes des cartes : leurs gestionnaires, même sans dossier de données prêt.
        {"GET", "/oaci-data/world.pmtiles", 503, nullptr, "DATA non initialisé"},
        {"GET", "/oaci-fonts/Noto%20Sans%20Regular/0-255.pbf", 403, nullptr, "police refusée"},
        // Sans données installées : rendu depuis le relief mondial, rien de précalculé en deçà du niveau 6.
        {"GET", "/dem/terrarium/9/260/181.png", 200, nullptr, nullptr},
        {"GET", "/dem/hypsometric/9/260/181.png", 200, nullptr, nullptr},
        {"GET", "/dem/terrarium/3/2/1.png", 503, nullptr, "relief mondial précalculé indisponible"},
        // Routes des fonctionnalités pas encore construites.
        {"GET", "/weather-cache/gfs/2026/run.bin", 503, nullptr, UNAVAILABLE},
        // Mise en attente des PDF : son gestionnaire et sa requête préalable.
        {"POST", "/pdf-staging", 400, nullptr, "PDF attendu"},
        {"OPTIONS", "/pdf-staging", 204, nullptr, ""},
        // Routes du SIA : leurs gestionnaires, le service injoignable ou le paramètre refusé.
        {"GET", "/sia/vac-link", 502, nullptr, nullptr},
        {"HEAD", "/sia/vac-link", 502, nullptr, ""},
        {"GET", "/sia/vac/LFPN", 502, nullptr, nullptr},
        {"GET", "/sia/vac/LF12", 400, nullptr, "{\"error\":\"Code OACI invalide.\"}"},
        {"GET", "/sia/notam-aero?icaos=LFPN", 502, nullptr, nullptr},
        {"GET", "/sia/notam-route?route=LFPN%20LFOB", 400, nullptr, nullptr},
        // La plus grande valeur sur 32 bits passe : le relais joint son service.
        {"GET", "/otm/1/4294967295/0", 200, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const TestReply reply = send_request(server.port(), {c.method, c.target});
        const std::string label = std::string(c.method) + " " + c.target;
        EXPECT_EQ(reply.status, c.status) << label;
        // Unlike a null body, a null allow is still checked: the header must then read as empty,
        // so a stray Allow fails the row.
        EXPECT_EQ(reply.header("allow"), c.allow != nullptr ? c.allow : "") << label;
        // Erreurs comprises : la page lit le statut au lieu d'un échec réseau opaque.
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << label;
        if (c.body != nullptr) {
            EXPECT_EQ(reply.body, c.body) << label;
        }
    }
    // Seule la dernière requête de tuile est allée au service.
    EXPECT_EQ(tiles.requests().size(), 1u);
}

TEST(RouteTable, HeadKeepsStatusAndLengthOfGetWithoutTheBody) {
    RelayServer server(unreachable_upstreams());
    // All three requests share one connection on purpose: if the HEAD reply carried body bytes,
    // they would be taken for the start of the third reply and its 404 could not be read.
    const auto replies =
        send_on_one_connection(server.port(), {{"GET", "/sia/vac/LF12"}, {"HEAD", "/sia/vac/LF12"}, {"GET", "/rien"}});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1].status, 400u);
    // The length announced is that of the body a GET would receive, not the zero bytes sent; the
    // first reply, for the same target, supplies the number.
    EXPECT_EQ(replies[1].header("content-length"), std::to_string(replies[0].body.size()));
    EXPECT_EQ(replies[1].header("content-type"), replies[0].header("content-type"));
    EXPECT_EQ(replies[1].body, "");
    EXPECT_EQ(replies[2].status, 404u);
    // Error replies leave the connection open for further requests.
    EXPECT_TRUE(replies[2].connection_kept);
}

TEST(RouteTable, PreflightOfTheRangeRoutesHasExactlyTheFourHeaders) {
    RelayServer server(unreachable_upstreams());
    // DELETE and X-Autre are asked for although neither is granted: the reply must give its fixed
    // lists and not echo the request.
    const TestHeaders asking = {{"Host", "localhost:14300"},
                                {"Origin", "ventrel-app://localhost"},
                                {"Access-Control-Request-Method", "DELETE"},
                                {"Access-Control-Request-Headers", "X-Autre, Range"}};
    // The second route still answers 503 to a GET, yet its preflight must be the same as that of
    // the first.
    for (const char* target : {"/oaci-data/world.pmtiles", "/weather-cache/gfs/2026/run.bin"}) {
        const TestReply reply = send_request(server.port(), {"OPTIONS", target, asking});
        EXPECT_EQ(reply.status, 204u) << target;
        EXPECT_EQ(reply.body, "") << target;
        const TestHeaders expected = {{"access-control-allow-origin", "*"},
                                      {"access-control-allow-methods", "GET, HEAD, OPTIONS"},
                                      {"access-control-allow-headers", "Range"},
                                      {"access-control-max-age", "86400"}};
        // Comparing the whole list, and not one header at a time, makes an additional header fail
        // as well.
        EXPECT_EQ(reply.headers, expected) << target;
    }
}

TEST(RouteTable, StagingBodyOverTheLimitIsRefusedBeforeTheHandler) {
    // Both variables are declared before the server so that they outlive it, since the handler
    // writes to them by reference.
    int handler_runs = 0;
    std::string staged;
    // Takes the place of the staging handler, counting its runs and keeping the body, so that a
    // refusal by the server itself can be told from one by the handler.
    const auto stage = [&](const RouteRequest& request) -> Task<Response> {
        ++handler_runs;
        staged = request.body;
        co_return plain_text_reply(HttpStatus::ok, "{\"id\":1}");
    };
    LoopbackServer server(test_router(unreachable_upstreams(), {}, {{"/pdf-staging", Method::post, stage}}));

    // The limit is 256 MiB: 256 × 1024 × 1024 = 268435456, and this length is one byte more. No
    // body is supplied, so the refusal rests on the header alone.
    const TestReply declared = send_request(
        server.port(), {"POST", "/pdf-staging", {{"Host", "127.0.0.1:14300"}, {"Content-Length", "268435457"}}});
    EXPECT_EQ(declared.status, 413u);
    EXPECT_EQ(declared.body, "requête trop volumineuse");
    EXPECT_EQ(declared.header("access-control-allow-origin"), "*");
    // The announced body was never read, so the connection cannot be reused: bytes arriving later
    // could be mistaken for a new request.
    EXPECT_FALSE(declared.connection_kept);

    // Un corps découpé qui annonce un morceau au-delà de la limite.
    const TestReply chunked = send_request(
        server.port(),
        {"POST", "/pdf-staging", {{"Host", "127.0.0.1:14300"}, {"Transfer-Encoding", "chunked"}}, "10000001\r\n%PDF-"});
    // 10000001 in hexadecimal is again 268435457. The size line of the first chunk is enough for
    // the refusal, as only five bytes of data follow it.
    EXPECT_EQ(chunked.status, 413u);
    EXPECT_EQ(handler_runs, 0);

    // A small body on the same route goes through, which shows that the two refusals came from the
    // size and not from the path or the method.
    const TestReply accepted =
        send_request(server.port(), {"POST", "/pdf-staging", application_host(), "%PDF-1.7 ..."});
    EXPECT_EQ(accepted.status, 200u) << accepted.body;
    // The handler stores the body before it produces its reply, so the value is complete once that
    // reply has been received.
    EXPECT_EQ(staged, "%PDF-1.7 ...");
}

// Ce que lit la page de l'application quand elle demande : chaque erreur, texte inchangé, avec
// l'en-tête d'origine croisée d'une réussite.
TEST(RouteTable, ErrorsAskedByThePageCarryTheCrossOriginHeader) {
    RelayServer server(unreachable_upstreams());
    const TestHeaders page = {{"Host", "127.0.0.1:14300"}, {"Origin", "ventrel-app://localhost"}};
    // Only Host differs from the page's headers, so the 403 comes from the host and not from the
    // origin.
    const TestHeaders foreign_host = {{"Host", "example.org"}, {"Origin", "ventrel-app://localhost"}};
    struct ErrorCase {
        const char* method;
        const char* target;
        TestHeaders headers;
        unsigned status;
        const char* body;
    };
    // The rows stop at different stages: no route, wrong method, unreadable number, refusal by a
    // handler, foreign host, unreachable service. The header has to be present whichever stage
    // wrote the error.
    const std::vector<ErrorCase> cases = {
        {"GET", "/rien", page, 404, ""},
        {"POST", "/ban", page, 405, ""},
        {"GET", "/otm/1/a/0", page, 400, nullptr},
        {"GET", "/dem/terrarium/1/0/0", page, 400, "extension .png requise"},
        {"GET", "/oaci-data/world.pmtiles", foreign_host, 403, "origine refusée"},
        {"GET", "/otm/1/0/0", page, 502, nullptr},
    };
    for (const auto& c : cases) {
        const TestReply reply = send_request(server.port(), {c.method, c.target, c.headers});
        const std::string label = std::string(c.method) + " " + c.target;
        EXPECT_EQ(reply.status, c.status) << label;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << label;
        if (c.body != nullptr) {
            EXPECT_EQ(reply.body, c.body) << label;
        }
    }
}

TEST(RouteTable, FeatureHandlersReceiveDecodedCaptures) {
    // Writes the captures in brackets, the numbers after # and the raw query after ?, so that one
    // string shows all three. For /sia/supaip-pdf/2026/042 it gives [2026][042]#2026#42?, where
    // the leading zero survives in the text and is lost in the number.
    const auto echo = [](const RouteRequest& request) -> Task<Response> {
        std::string text;
        for (const auto& capture : request.captures) text += "[" + capture + "]";
        for (const auto number : request.numbers) text += "#" + std::to_string(number);
        text += "?" + std::string(request.raw_query);
        co_return plain_text_reply(HttpStatus::ok, text);
    };
    // The co_return is never reached, but it makes the lambda a coroutine; without it the
    // exception would leave the plain call instead of arising inside the task.
    const auto broken = [](const RouteRequest&) -> Task<Response> {
        throw std::runtime_error("panne du gestionnaire");
        co_return plain_text_reply(HttpStatus::ok, "");
    };
    LoopbackServer server(test_router(unreachable_upstreams(), {},
                                      {{"/oaci-fonts/:font/:range", Method::get, echo},
                                       {"/weather-cache/*key", Method::get, echo},
                                       {"/sia/supaip-pdf/:year/:seq", Method::get, echo},
                                       {"/sia/vac-link", Method::get, broken}}));
    struct Case {
        const char* target;
        unsigned status;
        const char* body;
    };
    // The *key capture takes the rest of the path, slashes included, and a %2F in it becomes a
    // slash. The byte FF, which cannot occur in UTF-8, gives 400, while a % without two
    // hexadecimal digits after it stays as written. The /dem row keeps its usual handler: at zoom
    // 1, columns and rows run from 0 to 1, so 2 and 3 are refused.
    const std::vector<Case> cases = {
        {"/oaci-fonts/Noto%20Sans%20Regular/0-255.pbf", 200, "[Noto Sans Regular][0-255.pbf]?"},
        {"/weather-cache/gfs/2026%2F06/run.bin?x=1", 200, "[gfs/2026/06/run.bin]?x=1"},
        {"/sia/supaip-pdf/2026/042", 200, "[2026][042]#2026#42?"},
        {"/oaci-fonts/%FF/0-255.pbf", 400, nullptr},
        {"/oaci-fonts/100%/0-255.pbf", 200, "[100%][0-255.pbf]?"},
        {"/sia/vac-link", 500, "erreur interne"},
        {"/dem/terrarium/1/2/3.png", 400, "coordonnées XYZ invalides"},
    };
    // The capture spans the whole loop because the text of the exception must appear in the log,
    // while the client sees only « erreur interne ».
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        const TestReply reply = send_request(server.port(), {"GET", c.target});
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.target;
        if (c.body != nullptr) {
            EXPECT_EQ(reply.body, c.body) << c.target;
        }
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("panne du gestionnaire"), std::string::npos);
}

}  // namespace
