/*
 * Runs digest_matches over spellings of one 64-digit hex digest, to fix which differences from the
 * computed text are forgiven.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "common/digest_text.hpp"

namespace {

using namespace ventrel_lib;

// Outer blanks (even a no-break space), letter case of the digits and repeated lowercase prefixes
// are ignored; a prefix in capitals or a blank after it makes the match fail.
TEST(DigestMatches, ComparesTheAnnouncedDigestAfterNormalisation) {
    const std::string computed = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    std::string upper = computed;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string announced;
        bool matches;
    } cases[] = {
        {computed, true},
        {upper, true},
        {"sha256:" + upper, true},
        {"  sha256:sha256:" + computed + "\n", true},
        {"\u00a0" + computed + "\t", true},
        {"SHA256:" + computed, false},
        {"Sha256:" + computed, false},
        {"sha256: " + computed, false},
        {computed.substr(1), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest_matches(c.announced, computed), c.matches) << '"' << c.announced << '"';
}

}  // namespace
