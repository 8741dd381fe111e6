/*
 * Feeds sequences of death times to the policy that chooses between reloading the page and showing
 * a message, and compares the whole list of reactions. Times are passed in explicitly, so the
 * minute limit is tested without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/web_process_deaths.hpp"

namespace {

using ventrel_lib::shell::WebProcessDeaths;
using Reaction = WebProcessDeaths::Reaction;
using std::chrono::seconds;

struct DeathCase {
    const char* label;
    std::vector<seconds> deaths;  // instants des morts successives, depuis un départ arbitraire
    std::vector<Reaction> expected;
};

// The limit is exclusive: after a reload at 0 s, a death at 59 s shows the message and one at 60 s
// reloads again.
TEST(WebProcessDeaths, ReloadsOnceThenWarnsWithinAMinute) {
    const std::vector<DeathCase> cases = {
        {"première mort", {seconds(5)}, {Reaction::Reload}},
        {"seconde dans la minute", {seconds(5), seconds(30)}, {Reaction::Reload, Reaction::ShowMessage}},
        {"seconde juste avant la minute", {seconds(0), seconds(59)}, {Reaction::Reload, Reaction::ShowMessage}},
        {"seconde à la minute pile", {seconds(0), seconds(60)}, {Reaction::Reload, Reaction::Reload}},
        {"seconde après la minute", {seconds(0), seconds(90)}, {Reaction::Reload, Reaction::Reload}},
        // Le message ne rouvre pas la fenêtre de rechargement : seul un rechargement la date.
        {"troisième, comptée depuis le dernier rechargement",
         {seconds(0), seconds(30), seconds(61)},
         {Reaction::Reload, Reaction::ShowMessage, Reaction::Reload}},
        {"morts espacées, toujours rechargées",
         {seconds(0), seconds(120), seconds(240)},
         {Reaction::Reload, Reaction::Reload, Reaction::Reload}},
    };
    const auto start = WebProcessDeaths::Clock::time_point{} + std::chrono::hours(1);
    for (const auto& c : cases) {
        // Each case needs a fresh object, since the last reload is remembered between calls and
        // would otherwise change the first reaction of the next case.
        WebProcessDeaths deaths;
        std::vector<Reaction> seen;
        for (const auto at : c.deaths) seen.push_back(deaths.on_death(start + at));
        EXPECT_EQ(seen, c.expected) << c.label;
    }
}

}  // namespace
