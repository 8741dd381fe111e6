/*
 * Runs the start-up of the back end on a test platform in a temporary folder. prepare_back_end
 * comes first and yields the router and the folders, which setup then receives; the tests look at
 * what already answers between the two steps and at what both print together. Service addresses
 * are changed through environment variables that get their former state back at the end of the
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/run.hpp"
#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_test;

// One hour, handed to setup so that cache pruning does not start during the test.
constexpr std::chrono::milliseconds NO_PRUNE_WAIT{3'600'000};

// Variable d'environnement posée le temps d'un test, puis rendue à sa valeur d'avant.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, because the change may invalidate the pointer that getenv
        // returned.
        if (const char* before = std::getenv(name)) before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Not copied: the name must outlive the object, as the string literals used here do.
    const char* name_;
    // Empty when the variable did not exist, which is not the same as an empty value: the
    // destructor then removes it.
    std::optional<std::string> before_;
};

struct StartUpFixture {
    TempDir dir;
    app_context::AppHandle app{std::make_shared<TestPlatform>(dir.path())};
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Resumes after the whole match, so overlapping matches are not counted; part must not be
    // empty, or the search would not advance.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Le routeur que le démarrage donne au serveur répond sur ses routes des cartes dès la première
// requête, avant la mise en place : jamais 503 pendant le démarrage.
TEST(StartUp, ChartRoutesAnswerBeforeTheSetUpStep) {
    StartUpFixture f;
    // The explicit length keeps the zero byte, where a plain C string would end.
    const std::string glyph = std::string("\x0A\x00", 2) + "glyphes";
    UpstreamPeer glyphs(always(PeerReply(200, glyph)));
    const ScopedVariable glyphs_address("VENTREL_GLYPHS_BASE_URL", glyphs.base_url() + "/fonts");

    const BackEnd back_end = prepare_back_end(f.app);
    LoopbackServer server(*back_end.router);

    const TestReply font = send_request(server.port(), {"GET", "/oaci-fonts/Noto%20Sans%20Regular/0-255.pbf"});
    EXPECT_EQ(font.status, 200u) << font.body;
    EXPECT_EQ(font.body, glyph);
    EXPECT_EQ(glyphs.requests().size(), 1u);
    const TestReply archive = send_request(server.port(), {"GET", "/oaci-data/world.pmtiles", application_host()});
    // Not 503: the data folder is already in place and only the file is missing.
    EXPECT_EQ(archive.status, 404u) << archive.body;
    EXPECT_EQ(archive.body, "fichier absent");
    EXPECT_NE(f.app.state().get<app_context::DataFolders>(), nullptr);
}

TEST(StartUp, ARefusedAddressIsSaidOnceAcrossStartUp) {
    StartUpFixture f;
    const ScopedVariable refused("VENTREL_OTM_BASE_URL", "http://tuiles.example");
    // Captures both steps, since a second reading of the address in setup would print the refusal
    // again.
    testing::internal::CaptureStderr();
    const BackEnd back_end = prepare_back_end(f.app);
    const auto ready = setup(f.app, back_end.folders, NO_PRUNE_WAIT);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_EQ(occurrences(printed, "[config] VENTREL_OTM_BASE_URL ignorée"), 1u) << printed;
}

}  // namespace
