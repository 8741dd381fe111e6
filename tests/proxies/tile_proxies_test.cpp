/*
 * Sends tile requests through a relay whose upstream addresses point at local peers, then compares
 * both ends: what the page gets back and what the peer saw. Settings start from unreachable
 * addresses and each test replaces those it needs, so a call to the wrong service fails instead of
 * leaving the machine. The cases cover the rewriting of paths, hosts and keys, the headers sent to
 * each service, and the turning of unusable answers into a logged 502.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/test_certificate_authority.hpp"
#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;

// The explicit length covers exactly the eight signature bytes. The text after them is filler, so
// these tiles cannot be decoded as pictures.
const std::string PNG_TILE = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR tuile";
const std::string JPEG_TILE = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF tuile";

// Le type et la mise en cache du service ne sont pas relayés.
PeerReply tile_reply(const std::string& body) {
    // Both headers differ on purpose from what the page should see: if the relay copied them, the
    // type would be wrong and a cache-control header would appear.
    return PeerReply(200, body, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "max-age=60"}});
}

TEST(TileProxies, OtmPicksTheSubHostByColumnAndSendsTheServiceReferer) {
    UpstreamPeer otm(always(tile_reply(PNG_TILE)));
    auto settings = unreachable_upstreams();
    // One peer stands for every sub-host, since the names share its port; the Host header it
    // records tells which letter replaced {s}.
    settings.otm_base_url = "http://{s}.localhost:" + std::to_string(otm.port());
    RelayServer server(settings);

    struct Case {
        const char* target;
        const char* sub_host;
        const char* upstream_path;
    };
    // The letter follows the column, the middle number, modulo 3: 64 leaves 1 and gives b, 2 gives
    // c, 3 wraps back to a. 4294967295 is the largest unsigned 32-bit value and divides by 3, so
    // it gives a; read as a signed number it would be negative.
    const std::vector<Case> cases = {
        {"/otm/7/64/42", "b", "/7/64/42.png"},
        {"/otm/3/0/1", "a", "/3/0/1.png"},
        {"/otm/3/2/1", "c", "/3/2/1.png"},
        {"/otm/3/3/1", "a", "/3/3/1.png"},
        {"/otm/0/4294967295/0", "a", "/0/4294967295/0.png"},
    };
    for (const auto& c : cases) {
        const TestReply reply = send_request(server.port(), {"GET", c.target});
        EXPECT_EQ(reply.status, 200u) << c.target;
        EXPECT_EQ(reply.body, PNG_TILE) << c.target;
        EXPECT_EQ(reply.header("content-type"), "image/png") << c.target;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.target;
        EXPECT_FALSE(reply.has_header("cache-control")) << c.target;
    }
    const auto requests = otm.requests();
    ASSERT_EQ(requests.size(), cases.size());
    // send_request returns once the reply is in, so the peer's list has the same order as the
    // cases and the index can pair them.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].header("host"),
                  std::string(cases[i].sub_host) + ".localhost:" + std::to_string(otm.port()));
        EXPECT_EQ(requests[i].target, cases[i].upstream_path);
        EXPECT_EQ(requests[i].header("referer"), "https://opentopomap.org/");
        EXPECT_EQ(requests[i].header("origin"), "https://opentopomap.org");
        EXPECT_EQ(requests[i].header("user-agent"), "Mozilla/5.0 (compatible; Ventrel/1.0)");
    }
}

TEST(TileProxies, SatKeepsTheCaptureOrderOverHttps) {
    // The peer speaks TLS with a certificate from the tests' own authority, issued for the name
    // localhost.
    UpstreamPeer sat(always(tile_reply(JPEG_TILE)), test_authority().issue("localhost", {"DNS:localhost"}));
    auto settings = unreachable_upstreams();
    settings.sat_base_url = sat.base_url();
    RelayServer server(settings);

    const TestReply reply = send_request(server.port(), {"GET", "/sat/5/10/20"});
    // Printing the body shows the relay's error text when the TLS connection is what failed.
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.body, JPEG_TILE);
    EXPECT_EQ(reply.header("content-type"), "image/jpeg");
    ASSERT_EQ(sat.requests().size(), 1u);
    // The two coordinates differ, so swapping 10 and 20 would be seen. Unlike the otm route, no
    // image extension is added.
    EXPECT_EQ(sat.requests()[0].target, "/ArcGIS/rest/services/World_Imagery/MapServer/tile/5/10/20");
    EXPECT_EQ(sat.requests()[0].header("referer"), "https://www.arcgis.com/");
    EXPECT_EQ(sat.requests()[0].header("origin"), "https://www.arcgis.com");
}

TEST(TileProxies, IgnAddsTheConfiguredKeyAndDropsOneFromThePage) {
    UpstreamPeer ign(always(tile_reply(JPEG_TILE)));
    auto settings = unreachable_upstreams();
    settings.ign_base_url = ign.base_url();
    // The spaces make the encoding visible: each must reach the service as %20.
    settings.ign_key = "cle de test";
    RelayServer server(settings);

    struct Case {
        const char* target;
        const char* upstream;
    };
    // The configured key comes first, even with no query or a bare question mark. The page's own
    // key is removed in either letter case, and the remaining parameters keep their order and
    // their escapes, such as %2F.
    const std::vector<Case> cases = {
        {"/ign", "/private/wmts?apikey=cle%20de%20test"},
        {"/ign?", "/private/wmts?apikey=cle%20de%20test"},
        {"/ign?SERVICE=WMTS&apikey=page&APIKEY=autre&TILEMATRIX=7&STYLE=normal",
         "/private/wmts?apikey=cle%20de%20test&SERVICE=WMTS&TILEMATRIX=7&STYLE=normal"},
        {"/ign?LAYER=GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN-OACI&FORMAT=image%2Fjpeg",
         "/private/wmts?apikey=cle%20de%20test&LAYER=GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN-OACI&FORMAT=image%2Fjpeg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send_request(server.port(), {"GET", c.target}).status, 200u) << c.target;
    }
    const auto requests = ign.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(requests[i].target, cases[i].upstream) << cases[i].target;
    EXPECT_EQ(requests[0].header("referer"), "https://www.geoportail.gouv.fr/");
    EXPECT_EQ(requests[0].header("origin"), "https://www.geoportail.gouv.fr");
}

// Un statut hors 2xx, une page d'erreur HTML servie en 200 ou un 204 ne deviennent jamais une
// tuile : 502 journalisé, sans en-tête d'origine croisée.
TEST(TileProxies, UpstreamFailuresAnswer502WithTheirText) {
    UpstreamPeer missing(always(PeerReply(404, "absent")));
    UpstreamPeer html_page(always(PeerReply(200, "<html>quota dépassé</html>", {{"Content-Type", "text/html"}})));
    UpstreamPeer no_content(always(PeerReply(204)));
    auto settings = unreachable_upstreams();
    // Each service gets a different failure, so a single relay covers all three cases and the log
    // tag shows which route reported it.
    settings.otm_base_url = missing.base_url();
    settings.sat_base_url = html_page.base_url();
    settings.ign_base_url = no_content.base_url();
    RelayServer server(settings);

    struct Case {
        const char* target;
        const char* tag;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"/otm/1/0/0", "[otm proxy]", "HTTP 404 Not Found"},
        {"/sat/1/0/0", "[sat proxy]", "HTTP 200 OK : réponse qui n'est pas une image (text/html)"},
        {"/ign?TILEMATRIX=1", "[ign proxy]", "HTTP 204 No Content : réponse vide"},
    };
    for (const auto& c : cases) {
        // Capture restarts for each case, which lets the log be compared whole: one line, with no
        // trace of the previous case.
        testing::internal::CaptureStderr();
        const TestReply reply = send_request(server.port(), {"GET", c.target});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.status, 502u) << c.target;
        EXPECT_EQ(reply.body, c.text) << c.target;
        EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.target;
        // The error carries the wildcard origin as well, which lets a page from another origin
        // read the text.
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.target;
        EXPECT_EQ(log, std::string(c.tag) + " " + c.text + "\n") << c.target;
    }
}

TEST(TileProxies, IgnTransportFailureNamesHostAndPathButNotTheKey) {
    // No peer is started: the default address refuses the connection, and it is the one expected
    // in the message below.
    auto settings = unreachable_upstreams();
    settings.ign_key = "cle-secrete";
    RelayServer server(settings);

    testing::internal::CaptureStderr();
    const TestReply reply = send_request(server.port(), {"GET", "/ign?apikey=cle-de-la-page&TILEMATRIX=1"});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.status, 502u);
    // The address ends at the path. What follows the colon is left out of the comparison because
    // it depends on the system.
    EXPECT_TRUE(reply.body.starts_with("connexion impossible (http://127.0.0.1:1/private/wmts) : ")) << reply.body;
    EXPECT_EQ(log, "[ign proxy] " + reply.body + "\n");
    // TILEMATRIX is not confidential; its absence shows that the whole query is cut from the
    // message, not just the key.
    for (const std::string secret : {"cle-secrete", "cle-de-la-page", "TILEMATRIX"}) {
        EXPECT_EQ((reply.body + log).find(secret), std::string::npos) << secret;
    }
}

TEST(TileProxies, HeadRunsTheProxyAndDropsTheBody) {
    UpstreamPeer otm(always(tile_reply(PNG_TILE)));
    auto settings = unreachable_upstreams();
    settings.otm_base_url = otm.base_url();
    RelayServer server(settings);

    const TestReply reply = send_request(server.port(), {"HEAD", "/otm/1/0/0"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.header("content-length"), std::to_string(PNG_TILE.size()));
    EXPECT_EQ(reply.header("content-type"), "image/png");
    ASSERT_EQ(otm.requests().size(), 1u);
    // The service is asked with GET even though the page sent HEAD, so the relay has the tile,
    // checks it and can announce its 18 bytes.
    EXPECT_EQ(otm.requests()[0].method, "GET");
}

}  // namespace
