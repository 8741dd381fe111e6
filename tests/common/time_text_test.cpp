/*
 * Checks the conversions between 64-bit time stamps and ISO text. iso_from_ms writes milliseconds
 * with a +00:00 offset, utc_seconds_text writes whole seconds with a Z, and ms_from_rfc3339 reads
 * text back to milliseconds. Stamps outside the supported range must give an error that quotes the
 * value and its unit, and now_rfc3339 is checked against the same clock as now_ms.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/time_text.hpp"

namespace {

using namespace ventrel_lib;

// Negative stamps round down to the second: -1 ms is second -1 plus 999 ms, hence 23:59:59.999,
// while -1000 ms falls exactly on 23:59:59 and shows no fraction.
TEST(IsoFromMs, FormatsUtcWithOffsetAndMillisecondsOnlyWhenPresent) {
    const struct {
        std::int64_t ms;
        const char* expected;
    } cases[] = {
        {0, "1970-01-01T00:00:00+00:00"},
        {1500, "1970-01-01T00:00:01.500+00:00"},
        {-1, "1969-12-31T23:59:59.999+00:00"},
        {-1000, "1969-12-31T23:59:59+00:00"},
        {1'740'821'412'250, "2025-03-01T09:30:12.250+00:00"},
        {951'782'400'000, "2000-02-29T00:00:00+00:00"},
        {253'402'300'799'999, "9999-12-31T23:59:59.999+00:00"},
        {-62'167'219'200'000, "0000-01-01T00:00:00+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(*iso_from_ms(c.ms), c.expected) << c.ms;
}

// Une heure inventée (l'heure courante) gagnerait des comparaisons qu'elle ne doit pas gagner.
TEST(IsoFromMs, UnrepresentableDateIsAFailureNotAnotherTime) {
    // The third value, 8.3e15 ms, fits easily in 64 bits but lies past the last writable instant,
    // about 8.21e15, so the limit comes from the calendar and not from the integer type.
    for (const std::int64_t ms : {INT64_MAX, INT64_MIN, std::int64_t{8'300'000'000'000'000}}) {
        auto text = iso_from_ms(ms);
        ASSERT_FALSE(text.ok()) << ms;
        EXPECT_EQ(text.error(), "date non représentable: " + std::to_string(ms) + " ms");
    }
    EXPECT_TRUE(iso_from_ms(8'200'000'000'000'000).ok());  // an 261 834 : encore représentable
}

// Aux bornes, et aux extrêmes de 64 bits (un « updatedAt » distant de -1e19 arrive ici borné à
// INT64_MIN) : le premier et le dernier instant représentables s'écrivent, un de plus est refusé,
// sans aucun calcul qui déborde (essai tenu sous UBSan).
TEST(TimeText, StampsAtTheEndsOfTheRangeAreWrittenOrRefused) {
    const struct {
        std::int64_t value;
        bool in_ms;
        const char* expected;  // nullptr : refusé
    } cases[] = {
        {-8'334'601'228'800'000, true, "-262143-01-01T00:00:00+00:00"},
        {-8'334'601'228'800'001, true, nullptr},
        {8'210'298'412'799'999, true, "+262143-12-31T23:59:59.999+00:00"},
        {8'210'298'412'800'000, true, nullptr},
        {INT64_MIN, true, nullptr},
        {INT64_MIN + 1, true, nullptr},
        {INT64_MAX, true, nullptr},
        {-8'334'601'228'800, false, "-262143-01-01T00:00:00Z"},
        {-8'334'601'228'801, false, nullptr},
        {8'210'298'412'799, false, "+262143-12-31T23:59:59Z"},
        {8'210'298'412'800, false, nullptr},
        {INT64_MIN, false, nullptr},
        {INT64_MAX, false, nullptr},
        {0, false, "1970-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        // Both functions share the calendar limits: the last second, 8210298412799, is the last
        // millisecond stamp 8210298412799999 divided by 1000 and cut to a whole number.
        const auto text = c.in_ms ? iso_from_ms(c.value) : utc_seconds_text(c.value);
        const std::string unit = c.in_ms ? " ms" : " s";
        if (c.expected == nullptr) {
            ASSERT_FALSE(text.ok()) << c.value << unit << " : " << *text;
            EXPECT_EQ(text.error(), "date non représentable: " + std::to_string(c.value) + unit);
        } else {
            ASSERT_TRUE(text.ok()) << c.value << unit;
            EXPECT_EQ(*text, c.expected) << c.value << unit;
        }
    }
}

TEST(NowRfc3339, AgreesWithNowMs) {
    // The text is taken between two clock readings, so it must fall between them. Comparing the
    // first 19 characters stops at the seconds, because the fraction may be absent or have 3, 6 or
    // 9 digits.
    const std::int64_t before = now_ms();
    const std::string text = now_rfc3339();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << text;
    // Même format : l'ordre des textes suit l'ordre des instants.
    EXPECT_LE(iso_from_ms(before)->substr(0, 19), text.substr(0, 19));
    EXPECT_GE(iso_from_ms(now_ms())->substr(0, 19), text.substr(0, 19));
}

}  // namespace

namespace {

// The offset is subtracted to reach UTC: 11:30 at +01:30 and 05:00 at -05:00 are both 10:00. A
// fraction of .5 means 500 ms, and .5009 is cut to 500. Impossible dates, a missing offset, an
// offset without its colon, an empty fraction and trailing blanks give no value.
TEST(MsFromRfc3339, ReadsAnyOffsetAndTruncatesTheFraction) {
    const struct {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"2025-03-01T10:00:00.500+00:00", 1'740'823'200'500},
        {"2025-03-01T10:00:00.5009Z", 1'740'823'200'500},
        {"2025-03-01T11:30:00.500+01:30", 1'740'823'200'500},
        {"2025-03-01T05:00:00.5-05:00", 1'740'823'200'500},
        {"1969-12-31T23:59:59.999+00:00", -1},
        {"2024-02-29T00:00:00Z", 1'709'164'800'000},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"hier", std::nullopt},
        {"2025-03-01 10:00:00", std::nullopt},
        {"2025-03-01T10:00:00+0100", std::nullopt},
        {"2025-03-01T10:00:00.Z", std::nullopt},
        {"2025-03-01T10:00:00Z ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ms_from_rfc3339(c.text), c.ms) << c.text;
}

}  // namespace
