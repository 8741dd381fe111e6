/*
 * Checks the cycle calculations in two ways: against a JSON table of expected ids and boundaries,
 * and by walking from AIRAC_EPOCH through 120 successive cycles. Every timestamp in the table
 * passes through one parsing helper, so starts are compared as time points rather than as text.
 */
#include "airac/airac_cycle.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/file_io.hpp"
#include "common/time_text.hpp"

namespace ventrel_lib::airac {
namespace {

using std::chrono::system_clock;

system_clock::time_point instant(const std::string& text) {
    const auto ms = ms_from_rfc3339(text);
    // An unreadable timestamp records a failure and the test goes on with the Unix epoch, since
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(ms.has_value()) << text;
    return system_clock::time_point(std::chrono::milliseconds(ms.value_or(0)));
}

// Vecteurs partagés avec les essais de la page : les deux côtés donnent les mêmes cycles.
TEST(AiracCycle, SharedVectors) {
    auto text = read_file_bytes(std::string(VENTREL_TESTS_DIR) + "/airac/cycle_vectors.json");
    ASSERT_TRUE(text) << text.error();
    const auto cases = nlohmann::json::parse(*text).at("cases");
    // Guards against a truncated table, with which the loop would pass after checking little or
    // nothing.
    ASSERT_GT(cases.size(), 10u);
    for (const auto& entry : cases) {
        const std::string label = entry.at("label");
        const auto at = instant(entry.at("at"));
        EXPECT_EQ(cycle_id(at), entry.at("cycle").get<std::string>()) << label;
        EXPECT_EQ(cycle_start(at), instant(entry.at("start"))) << label;
        EXPECT_EQ(next_cycle_start(at), instant(entry.at("next"))) << label;
    }
}

TEST(AiracCycle, StartsAreThursdaysAtMidnight) {
    auto start = cycle_start(system_clock::time_point(AIRAC_EPOCH));
    for (int i = 0; i < 120; ++i) {
        const auto day = std::chrono::floor<std::chrono::days>(start);
        // Flooring to whole days changes nothing only when the start is exactly midnight UTC.
        EXPECT_EQ(day, start) << i;
        EXPECT_EQ(std::chrono::weekday(day), std::chrono::Thursday) << i;
        // Le cycle couvre exactement les 28 jours qui suivent son début.
        EXPECT_EQ(cycle_start(start + std::chrono::seconds(AIRAC_PERIOD) - std::chrono::nanoseconds(1)), start);
        start = next_cycle_start(start);
    }
}

}  // namespace
}  // namespace ventrel_lib::airac
