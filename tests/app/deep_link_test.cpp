/*
 * Feeds payloads to the deep link handler and reads its effect from the requests recorded by the
 * main window of a test platform. A fresh platform for each payload keeps the requests of one case
 * out of the next one's check.
 */
#include <gtest/gtest.h>

#include "app/deep_link.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;

TEST(DeepLink, OnlyAJsonArrayOfAbsoluteUrlsBringsTheWindowForward) {
    // An empty array is accepted, and so is whitespace after the closing bracket, while other
    // trailing text rejects the payload.
    const struct {
        const char* payload;
        bool focuses;
    } cases[] = {
        {R"(["ventrel://nav/123"])", true},
        {R"(["ventrel://a", "https://example.org/x?y=1"])", true},
        {"[]", true},
        {"[\"ventrel:x\"] \t\r\n", true},
        {"", false},
        {"ventrel://nav", false},
        {R"({"url":"ventrel://x"})", false},
        {R"(["relatif/chemin"])", false},
        {R"(["ventrel://a b"])", false},
        {R"([42])", false},
        {R"(["ventrel://x"] x)", false},
        {R"(["1ventrel://x"])", false},
    };
    for (const auto& c : cases) {
        ventrel_test::TempDir dir;
        auto platform = std::make_shared<ventrel_test::TestPlatform>(dir.path());
        app_context::AppHandle app(platform);
        on_deep_link(app, c.payload);
        const auto requests = platform->main_window->requests();
        if (c.focuses) {
            // Vector equality also fixes the order and rules out extra or repeated requests.
            EXPECT_EQ(requests, (std::vector<std::string>{"unminimize", "show", "focus"})) << c.payload;
        } else {
            EXPECT_TRUE(requests.empty()) << c.payload;
        }
    }
}

TEST(DeepLink, WithoutMainWindowNothingHappens) {
    ventrel_test::TempDir dir;
    // Reaching the end is the whole check here, as there is no window whose requests could be
    // read.
    app_context::AppHandle app(app_context::headless_platform(dir.path()));
    on_deep_link(app, R"(["ventrel://x"])");  // ne doit pas planter
    SUCCEED();
}

}  // namespace
