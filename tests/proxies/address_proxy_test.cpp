/*
 * Checks the /ban route end to end: a scripted local peer plays the address service, a relay
 * server is pointed at it, and each test compares what the page receives with what the peer
 * recorded.
 */
#include <gtest/gtest.h>

#include <string>

#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;

TEST(AddressProxy, RelaysTheRawQueryAndReencodesTheAnswerInUtf8) {
    UpstreamPeer ban([](const PeerRequest&) {
        // 0xC9 is É in ISO-8859-1, and the escape stops before v because v is not a hexadecimal
        // digit. The relay has to turn that single byte into the UTF-8 pair C3 89.
        return PeerReply(200, "{\"label\":\"\xC9vreux\"}", {{"Content-Type", "application/json; charset=ISO-8859-1"}});
    });
    auto settings = unreachable_upstreams();
    settings.ban_base_url = ban.base_url();
    RelayServer server(settings);

    const TestReply reply = send_request(server.port(), {"GET", "/ban?q=%C3%A9vreux&limit=5&autocomplete=1"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "{\"label\":\"Évreux\"}");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(send_request(server.port(), {"GET", "/ban"}).status, 200u);

    const auto requests = ban.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/search/?q=%C3%A9vreux&limit=5&autocomplete=1");
    // Without a query the question mark stays in the upstream target; the first request shows that
    // percent escapes pass through undecoded.
    EXPECT_EQ(requests[1].target, "/search/?");
    EXPECT_EQ(requests[0].header("referer"), "");
    EXPECT_EQ(requests[0].header("user-agent"), "Mozilla/5.0 (compatible; Ventrel/1.0)");
}

TEST(AddressProxy, UpstreamRefusalAnswers502WithItsStatus) {
    UpstreamPeer ban(always(PeerReply(400, "{\"message\":\"q requis\"}")));
    auto settings = unreachable_upstreams();
    settings.ban_base_url = ban.base_url();
    RelayServer server(settings);

    // Capture opens before the request, since the log line is written while it is being served.
    testing::internal::CaptureStderr();
    const TestReply reply = send_request(server.port(), {"GET", "/ban?q="});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ban proxy] HTTP 400 Bad Request\n");
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, "HTTP 400 Bad Request");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
}

}  // namespace
