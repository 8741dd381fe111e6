/*
 * Checks how a Range header and a file size become either one Content-Range value or the single
 * error text, with positions counted in 64 bits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib/loopback/byte_range.hpp"

namespace {

using ventrel_lib::loopback::parse_byte_range;

TEST(ByteRange, ReadsOneRangeWithinTheSize) {
    struct Case {
        const char* header;
        std::uint64_t size;
        const char* content_range;  // nullptr : « range invalide »
    };
    // Both ends are inclusive. With 1000 bytes, a suffix of 200 starts at 1000 - 200 = 800, a
    // suffix of 5000 shrinks to the whole file, and an end of 5000 is brought back to 999. A start
    // at or past the size is refused, so an empty file satisfies no range. 18446744073709551616 is
    // 2^64, one more than std::uint64_t can hold, and is refused rather than wrapped.
    const std::vector<Case> cases = {
        {"bytes=0-30719", 1'048'576, "bytes 0-30719/1048576"},
        {"bytes=100-", 1000, "bytes 100-999/1000"},
        {"bytes=-200", 1000, "bytes 800-999/1000"},
        {"bytes=-5000", 1000, "bytes 0-999/1000"},
        {"bytes=990-5000", 1000, "bytes 990-999/1000"},
        {"bytes=999-999", 1000, "bytes 999-999/1000"},
        // Au-delà de 32 bits : les archives de cartes dépassent 4 Gio.
        {"bytes=5000000000-5000000099", 6'000'000'000, "bytes 5000000000-5000000099/6000000000"},
        {"bytes=1000-", 1000, nullptr},
        {"bytes=5-4", 1000, nullptr},
        {"bytes=-0", 1000, nullptr},
        {"bytes=0-1,5-6", 1000, nullptr},
        {"bytes=a-b", 1000, nullptr},
        {"bytes= 0-1", 1000, nullptr},
        {"items=0-1", 1000, nullptr},
        {"bytes=0-18446744073709551616", 1000, nullptr},
        {"bytes=0-0", 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto range = parse_byte_range(c.header, c.size);
        if (c.content_range == nullptr) {
            ASSERT_FALSE(range.ok()) << c.header;
            EXPECT_EQ(range.error(), "range invalide") << c.header;
        } else {
            ASSERT_TRUE(range.ok()) << c.header;
            EXPECT_EQ(range->content_range(c.size), c.content_range) << c.header;
        }
    }
}

}  // namespace
