/*
 * Checks the two halves of the update path: reading a release feed and limiting progress events.
 * The feed tests fill an address template, then pass JSON texts to parse_update_feed, whose result
 * has three outcomes: an error text, a success holding no record, or a success holding an
 * UpdateRecord. The throttle test replaces the clock with a local variable, so elapsed time is
 * exact and nothing sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app_update/progress_throttle.hpp"
#include "app_update/update_feed.hpp"

namespace {

using namespace ventrel_lib::app_update;
using ventrel_lib::parse_semantic_version;

TEST(UpdateFeed, FillsTheTemplate) {
    EXPECT_EQ(feed_url("https://h/app/v1/{{target}}-{{arch}}/latest.json", "linux", "x86_64"),
              "https://h/app/v1/linux-x86_64/latest.json");
}

TEST(UpdateFeed, ParsesOffersAndRefusals) {
    const auto current = *parse_semantic_version("0.34.3");
    const std::string platform = R"("platforms":{"linux-x86_64":{"url":"https://u.example/a.tar.gz","signature":"c2ln"}})";
    struct Case {
        const char* label;
        std::string body;
        int outcome;  // 1 : proposée, 0 : rien de plus récent, -1 : erreur
        std::string error;
    };
    const std::vector<Case> cases = {
        {"plus récente", R"({"version":"0.35.0","notes":"n","pub_date":"2026-12-01T08:00:00Z",)" + platform + "}", 1, ""},
        {"« v » de tête", R"({"version":"v0.35.0",)" + platform + "}", 1, ""},
        {"même version", R"({"version":"0.34.3",)" + platform + "}", 0, ""},
        {"plus ancienne", R"({"version":"0.34.2",)" + platform + "}", 0, ""},
        {"pré-version de la même", R"({"version":"0.34.3-rc.1",)" + platform + "}", 0, ""},
        {"JSON cassé", R"({"version":)", -1, "Could not fetch a valid release JSON from the remote: the response is not JSON"},
        {"pas un objet", "[1]", -1, "Could not fetch a valid release JSON from the remote: the response is not a JSON object"},
        {"sans version", "{" + platform + "}", -1, "Could not fetch a valid release JSON from the remote: missing field `version`"},
        {"version illisible", R"({"version":"1.2",)" + platform + "}", -1,
         "Could not fetch a valid release JSON from the remote: invalid field `version`: 1.2"},
        {"sans plateformes", R"({"version":"0.35.0"})", -1,
         "Could not fetch a valid release JSON from the remote: missing field `platforms`"},
        {"autre cible", R"({"version":"0.35.0","platforms":{"darwin-aarch64":{"url":"https://u/a","signature":"s"}}})", -1,
         "the platform `linux-x86_64` was not found in the response `platforms` object"},
        {"sans signature", R"({"version":"0.35.0","platforms":{"linux-x86_64":{"url":"https://u/a"}}})", -1,
         "Could not fetch a valid release JSON from the remote: missing field `signature`"},
        {"archive en HTTP", R"({"version":"0.35.0","platforms":{"linux-x86_64":{"url":"http://u.example/a?k=1","signature":"s"}}})",
         -1, "Could not fetch a valid release JSON from the remote: refused download address (https required outside loopback): http://u.example/a"},
        {"archive en ftp", R"({"version":"0.35.0","platforms":{"linux-x86_64":{"url":"ftp://u/a","signature":"s"}}})", -1,
         "Could not fetch a valid release JSON from the remote: refused download address (https required outside loopback): ftp://u/a"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_update_feed(c.body, "linux-x86_64", current);
        // Error texts are compared whole, and the loop moves on because a failed result has no
        // value to inspect.
        if (c.outcome < 0) {
            ASSERT_FALSE(parsed) << c.label;
            EXPECT_EQ(parsed.error(), c.error) << c.label;
            continue;
        }
        ASSERT_TRUE(parsed) << c.label << " : " << parsed.error();
        // Success alone does not mean an update exists: 0.34.2 parses correctly but must leave the
        // inner optional empty.
        EXPECT_EQ(parsed->has_value(), c.outcome == 1) << c.label;
    }

    const auto offered = parse_update_feed(cases[0].body, "linux-x86_64", current);
    // The first star opens the parse result and the second the optional record inside it. The
    // reference points into offered, which must outlive it.
    const UpdateRecord& record = **offered;
    EXPECT_EQ(record.version, "0.35.0");
    EXPECT_EQ(record.notes, "n");
    EXPECT_EQ(record.pub_date, "2026-12-01T08:00:00Z");
    EXPECT_EQ(record.url, "https://u.example/a.tar.gz");
    EXPECT_EQ(record.signature, "c2ln");
    EXPECT_TRUE(is_allowed_update_address("http://127.0.0.1:9/a"));
    EXPECT_TRUE(is_allowed_update_address("http://localhost:9/a"));
    EXPECT_FALSE(is_allowed_update_address("http://10.0.0.1/a"));
}

// 10 Mo en 1 000 morceaux en une seconde : une poignée d'événements, le dernier au total.
TEST(ProgressThrottle, EmitsFirstEveryIntervalAndTheLast) {
    auto now = std::chrono::steady_clock::time_point{};
    // The lambda captures now by reference, so each later increment is the time the throttle
    // reads.
    ProgressThrottle throttle([&] { return now; });
    const std::uint64_t total = 10'000'000;
    std::vector<std::uint64_t> emitted;
    for (std::uint64_t chunk = 1; chunk <= 1000; ++chunk) {
        now += std::chrono::milliseconds(1);
        if (throttle.should_emit(chunk * 10'000, total)) emitted.push_back(chunk * 10'000);
    }
    ASSERT_EQ(emitted.size(), 8u);  // 1 ms, puis 151, 301 … 901 ms, puis le total
    EXPECT_EQ(emitted.front(), 10'000u);
    EXPECT_EQ(emitted[1], 1'510'000u);
    EXPECT_EQ(emitted.back(), total);

    // Sans total connu, rien n'est forcé : seul le temps compte.
    ProgressThrottle unknown([&] { return now; });
    int count = 0;
    for (int chunk = 0; chunk < 1000; ++chunk) {
        now += std::chrono::milliseconds(1);
        if (unknown.should_emit(static_cast<std::uint64_t>(chunk), std::nullopt)) ++count;
    }
    // The clock carries on from 1000 ms, so events fall at 1001, 1151 and so on up to 1901 ms,
    // which makes seven. The next would be due at 2051 ms, after the loop has ended at 2000 ms,
    // and no final event is added.
    EXPECT_EQ(count, 7);
}

}  // namespace
