/*
 * Checks how a raw request target becomes an asset path, through tables of request and expected
 * path that cover cutting, percent-decoding and UTF-8 repair.
 */
#include "shell/assets/request_path.hpp"

#include <gtest/gtest.h>

namespace {

using ventrel_lib::shell::asset_path_from_request;

// Cutting comes before decoding: in /a%2Fb the decoded slash stays inside the path. Dot segments
// are decoded but not resolved, and a malformed escape such as %4 or %zz is kept as written.
TEST(AssetRequestPath, StripsQueryFragmentAndSlashesThenDecodes) {
    const struct {
        const char* request;
        const char* path;
    } cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"//", "index.html"},
        {"/help/fr/", "help/fr"},
        {"/src/js/boot.js?v=startup-disclaimer-first-1", "src/js/boot.js"},
        {"/index.html#carte", "index.html"},
        {"/?v=1", "index.html"},
        {"/a%2Fb", "a/b"},
        {"/%2e%2e/%2E%2E/etc", "../../etc"},
        {"/caf%C3%A9.md", "caf\u00e9.md"},
        {"/100%", "100%"},
        {"/%4", "%4"},
        {"/%zz", "%zz"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_path_from_request(c.request), c.path) << c.request;
}

// In %ED%A0%80 the byte A0 cannot follow ED, so each byte counts alone and gives three
// replacements, while %E2%82 is a valid beginning and gives one.
TEST(AssetRequestPath, ReplacesEachMaximalInvalidUtf8PartByOneReplacementCharacter) {
    const std::string r = "\uFFFD";
    const struct {
        const char* request;
        std::string path;
    } cases[] = {
        {"/%FF", r},
        {"/%C3", r},
        {"/%E2%82", r},  // séquence tronquée : une seule partie invalide
        {"/%E2%82x", r + "x"},
        {"/%C0%AF", r + r},                // forme trop longue
        {"/%ED%A0%80", r + r + r},         // demi-code de substitution
        {"/%F4%90%80%80", r + r + r + r},  // au-delà de U+10FFFF
        {"/%F0%9F%9B%A9", "\U0001F6E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_path_from_request(c.request), c.path) << c.request;
}

}  // namespace
