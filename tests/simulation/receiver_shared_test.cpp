/*
 * Checks how the shared receiver state picks one sender, numbers the accepted fixes and reports
 * their age. Times are passed in by the tests, so a single state object is walked through a
 * timeline, and each step depends on the ones before it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "simulation/receiver_shared.hpp"

namespace {

using namespace std::chrono_literals;
using ventrel_lib::simulation::Clock;
using ventrel_lib::simulation::elapsed_ms;
using ventrel_lib::simulation::ReceiverShared;
using ventrel_lib::simulation::SimulatorFix;
namespace ip = ventrel_lib::runtime::asio::ip;

// The latitude acts as a marker: the test gives each attempt a different one to see which fix was
// kept.
SimulatorFix fix_at(double latitude) {
    SimulatorFix fix;
    fix.latitude = latitude;
    fix.longitude = 2.0;
    return fix;
}

// L'horloge est donnée à chaque appel : les 5 s du verrou se vérifient sans attendre.
TEST(ReceiverShared, LatchesTheSenderAddressForFiveSecondsAndCountsAcceptedFixes) {
    ReceiverShared shared;
    const auto t0 = Clock::time_point{} + 1h;
    const auto first = ip::make_address("10.0.0.5");
    const auto second = ip::make_address("10.0.0.6");
    // The IPv4-mapped form of the first address. It compares unequal to the plain IPv4 one, so it
    // counts as another sender.
    const auto first_as_v6 = ip::make_address("::ffff:10.0.0.5");
    EXPECT_FALSE(shared.status(t0).has_value());

    // The renewal at 1,000 ms moves the deadline: at 5,999 the silence is 4,999 ms and the second
    // sender is refused, at 6,000 it is 5,000 ms and the link changes hands. Refused attempts
    // neither renew the latch nor advance the sequence.
    const struct {
        const char* label;
        Clock::duration at;
        ip::address sender;
        bool accepted;
        std::uint64_t sequence;
        const char* holder;
    } steps[] = {
        {"premier point", 0ms, first, true, 1, "10.0.0.5"},
        {"second émetteur pendant le verrou", 500ms, second, false, 1, "10.0.0.5"},
        {"même adresse en IPv6 : autre famille", 900ms, first_as_v6, false, 1, "10.0.0.5"},
        {"le premier renouvelle", 1000ms, first, true, 2, "10.0.0.5"},
        {"second juste avant 5 s de silence", 5999ms, second, false, 2, "10.0.0.5"},
        {"second après 5 s de silence", 6000ms, second, true, 3, "10.0.0.6"},
        {"le premier est désormais écarté", 6001ms, first, false, 3, "10.0.0.6"},
        {"le second continue", 6500ms, second, true, 4, "10.0.0.6"},
    };
    double held_latitude = 0;
    Clock::duration held_at{};
    double latitude = 0;
    for (const auto& step : steps) {
        latitude += 1;
        EXPECT_EQ(shared.accept(fix_at(latitude), step.sender, t0 + step.at), step.accepted) << step.label;
        // Refused steps leave these alone, so the expected age keeps growing: at the 500 ms step
        // it is 500 + 250 − 0 = 750 ms.
        if (step.accepted) held_latitude = latitude, held_at = step.at;
        const auto status = shared.status(t0 + step.at + 250ms);
        ASSERT_TRUE(status.has_value()) << step.label;
        EXPECT_EQ(status->fix.sequence, step.sequence) << step.label;
        EXPECT_EQ(status->fix.latitude, held_latitude) << step.label;
        EXPECT_EQ(status->fix.ageMs, elapsed_ms(step.at + 250ms - held_at)) << step.label;
        EXPECT_EQ(status->sender, step.holder) << step.label;
    }

    // L'âge compte depuis le dernier point accepté, pas depuis la dernière trame reçue.
    const auto status = shared.status(t0 + 6500ms + 1234567us);
    ASSERT_TRUE(status.has_value());
    // 1,234,567 µs is 1,234.567 ms, and the fraction is dropped.
    EXPECT_EQ(status->fix.ageMs, 1234u);
    EXPECT_EQ(status->invalid_datagrams, 0u);
    shared.count_invalid();
    shared.count_invalid();
    EXPECT_EQ(shared.status(t0 + 7s)->invalid_datagrams, 2u);
}

TEST(ReceiverShared, AgeIsWholeMillisecondsRoundedDown) {
    const struct {
        Clock::duration elapsed;
        // A negative duration gives 0; converted directly to this unsigned type it would become a
        // huge age.
        std::uint64_t ms;
    } cases[] = {{0ns, 0}, {999'999ns, 0}, {1'999'999ns, 1}, {5s + 1ms, 5001}, {-3ms, 0}, {100h, 360'000'000}};
    for (const auto& c : cases) EXPECT_EQ(elapsed_ms(c.elapsed), c.ms) << c.elapsed.count();
}

}  // namespace
