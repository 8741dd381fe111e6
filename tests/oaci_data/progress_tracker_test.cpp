/*
 * Checks the progress events sent to the page while the data of a country is downloaded. Bytes and
 * completed artefacts are reported to the tracker, which turns them into events that
 * RecordingPlatform records. Ordinary events are spaced out in time, whereas forced ones and
 * completions go out at once. A clock moved by hand makes that spacing testable without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "oaci_data/progress_tracker.hpp"
#include "oaci_data/distribution_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using ventrel_lib::oaci_data::DistributionProgressTracker;
using Clock = DistributionProgressTracker::Clock;

// Members are initialised in declaration order, so platform must stay declared before app, which
// is built from it.
struct TrackerBench {
    TrackerBench() : platform(std::make_shared<ventrel_test::RecordingPlatform>("/nulle-part")), app(platform) {}
    DistributionProgressTracker make(std::uint64_t total, std::uint64_t bytes_total) {
        // The tracker reads the bench's clock through this, so the bench must outlive it and must
        // not be moved. The tests declare the bench first, which destroys it last.
        return DistributionProgressTracker(app, "FR", total, bytes_total, [this] { return now; });
    }
    std::shared_ptr<ventrel_test::RecordingPlatform> platform;
    ventrel_lib::app_context::AppHandle app;
    Clock::time_point now{};
};

TEST(DistributionProgressTracker, FirstEventHasNothingDoneAndNoCompletedLabel) {
    TrackerBench bench;
    auto tracker = bench.make(3, 1000);
    // No time has passed since creation, so without force this event would be held back.
    tracker.emit(true);
    const auto events = bench.platform->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ventrel:oaci-data-progress");
    EXPECT_EQ(events[0].payload, (nlohmann::json{{"country", "FR"},
                                                 {"phase", "distribution"},
                                                 {"done", 0},
                                                 {"total", 3},
                                                 {"label", "Téléchargement des données cartographiques"},
                                                 {"bytesDone", 0},
                                                 {"bytesTotal", 1000}}));
    // Comparing JSON objects ignores the order of their keys; only the text shows the order in
    // which the fields are written.
    EXPECT_EQ(events[0].text, R"({"country":"FR","phase":"distribution","done":0,"total":3,)"
                              R"("label":"Téléchargement des données cartographiques","bytesDone":0,"bytesTotal":1000})");
}

TEST(DistributionProgressTracker, UnforcedEventsAreSpacedBy150Milliseconds) {
    struct Step {
        std::chrono::milliseconds advance;
        bool force;
        bool sent;
        const char* why;
    };
    // Times since creation: 149 ms held, 150 sent, 160 held, 170 forced, 319 held (149 after the
    // forced event), 320 sent. The limit is inclusive, and a held event does not restart the
    // interval.
    const Step steps[] = {
        {149ms, false, false, "trop tôt après la création"},
        {1ms, false, true, "150 ms tout juste"},
        {10ms, false, false, "dix millisecondes après"},
        {10ms, true, true, "forcé, toujours envoyé"},
        {149ms, false, false, "le forcé a relancé l'intervalle"},
        {1ms, false, true, "150 ms après le forcé"},
    };
    TrackerBench bench;
    auto tracker = bench.make(1, 100);
    std::size_t expected = 0;
    for (const Step& step : steps) {
        bench.now += step.advance;
        tracker.add_bytes(1);
        tracker.emit(step.force);
        if (step.sent) ++expected;
        EXPECT_EQ(bench.platform->events().size(), expected) << step.why;
    }
}

TEST(DistributionProgressTracker, CompletionsAreAlwaysSentWithTheirLabel) {
    TrackerBench bench;
    auto tracker = bench.make(2, 10);
    // The clock never moves in this test, so both completions go out with no interval between
    // them.
    tracker.complete("Carte vectorielle");
    tracker.complete("Sommets");
    const auto events = bench.platform->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload["done"], 1);
    EXPECT_EQ(events[0].payload["completedLabel"], "Carte vectorielle");
    EXPECT_EQ(events[1].payload["done"], 2);
    EXPECT_EQ(events[1].payload["completedLabel"], "Sommets");
}

TEST(DistributionProgressTracker, BytesAreBoundedByTheTotalAndNeverNegative) {
    TrackerBench bench;
    auto tracker = bench.make(1, 100);
    // 150 bytes against a total of 100: the event must report 100, never more than the total.
    tracker.add_bytes(150);
    tracker.emit(true);
    EXPECT_EQ(bench.platform->events().back().payload["bytesDone"], 100);
    // Removing more than was counted stops at zero; an unsigned count would otherwise wrap round
    // to a huge number.
    tracker.remove_bytes(400);
    tracker.emit(true);
    EXPECT_EQ(bench.platform->events().back().payload["bytesDone"], 0);
    EXPECT_EQ(tracker.bytes_done(), 0u);
}

TEST(DistributionProgressTracker, WithoutHandleCountsButSendsNothing) {
    // With no application handle there is nowhere to send events, but both counters must still
    // advance.
    DistributionProgressTracker tracker(std::nullopt, "FR", 2, 10);
    tracker.add_bytes(4);
    tracker.complete("Sommets");
    EXPECT_EQ(tracker.done(), 1u);
    EXPECT_EQ(tracker.bytes_done(), 4u);
}

}  // namespace
