/*
 * Plays one page request against four scripted local mirrors and checks which of them are asked,
 * when, and whose answer comes back. Mirrors starts the peers, writes their addresses into the
 * settings, then starts the relay; ask sends the page's request, and the requests recorded by the
 * peers give the order and timing of the race. A further mirror starts when the stagger runs out
 * or as soon as one fails, and the first acceptable answer wins. The delays are real time, so each
 * script has to be read against the stagger in force.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;
using std::chrono::milliseconds;
using ventrel_lib::proxies::OVERPASS_MIRROR_COUNT;

const std::string ELEMENTS = "{\"version\":0.6,\"elements\":[]}";
// Kept percent-encoded because it is compared byte for byte with the body the mirror receives: the
// page's query string becomes the POST body without being decoded.
const std::string QUERY = "data=%5Bout%3Ajson%5D%3Bway%5Baeroway%3Drunway%5D%3Bout%3B";

PeerReply overpass_json(const std::string& body, milliseconds after) {
    return PeerReply(200, body, {{"Content-Type", "application/json"}}).after(after);
}

// Quatre instances jouées par quatre pairs ; le décalage d'origine (3 s) sauf mention.
struct Mirrors {
    explicit Mirrors(std::array<UpstreamPeer::Script, OVERPASS_MIRROR_COUNT> scripts,
                     milliseconds stagger = ventrel_lib::proxies::OVERPASS_STAGGER_DELAY) {
        auto settings = unreachable_upstreams();
        settings.overpass_timing.stagger = stagger;
        // The peers have to be running before the relay is built, since their addresses are known
        // only then and the relay takes its settings at construction. Mirror i in the tests is
        // therefore both scripts[i] and the i-th address tried.
        for (std::size_t i = 0; i < OVERPASS_MIRROR_COUNT; ++i) {
            peers.push_back(std::make_unique<UpstreamPeer>(scripts[i]));
            settings.overpass_mirror_urls[i] = peers[i]->base_url() + "/api/interpreter";
        }
        server = std::make_unique<RelayServer>(settings);
    }

    TestReply ask(const std::string& target, const std::string& method = "GET") const {
        return send_request(server->port(), {method, target});
    }
    std::size_t requests_to(std::size_t mirror) const { return peers[mirror]->requests().size(); }
    // Measures between arrivals as seen by the peers, so connection time is included. at(0) throws
    // when a mirror was not asked, which fails the test instead of reading past the end.
    milliseconds start_gap(std::size_t first, std::size_t second) const {
        return std::chrono::duration_cast<milliseconds>(peers[second]->requests().at(0).received_at -
                                                        peers[first]->requests().at(0).received_at);
    }

    // Declared before server so that it is destroyed after it: the relay stops while the mirrors
    // it may still be calling exist.
    std::vector<std::unique_ptr<UpstreamPeer>> peers;
    std::unique_ptr<RelayServer> server;
};

// The 500 alone would not expose an unwanted call, because the relay would move past it and still
// return the right body. The tests prove silence by counting requests.
UpstreamPeer::Script never_asked() { return always(PeerReply(500, "ne devait pas être appelée")); }

TEST(OverpassProxy, EmptyQueryIsRefusedWithoutContactingAnyMirror) {
    Mirrors mirrors({never_asked(), never_asked(), never_asked(), never_asked()});
    for (const char* target : {"/overpass", "/overpass?"}) {
        const TestReply reply = mirrors.ask(target);
        EXPECT_EQ(reply.status, 400u) << target;
        EXPECT_EQ(reply.body, "Requête Overpass vide.") << target;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << target;
    }
    for (std::size_t i = 0; i < OVERPASS_MIRROR_COUNT; ++i) EXPECT_EQ(mirrors.requests_to(i), 0u);
}

TEST(OverpassProxy, FirstMirrorAnsweringWithinTheStaggerIsTheOnlyOneAsked) {
    // 1000 ms is inside the 3000 ms stagger, so the answer arrives before a second mirror is due.
    Mirrors mirrors({always(overpass_json(ELEMENTS, milliseconds(1000))), never_asked(), never_asked(), never_asked()});
    const TestReply reply = mirrors.ask("/overpass?" + QUERY);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, ELEMENTS);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");

    const auto requests = mirrors.peers[0]->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/interpreter");
    EXPECT_EQ(requests[0].body, QUERY);
    EXPECT_EQ(requests[0].header("user-agent"), "VENTREL/0.34.3 (VFR flight planning app)");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    for (std::size_t i = 1; i < OVERPASS_MIRROR_COUNT; ++i) EXPECT_EQ(mirrors.requests_to(i), 0u);
}

TEST(OverpassProxy, SilentFirstMirrorStartsTheSecondAndStillWinsWhenItAnswersFirst) {
    // The first mirror is asked at 0 and answers at 3600 ms. The second is asked at 3000 and would
    // answer at 6000, so it loses although its own delay is the shorter one. The differing bodies
    // tell which one won.
    Mirrors mirrors({always(overpass_json("{\"elements\":[1]}", milliseconds(3600))),
                     always(overpass_json("{\"elements\":[2]}", milliseconds(3000))), never_asked(), never_asked()});
    const TestReply reply = mirrors.ask("/overpass?" + QUERY);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "{\"elements\":[1]}");
    ASSERT_EQ(mirrors.requests_to(1), 1u);
    // 100 ms below the stagger, to absorb differences in how quickly each peer records its
    // request.
    EXPECT_GE(mirrors.start_gap(0, 1), milliseconds(2900));
    // La tentative perdante est abandonnée, sa connexion fermée.
    EXPECT_TRUE(mirrors.peers[1]->wait_for_abandoned(1, milliseconds(3000)));
    EXPECT_EQ(mirrors.requests_to(2), 0u);
}

TEST(OverpassProxy, RefusalStartsTheNextMirrorAtOnce) {
    testing::internal::CaptureStderr();
    Mirrors mirrors({always(PeerReply(429, "trop de requêtes").after(milliseconds(300))),
                     always(overpass_json(ELEMENTS, milliseconds(100))), never_asked(), never_asked()});
    const TestReply reply = mirrors.ask("/overpass?" + QUERY);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, ELEMENTS);
    // The refusal comes at 300 ms, so the second mirror should start near 300. The bound of 1000
    // leaves room for a slow machine yet stays well under the 3000 that waiting for the stagger
    // would take.
    EXPECT_LT(mirrors.start_gap(0, 1), milliseconds(1000));
    EXPECT_EQ(mirrors.requests_to(2), 0u);
    EXPECT_EQ(log, "[overpass proxy] " + mirrors.peers[0]->base_url() +
                       "/api/interpreter a répondu HTTP 429 Too Many Requests\n");
}

// Une page d'erreur servie en 200 ne gagne pas la course : l'instance suivante est essayée.
TEST(OverpassProxy, SuccessStatusWithoutOverpassJsonDoesNotWin) {
    testing::internal::CaptureStderr();
    // Two ways of failing under status 200: a page that is not JSON, then valid JSON that is an
    // array without elements. The third mirror wins, which also shows that a charset parameter on
    // the JSON type is accepted.
    Mirrors mirrors(
        {always(PeerReply(200, "<html>The server is probably too busy</html>", {{"Content-Type", "text/html"}})),
         always(PeerReply(200, "[]", {{"Content-Type", "application/json"}})),
         always(PeerReply(200, "{\"version\":0.6,\"elements\":[{\"id\":1}]}",
                          {{"Content-Type", "application/json; charset=ISO-8859-1"}})),
         never_asked()});
    const TestReply reply = mirrors.ask("/overpass?" + QUERY);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "{\"version\":0.6,\"elements\":[{\"id\":1}]}");
    EXPECT_NE(log.find(mirrors.peers[0]->base_url() + "/api/interpreter a répondu HTTP 200 OK sans le JSON attendu"),
              std::string::npos)
        << log;
}

// Une réponse démesurée n'est pas lue jusqu'au bout ni rendue : l'instance suivante gagne.
TEST(OverpassProxy, OversizedAnswerDoesNotWin) {
    testing::internal::CaptureStderr();
    std::string huge = "{\"elements\":[";
    // Spaces inside an array are legal JSON, so the document stays valid and size is the sole
    // ground for refusal. The 13 bytes before and 2 after put it 15 bytes over the limit.
    huge.append(ventrel_lib::proxies::OVERPASS_MAX_BODY_BYTES, ' ');
    huge += "]}";
    Mirrors mirrors({always(overpass_json(huge, milliseconds(0))),
                     always(overpass_json(ELEMENTS, milliseconds(200))), never_asked(), never_asked()});
    const TestReply reply = mirrors.ask("/overpass?" + QUERY);
    // The text is dropped, but the call is still needed to give stderr back.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, ELEMENTS);
}

TEST(OverpassProxy, EveryMirrorFailingAnswersTheLastFailure) {
    // Décalage court : la deuxième instance, partie au premier échec, finit la dernière.
    const auto gateway_timeout = [](const char* body, int after_ms) {
        return always(PeerReply(504, body).after(milliseconds(after_ms)));
    };
    testing::internal::CaptureStderr();
    // With a 200 ms stagger, m1 fails at 50 and starts m2, which ends near 1550. m3 starts near
    // 250 and fails at 350, which starts m4, over by about 550. The last failure in time is m2's,
    // not that of the last mirror in the list.
    Mirrors all_504({gateway_timeout("m1", 50), gateway_timeout("m2", 1500), gateway_timeout("m3", 100),
                     gateway_timeout("m4", 200)},
                    milliseconds(200));
    const TestReply reply = all_504.ask("/overpass?" + QUERY);
    EXPECT_EQ(reply.status, 504u);
    EXPECT_EQ(reply.body, "m2");
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");

    std::array<UpstreamPeer::Script, OVERPASS_MIRROR_COUNT> refusing{};
    refusing.fill(always(PeerReply(429, "occupé")));
    Mirrors last_unreachable(refusing);
    // The relay already holds this mirror's address, so destroying the peer leaves a port that
    // refuses connections. The entry is null from here on, so requests_to(3) must not be called.
    // Having no HTTP status to pass on, the relay answers 502.
    last_unreachable.peers.back().reset();  // la quatrième ne répond plus du tout
    const TestReply unreachable = last_unreachable.ask("/overpass?" + QUERY);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(unreachable.status, 502u);
    EXPECT_TRUE(unreachable.body.starts_with("connexion impossible (http://127.0.0.1:")) << unreachable.body;
    EXPECT_NE(log.find("[overpass proxy] appel de http://127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find(" impossible : connexion impossible"), std::string::npos) << log;
}

TEST(OverpassProxy, HeadRunsTheSameRaceWithoutTheBody) {
    Mirrors mirrors({always(overpass_json(ELEMENTS, milliseconds(0))), never_asked(), never_asked(), never_asked()});
    const TestReply reply = mirrors.ask("/overpass?" + QUERY, "HEAD");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "");
    // The length is that of the body a GET would have returned, 29 bytes here, although none are
    // sent.
    EXPECT_EQ(reply.header("content-length"), std::to_string(ELEMENTS.size()));
    EXPECT_EQ(mirrors.requests_to(0), 1u);
}

}  // namespace
