/*
 * Runs Range header values against a resource length and checks both outcomes of requested_range:
 * a partial-content status with the first and last byte, or a ready-made 416 response. Every row
 * of the table goes through with_ranges to become a request header, and its expected Content-Range
 * text, or a null pointer, picks the branch that is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oaci_data/requested_range.hpp"

namespace {

using namespace ventrel_lib::loopback;
using ventrel_lib::oaci_data::requested_range;

RequestHeader with_ranges(const std::vector<std::string>& values) {
    RequestHeader header;
    for (const auto& value : values) header.insert(bhttp::field::range, value);
    return header;
}

// Ce que le réseau ne porte pas jusqu'à la route (octets de contrôle, tailles de plusieurs Gio) ;
// le tableau des plages sur 1 000 octets passe par le vrai serveur (data_file_route_test).
TEST(RequestedRange, BytesAndSizesOutsideWhatTheServerTestsCarry) {
    struct Case {
        std::string range;
        std::uint64_t length;
        const char* content_range;  // nullptr : 416
    };
    // The last position is inclusive and a suffix counts from the end: bytes=-1 on 6000000000
    // gives 5999999999-5999999999. With a length of 0 no byte can be served, so even 0-0 and the
    // malformed alpha end in 416.
    const std::vector<Case> cases = {
        {"bytes=0-30719", 1'048'576, "bytes 0-30719/1048576"},
        // Au-delà de 32 bits : les archives de cartes dépassent 4 Gio.
        {"bytes=5000000000-5000000099", 6'000'000'000, "bytes 5000000000-5000000099/6000000000"},
        {"bytes=-1", 6'000'000'000, "bytes 5999999999-5999999999/6000000000"},
        {" bytes= 0 - 9 ", 1000, "bytes 0-9/1000"},
        {"bytes=0-\xc3\xa9", 1000, nullptr},
        {"bytes=0-9\x01", 1000, nullptr},
        {"bytes=0-9\x7f", 1000, nullptr},
        {"bytes=0-0", 0, nullptr},
        {"bytes=-1", 0, nullptr},
        {"bytes=alpha", 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto range = requested_range(with_ranges({c.range}), c.length);
        if (c.content_range == nullptr) {
            // ASSERT leaves the test here, because error() is only meaningful on a refusal.
            ASSERT_FALSE(range.ok()) << c.range;
            const Response& refusal = range.error();
            EXPECT_EQ(refusal.result(), HttpStatus::range_not_satisfiable) << c.range;
            EXPECT_EQ(std::get<std::string>(refusal.body()), "range invalide") << c.range;
            EXPECT_EQ(refusal[bhttp::field::content_range], "bytes */" + std::to_string(c.length)) << c.range;
        } else {
            ASSERT_TRUE(range.ok()) << c.range;
            EXPECT_EQ(range->status, HttpStatus::partial_content) << c.range;
            const std::string shown = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                                      "/" + std::to_string(c.length);
            EXPECT_EQ(shown, c.content_range) << c.range;
        }
    }
}

}  // namespace
