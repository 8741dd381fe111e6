#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "loopback/capture_parsing.hpp"

namespace {

using namespace ventrel_lib;

// Les captures viennent de l'adresse demandée : leurs refus citent des octets du dehors, et
// doivent rester de l'UTF-8 pour partir dans une réponse.
TEST(CaptureParsing, RefusalsOfBytesThatAreNotUtf8AreUtf8) {
    for (const std::string raw : {"%ff", "\xff", "a\xc3", "%c3%28"}) {
        auto decoded = loopback::decode_capture(raw);
        ASSERT_FALSE(decoded.ok()) << raw;
        EXPECT_TRUE(is_valid_utf8(decoded.error())) << decoded.error();
        auto number = loopback::parse_u32_capture(raw);
        ASSERT_FALSE(number.ok()) << raw;
        EXPECT_TRUE(is_valid_utf8(number.error())) << number.error();
    }
    EXPECT_EQ(*loopback::decode_capture("Noto%20Sans"), "Noto Sans");
    EXPECT_EQ(*loopback::parse_u32_capture("4294967295"), 4294967295u);
}

}  // namespace
