/*
 * Checks the record that build_configuration returns against values written out by hand, so a
 * changed setting shows up as a failed line. One test unpacks the update key down to its raw
 * bytes. The last two hand build_configuration a builder of their own, to see how the process ends
 * when the builder throws and how large a stack the builder runs on.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <pthread.h>

#include "app_context/app_config.hpp"
#include "app/config_thread.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::app_context;

// EVP_DecodeBlock writes three bytes for each four characters and counts padding as zero bytes, so
// trailing zeros are popped afterwards. The result is exact for data whose last real byte is not
// zero. Input it cannot decode gives -1 and becomes an empty string.
std::string base64_decode(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

TEST(AppConfig, IsTheConstantRecordOfTheProgram) {
    const AppConfig config = build_configuration();
    EXPECT_EQ(config.identity.product_name, "Ventrel");
    EXPECT_EQ(config.identity.version_text, "0.34.3");
    EXPECT_EQ(config.identity.version.minor, 34u);
    EXPECT_EQ(config.identity.identifier, "fr.ventrel.app");
    EXPECT_EQ(config.identity.description, "Ventrel — carte de navigation VFR");

    ASSERT_EQ(config.windows.size(), 1u);
    const WindowRecord& main = config.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.inner_size.width, 1400.0);
    EXPECT_EQ(main.inner_size.height, 900.0);
    EXPECT_EQ(main.min_inner_size.width, 900.0);
    EXPECT_EQ(main.min_inner_size.height, 600.0);
    EXPECT_FALSE(main.visible);
    EXPECT_FALSE(main.zoom_hotkeys_enabled);
    EXPECT_EQ(main.window_buttons_position.x, 16.0);
    EXPECT_EQ(main.window_buttons_position.y, 27.0);

    EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"ventrel"});
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/app/v1/{{target}}-{{arch}}/latest.json"));
    EXPECT_EQ(config.updater.windows_install_mode, "passive");
}

TEST(AppConfig, UpdateKeyIsATwoLineMinisignPublicKey) {
    const std::string key = build_configuration().updater.public_key;
    EXPECT_EQ(key.size(), 152u);
    const std::string text = base64_decode(key);
    ASSERT_TRUE(text.starts_with("untrusted comment: minisign public key ")) << text;
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    // The length drops the last character as well as the first line, so the decoded text has to
    // end with a newline.
    const std::string key_line = text.substr(newline + 1, text.size() - newline - 2);
    const std::string raw = base64_decode(key_line);
    ASSERT_EQ(raw.size(), 42u);  // « Ed », identifiant (8 octets), clé Ed25519 (32 octets)
    EXPECT_EQ(raw.substr(0, 2), "Ed");
}

TEST(ConfigThreadDeathTest, AFailedBuildEndsTheProcessWithCode101) {
    // The threadsafe style runs the statement in a freshly started copy of the test binary, which
    // suits code that creates threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(build_configuration([]() -> AppConfig { throw std::runtime_error("version illisible"); }),
                testing::ExitedWithCode(101), "configuration générée de l'application a échoué");
}

TEST(ConfigThread, BuildsOnAThreadWithAnEightMegabyteStack) {
    std::size_t stack_bytes = 0;
    const AppConfig config = build_configuration([&] {
        pthread_attr_t attributes;
        // pthread_self names the thread that runs this builder, so the size read is that of the
        // builder's stack and not of the test's own thread.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_bytes);
        pthread_attr_destroy(&attributes);
        return generated_context();
    });
    EXPECT_GE(stack_bytes, CONFIG_THREAD_STACK_BYTES);
    EXPECT_EQ(config.identity.version_text, "0.34.3");
}

}  // namespace
