#include <gtest/gtest.h>

#include "common/semver.hpp"

namespace {

using ventrel_lib::parse_semantic_version;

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

}  // namespace
