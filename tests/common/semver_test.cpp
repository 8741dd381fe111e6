/*
 * Checks semantic version handling in two stages: parse_semantic_version accepts or refuses a text
 * and splits it into fields, then compare_semantic_versions orders two parsed results.
 */
#include <gtest/gtest.h>

#include "common/semver.hpp"

namespace {

using ventrel_lib::parse_semantic_version;

// All three numbers are required, leading zeros are refused in the core and in numeric pre-release
// parts, and a dash or plus must be followed by something.
TEST(SemanticVersion, ParsesTheSemVerGrammar) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"0.34.3", true},     {"1.0.0-alpha.1", true}, {"1.0.0+build.5", true}, {"1.0.0-rc.1+sha.abc", true},
        {"10.20.30", true},   {"1.0", false},          {"1.0.0.0", false},      {"01.0.0", false},
        {"1.0.0-01", false},  {"1.0.0-", false},       {"1.0.0+", false},       {"v1.0.0", false},
        {"1.0.0-a..b", false}, {"", false},            {"1.-1.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text).ok(), c.valid) << c.text;

    auto version = parse_semantic_version("0.34.3-beta.2+r7");
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version->major, 0u);
    EXPECT_EQ(version->minor, 34u);
    EXPECT_EQ(version->patch, 3u);
    EXPECT_EQ(version->pre_release, "beta.2");
    EXPECT_EQ(version->build, "r7");
}

// Préséance de SemVer 2.0.0 (exemples de la norme) ; les métadonnées de construction ne comptent pas.
TEST(SemanticVersion, ComparesByPrecedence) {
    // Numeric parts compare as numbers: beta.2 comes before beta.11, although as text 11 would
    // sort before 2. A pre-release ranks below its release, and a longer list of parts ranks above
    // its own prefix.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"0.34.3", "0.35.0", -1},       {"0.35.0", "0.34.3", 1},           {"0.34.3", "0.34.3", 0},
        {"1.9.0", "1.10.0", -1},        {"1.10.0", "2.0.0", -1},           {"0.34.10", "0.34.9", 1},
        {"1.0.0-alpha", "1.0.0", -1},   {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},     {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},    {"1.0.0+build.1", "1.0.0+build.2", 0},
    };
    for (const auto& c : cases) {
        const auto a = parse_semantic_version(c.a);
        const auto b = parse_semantic_version(c.b);
        ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
        EXPECT_EQ(ventrel_lib::compare_semantic_versions(*a, *b), c.order) << c.a << " / " << c.b;
        // The swapped call must give the exact opposite sign, so a comparison that favours one
        // side is caught.
        EXPECT_EQ(ventrel_lib::compare_semantic_versions(*b, *a), -c.order) << c.b << " / " << c.a;
    }
}

}  // namespace
