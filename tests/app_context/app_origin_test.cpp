/*
 * Runs a table of URIs through is_app_document and is_allowed_navigation, the latter once for the
 * main frame and once for a sub-frame. In the table the main frame accepts just the app's own
 * documents, while a sub-frame also accepts the loopback address on port 14300, a blob of the
 * app's origin and about:blank.
 */
#include <gtest/gtest.h>

#include "app_context/app_origin.hpp"

namespace {

using namespace ventrel_lib::app_context;

TEST(AppOrigin, OnlyTheApplicationsOwnOriginCountsAsItsDocument) {
    // Some refused rows begin like accepted ones, such as localhost.evil.example or port 143000,
    // so a bare prefix comparison would fail here.
    const struct {
        const char* uri;
        bool app_document;
        bool main_frame_allowed;
        bool sub_frame_allowed;
    } cases[] = {
        {"ventrel-app://localhost/index.html", true, true, true},
        {"ventrel-app://localhost", true, true, true},
        {"ventrel-app://localhost?x=1", true, true, true},
        {"ventrel-app://localhost.evil.example/index.html", false, false, false},
        {"ventrel-app://localhost:8080/index.html", false, false, false},
        {"ventrel-app://autre/index.html", false, false, false},
        {"https://example.org/", false, false, false},
        {"http://127.0.0.1:14300/sia/vac/LFPG", false, false, true},
        {"http://127.0.0.1:143000/", false, false, false},
        {"blob:ventrel-app://localhost/4f1d", false, false, true},
        {"about:blank", false, false, true},
        {"file:///etc/passwd", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_document(c.uri), c.app_document) << c.uri;
        EXPECT_EQ(is_allowed_navigation(c.uri, true), c.main_frame_allowed) << c.uri;
        EXPECT_EQ(is_allowed_navigation(c.uri, false), c.sub_frame_allowed) << c.uri;
    }
}

}  // namespace
