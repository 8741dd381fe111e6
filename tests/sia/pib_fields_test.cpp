/*
 * Checks the helpers that read query parameters and turn them into form fields. Raw queries are
 * decoded by parse_query, then read through lookups that differ in how they treat blank or
 * malformed values. Other cases cover route items, durations, the default start date and an
 * identifier computed from a time; times are passed in as arguments, so the expected strings are
 * fixed.
 */
#include "sia/pib_fields.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "sia/query_params.hpp"

namespace ventrel_lib::sia {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(SiaRouteItems, CodesEtPointsDegresMinutes) {
    struct Case {
        const char* item;
        bool valid;
    };
    // Codes of four and six letters or digits pass, three and seven do not. A point has two digits
    // of degrees and two of minutes before N or S, then three and two before E or W. 9000N18000W
    // is the outer limit, and one more minute, as in 9001N, is refused.
    const Case cases[] = {
        {"LFCM", true},         {"LF12AB", true},       {"LFC", false},         {"LFCMXYZ", false},
        {"LF-M", false},        {"4330N00120E", true},  {"4403N00348E", true},  {"0000S00000W", true},
        {"9000N18000W", true},  {"4330n00120e", false},  // la liste est mise en majuscules avant
        {"4330X00120E", false}, {"4330N00120Z", false}, {"433ON00120E", false}, {"4330N0012E", false},
        // Minutes au-delà de 59, degrés au-delà de 90 ou 180 : pas un point.
        {"4360N00348E", false}, {"4403N00360E", false}, {"9100N00348E", false}, {"9001N00348E", false},
        {"4403N18100E", false}, {"4403N18001W", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_route_item(c.item), c.valid) << c.item;
}

TEST(SiaQueryItems, ListesParamsEtDurees) {
    // Pieces are cut at commas, stripped of blanks including tabs, put in upper case and dropped
    // when empty.
    EXPECT_EQ(upper_query_item("lfbo, lfpg,,"), (std::vector<std::string>{"LFBO", "LFPG"}));
    EXPECT_EQ(upper_query_item(" , ,"), std::vector<std::string>{});
    EXPECT_EQ(upper_query_item("lfcm,4403n00348e ,\tlfnu"), (std::vector<std::string>{"LFCM", "4403N00348E", "LFNU"}));

    // Decoded, traffic is a single space and width is a space followed by 20. The lookup gives the
    // default for a blank, empty, valueless or absent parameter, and the last value when a name is
    // repeated.
    const auto query = parse_query("icaos=lfbo,%20lfpg,,&traffic=+&width=%2020&valid_from=&flag&a=1&a=2");
    EXPECT_EQ(param(query, "icaos", ""), "lfbo, lfpg,,");
    EXPECT_EQ(param(query, "traffic", "VI"), "VI") << "valeur blanche : le défaut";
    EXPECT_EQ(param(query, "width", "20"), " 20") << "valeur présente rendue sans être rognée";
    EXPECT_EQ(param(query, "valid_from", "x"), "x");
    EXPECT_EQ(param(query, "flag", "d"), "d");
    EXPECT_EQ(param(query, "absent", "d"), "d");
    EXPECT_EQ(param(query, "a", ""), "2");

    struct Case {
        const char* duration;
        bool valid;
    };
    // Exactly four digits, from 0001 to 9600. The last two are not held to 59: 0075 passes.
    const Case durations[] = {{"1200", true}, {"0001", true}, {"9600", true}, {"0075", true}, {"0000", false},
                              {"9601", false}, {"12:00", false}, {"120", false}, {" 1200", false}, {"12a0", false}};
    for (const auto& c : durations) EXPECT_EQ(is_valid_duration(c.duration), c.valid) << c.duration;
}

TEST(SiaQueryItems, ValeursRecopieesGardentLeurForme) {
    struct Case {
        const char* query;
        FormValue rule;
        const char* value;
        bool refused;
    };
    const FormValue traffic{"traffic", "VI", ValueShape::Letters};
    const FormValue width{"width", "20", ValueShape::Digits};
    const Case cases[] = {
        {"", traffic, "VI", false},
        {"traffic=IV", traffic, "IV", false},
        {"traffic=VI%0D%0AX", traffic, "VI\r\nX", true},
        {"traffic=VIVIV", traffic, "VIVIV", true},
        {"traffic=V%26I", traffic, "V&I", true},
        {"width=5", width, "5", false},
        {"width=999", width, "999", false},
        {"width=1000", width, "1000", true},
        {"width=-5", width, "-5", true},
        {"width=%2020", width, " 20", true},
    };
    for (const auto& c : cases) {
        // A refused value still comes back decoded and unchanged beside the error, so a caller has
        // to look at error before using value.
        const auto read = shaped_param(parse_query(c.query), c.rule);
        EXPECT_EQ(read.value, c.value) << c.query;
        EXPECT_EQ(read.error.has_value(), c.refused) << c.query;
    }
    EXPECT_EQ(*shaped_param(parse_query("width=x"), width).error, "Paramètre width invalide (1 à 3 chiffres).");

    // Unlike param, this reader separates absent from empty: an absent valid_from takes the
    // default, an empty one stays empty without error. A blank or a line feed is refused.
    EXPECT_EQ(valid_from_param(parse_query(""), "2026-03-19T08:10:00Z").value, "2026-03-19T08:10:00Z");
    const auto empty = valid_from_param(parse_query("valid_from="), "défaut");
    EXPECT_EQ(empty.value, "");
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(valid_from_param(parse_query("valid_from=2026-03-19T08:10:00Z"), "").error);
    EXPECT_TRUE(valid_from_param(parse_query("valid_from=2026-03-19%0A"), "").error);
    EXPECT_TRUE(valid_from_param(parse_query("valid_from=%20"), "").error);
}

TEST(SiaPibFields, DateDeDebutParDefaut) {
    const system_clock::time_point epoch{};
    // 1740816000 is 2025-03-01T08:00:00Z; 300 s are added and fractions of a second dropped.
    // Likewise 86100 + 300 = 86400, the first second of 2 January 1970.
    EXPECT_EQ(default_valid_from(epoch + seconds(1740816000)), "2025-03-01T08:05:00Z");
    EXPECT_EQ(default_valid_from(epoch + seconds(1740816000) + std::chrono::milliseconds(999)),
              "2025-03-01T08:05:00Z");
    EXPECT_EQ(default_valid_from(epoch + seconds(86'100)), "1970-01-02T00:00:00Z");
    EXPECT_EQ(default_valid_from(epoch), "1970-01-01T00:05:00Z");
    // Avant 1970 : l'époque même, pas l'époque plus 300 s.
    EXPECT_EQ(default_valid_from(epoch - seconds(1)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(default_valid_from(epoch - std::chrono::hours(24 * 365)), "1970-01-01T00:00:00Z");
}

TEST(SiaPibFields, IdentifiantTireDesNanosecondes) {
    // Valeurs attendues calculées à part (entiers Python sans limite).
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        const char* expected;
    };
    // The number behind the identifier is seconds × 10⁹ + nanoseconds, and its bits from 60 up
    // show in the fourth group: 1773907200123456789 >> 60 is 1, giving 8001, while 2·10¹⁹ >> 60 is
    // 17, or 0x11, giving 8011. A 64-bit product would wrap there. Negative times give the same
    // result as zero.
    const Case cases[] = {
        {1773907200, 123456789, "2fddcd15-2f33-489e-8001-766a0bf377b1"},
        // n = 2·10¹⁹ dépasse 2⁶⁴ : le quatrième groupe lit les bits au-delà.
        {20'000'000'000, 999999999, "4f6ac9ff-4609-458e-8011-68fb356602d3"},
        {0, 1, "00000001-0000-4000-8000-f42d4c957f2d"},
        {0, 0, "00000000-0000-4000-8000-000000000000"},
        {-5, 0, "00000000-0000-4000-8000-000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(pseudo_uuid(c.seconds, c.nanoseconds), c.expected) << c.seconds;
    const system_clock::time_point epoch{};
    // The overload on a time point must agree with the one on separate seconds and nanoseconds;
    // one nanosecond before the epoch already counts as zero.
    EXPECT_EQ(pseudo_uuid(epoch + seconds(1773907200) + std::chrono::nanoseconds(123456789)),
              "2fddcd15-2f33-489e-8001-766a0bf377b1");
    EXPECT_EQ(pseudo_uuid(epoch - std::chrono::nanoseconds(1)), "00000000-0000-4000-8000-000000000000");
}

TEST(SiaPibFields, ChampsCommunsEtEnregistrementDansLaSession) {
    FormFields fields = pib_common_fields("2026-03-19T08:10:00Z", "1200", "VI", "u-1");
    // Adds to the fields that pib_common_fields has put there; the comparison covers the whole
    // form, so a missing or surplus field fails it.
    save_session_fields(fields, "postAeroPibRequest", "/sofia/pages/prepa/notamaero.html", "", "false");
    const FormFields expected = {{"valid_from", "2026-03-19T08:10:00Z"},
                                 {"duration", "1200"},
                                 {"traffic", "VI"},
                                 {"uuid", "u-1"},
                                 {"isFromSofia", "true"},
                                 {":operation", "postsaveinsessionprepa"},
                                 {"operation", "postAeroPibRequest"},
                                 {"target", "#id_zone_result"},
                                 {"href", "/sofia/pages/prepa/notamaero.html"},
                                 {"typeVol", ""},
                                 {"departure_date", ""},
                                 {"departure_time", ""},
                                 {"lang", "fr"},
                                 {"routeVal", "false"}};
    EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace ventrel_lib::sia
