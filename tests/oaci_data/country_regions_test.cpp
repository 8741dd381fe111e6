/*
 * Checks how GeoJSON country outlines become regions widened by about 40 km, how a point is tested
 * against them, and how continents and their rectangles are derived. The first tests use hand-made
 * polygons with exact edges, the next ones build tables from small collections written as text,
 * and the last ones query the embedded Natural Earth table through country_region and
 * country_bounds. Distances are turned into degrees by the two conversions below, so the expected
 * points can be given in kilometres. GeoJSON rings and region polygons wind in opposite
 * directions, and each has its own helpers.
 */
#include "oaci_data/country_regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <thread>

#include <boost/geometry/algorithms/covered_by.hpp>
#include <nlohmann/json.hpp>

#include "common/sha256.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
using nlohmann::json;

constexpr double KM_PER_DEGREE_LAT = 111.32;

// A degree of longitude shrinks with the cosine of the latitude: about 78.7 km at 45°, against
// 111.32 km at the equator.
double km_per_degree_lon(double lat_deg) { return KM_PER_DEGREE_LAT * std::cos(lat_deg * std::numbers::pi / 180.0); }

// Anneau fermé d'un rectangle, dans le sens des anneaux extérieurs GeoJSON (anti-horaire), ou l'inverse.
json rectangle_ring(double west, double south, double east, double north, bool clockwise = false) {
    // Five positions, the last repeating the first as GeoJSON requires. Because both ends are
    // equal, the reversed ring is still closed.
    json ring = {{west, south}, {east, south}, {east, north}, {west, north}, {west, south}};
    if (clockwise) std::reverse(ring.begin(), ring.end());
    return ring;
}

// Expects a list of rings, the outline first and then the holes. Callers wrap even a single ring
// in json::array so that this level of nesting is kept.
json polygon(json rings) { return {{"type", "Polygon"}, {"coordinates", std::move(rings)}}; }

json feature(json properties, json geometry) {
    return {{"type", "Feature"}, {"properties", std::move(properties)}, {"geometry", std::move(geometry)}};
}

// Gives both code fields the same value, so tests that are not about the choice of code do not
// depend on it.
json coded(const char* code) { return {{"ISO_A2_EH", code}, {"ISO_A2", code}, {"CONTINENT", "Europe"}}; }

// Returns text and not JSON, since the table builders do their own parsing. An empty list gives a
// valid collection with no entities, which is not the same case as unreadable text.
std::string collection(std::vector<json> features) {
    return json{{"type", "FeatureCollection"}, {"features", std::move(features)}}.dump();
}

// Région hors table, à anneaux faits à la main (extérieurs horaires, trous anti-horaires).
RegionPolygon square_with_hole() {
    // Bypasses the table builder, so no widening moves the edges and the tests can place points
    // exactly on them.
    RegionPolygon p;
    p.outer() = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    p.inners().push_back({{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}});
    return p;
}

template <class Ring>
bool same_points(const Ring& a, const Ring& b) {
    // Coordinates are compared without tolerance: this suits two copies of one computed result,
    // not two separate approximations. Ranges of different length are unequal.
    return std::ranges::equal(
        a, b, [](const RegionPoint& p, const RegionPoint& q) { return p.x() == q.x() && p.y() == q.y(); });
}

// Holes must also come in the same order.
bool same_polygon(const RegionPolygon& a, const RegionPolygon& b) {
    return same_points(a.outer(), b.outer()) &&
           std::ranges::equal(a.inners(), b.inners(), [](const auto& p, const auto& q) { return same_points(p, q); });
}

RegionPolygon square(double west, double south, double east, double north) {
    RegionPolygon p;
    p.outer() = {{west, south}, {west, north}, {east, north}, {east, south}, {west, south}};
    return p;
}

// Keeps only a reference to the region, so the tests give each region a name that lives longer
// than the list of cases.
struct ContainmentCase {
    const char* what;
    const CountryRegion& region;
    RegionPoint point;
    bool contained;
};

void expect_containment(std::initializer_list<ContainmentCase> cases) {
    for (const auto& c : cases) {
        // EXPECT and not ASSERT, so that one wrong case does not hide those after it.
        EXPECT_EQ(region_contains_point(c.region, c.point), c.contained) << c.what;
    }
}

TEST(RegionContainsPoint, BoundaryInsideHoleInteriorOutside) {
    const CountryRegion holed{square_with_hole()};
    // The second polygon fills 4 to 6 inside the hole from 2 to 8. A region is the union of its
    // polygons, so (5, 5) is inside thanks to the second, while (3, 5) is in the hole of the first
    // and outside the second.
    const CountryRegion hole_filled{square_with_hole(), square(4, 4, 6, 6)};
    // Edges belong to the region, on the outline as well as around the hole; only the interior of
    // the hole is excluded.
    expect_containment({
        {"anneau", holed, {1, 5}, true},
        {"bord extérieur", holed, {0, 5}, true},
        {"coin extérieur", holed, {10, 10}, true},
        {"intérieur du trou", holed, {5, 5}, false},
        {"bord du trou", holed, {2, 5}, true},
        {"coin du trou", holed, {8, 8}, true},
        {"juste dehors", holed, {-1e-9, 5}, false},
        {"loin dehors", holed, {20, 5}, false},
        {"trou couvert par le polygone suivant", hole_filled, {5, 5}, true},
        {"trou non couvert", hole_filled, {3, 5}, false},
    });
    // A region without polygons contains nothing and has no rectangle, which is why region_bounds
    // returns an optional.
    EXPECT_FALSE(region_contains_point({}, {0, 0}));
    EXPECT_FALSE(region_bounds({}).has_value());
    // The order is west, south, east, north. The inner square does not enlarge the rectangle.
    EXPECT_EQ(region_bounds(hole_filled), (GeoBounds{0, 0, 10, 10}));
}

TEST(RegionContainsPoint, LooksAcrossTheAntimeridian) {
    // Contours qui dépassent ±180°, comme ceux des polygones grossis qui touchent l'antiméridien.
    const CountryRegion east_side{square(179, -1, 181, 1)};
    const CountryRegion west_side{square(-181, -1, -179, 1)};
    // A point is also tried one turn away. With the eastern square, -179.5 + 360 = 180.5 lies
    // between 179 and 181, whereas -178.9 + 360 = 181.1 is too far. With the western one, 179.5 -
    // 360 = -180.5 is inside. A longitude of 0 becomes 360 or -360 and falls in neither.
    expect_containment({
        {"au-delà de 180 par l'ouest", east_side, {-179.5, 0}, true},
        {"côté est, trop loin", east_side, {-178.9, 0}, false},
        {"côté est, en deçà", east_side, {179.5, 0}, true},
        {"au-delà de -180 par l'est", west_side, {179.5, 0}, true},
        {"côté ouest, trop loin", west_side, {178.9, 0}, false},
        {"décalage qui ne tombe pas dans le rectangle", east_side, {0, 0}, false},
    });
}

TEST(RegionTable, GrowsEveryPolygonByFortyKilometresWithRoundCorners) {
    // Carré de 2° sur 2° autour de (1°, 45°), dans les deux sens d'anneau.
    for (const bool clockwise : {false, true}) {
        // A ring drawn in the wrong direction must be put right before it is widened; taken as it
        // stands, it could be treated as a hole or shrink.
        const auto table = build_region_table(
            collection({feature(coded("AA"), polygon(json::array({rectangle_ring(0, 44, 2, 46, clockwise)})))}));
        ASSERT_TRUE(table.contains("AA")) << clockwise;
        const auto& region = table.at("AA");
        // About 78.7 km, so 20 km is roughly 0.25° and 60 km roughly 0.76°, on either side of the
        // 40 km limit.
        const double lon_km = km_per_degree_lon(45.0);
        const struct {
            const char* what;
            RegionPoint point;
            bool contained;
        } cases[] = {
            {"20 km à l'ouest", {-20 / lon_km, 45}, true},
            {"60 km à l'ouest", {-60 / lon_km, 45}, false},
            {"20 km à l'est", {2 + 20 / lon_km, 45}, true},
            {"60 km à l'est", {2 + 60 / lon_km, 45}, false},
            {"20 km au nord", {1, 46 + 20 / KM_PER_DEGREE_LAT}, true},
            {"60 km au sud", {1, 44 - 60 / KM_PER_DEGREE_LAT}, false},
            // Un coin en onglet irait jusqu'à 56 km en diagonale ; l'arrondi s'arrête à 40.
            {"coin, 30 km en diagonale", {-21.2 / lon_km, 46 + 21.2 / KM_PER_DEGREE_LAT}, true},
            {"coin, 48 km en diagonale", {-34 / lon_km, 46 + 34 / KM_PER_DEGREE_LAT}, false},
            {"centre", {1, 45}, true},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(region_contains_point(region, c.point), c.contained) << c.what << " " << clockwise;
        }
    }
}

TEST(RegionTable, HolesShrinkAndTheirBoundaryStaysInside) {
    // The hole measures 6° by 6°, some 470 km from west to east at 45° N, so losing 40 km on each
    // side makes it smaller without closing it.
    const auto table = build_region_table(collection({feature(
        coded("AA"), polygon(json::array({rectangle_ring(0, 40, 10, 50), rectangle_ring(2, 42, 8, 48, true)})))}));
    ASSERT_TRUE(table.contains("AA"));
    const auto& region = table.at("AA");
    ASSERT_EQ(region.size(), 1U);
    ASSERT_EQ(region[0].inners().size(), 1U);
    // The centre stays excluded, while a point 20 km in from the hole's old western edge is now
    // covered.
    EXPECT_FALSE(region_contains_point(region, {5, 45})) << "intérieur du trou";
    EXPECT_TRUE(region_contains_point(region, {2 + 20 / km_per_degree_lon(45), 45})) << "20 km dans le trou";
    for (const auto& vertex : region[0].inners()[0]) {
        // The vertices of the shrunken hole are exactly on the edge, so this repeats the boundary
        // rule on computed coordinates and not on round numbers.
        EXPECT_TRUE(region_contains_point(region, vertex)) << "sommet du trou " << vertex.x() << " " << vertex.y();
    }
}

TEST(RegionTable, SmallIslandBecomesASimplifiedFortyKilometreDisc) {
    // A side of 0.001° is about 0.11 km, negligible beside 40 km, so the widened shape is
    // practically a circle around (0.0005, 0.0005).
    const auto table = build_region_table(
        collection({feature(coded("AA"), polygon(json::array({rectangle_ring(0, 0, 0.001, 0.001)})))}));
    ASSERT_TRUE(table.contains("AA"));
    const auto& region = table.at("AA");
    ASSERT_EQ(region.size(), 1U);
    const auto& ring = region[0].outer();
    EXPECT_TRUE(ring.front().x() == ring.back().x() && ring.front().y() == ring.back().y()) << "anneau fermé";
    // Arcs de 32 points par tour, simplifiés à 2 km : il en reste un sur deux ou trois.
    EXPECT_GE(ring.size(), 11U);
    EXPECT_LE(ring.size(), 18U);
    for (const auto& p : ring) {
        const double distance_km =
            std::hypot((p.x() - 0.0005) * km_per_degree_lon(0), (p.y() - 0.0005) * KM_PER_DEGREE_LAT);
        // Simplification removes vertices but does not move those it keeps, so each one must still
        // lie about 40 km from the centre. The half kilometre absorbs the size of the island and
        // the conversion to degrees.
        EXPECT_NEAR(distance_km, 40.0, 0.5);
    }
}

TEST(RegionTable, CountryCodeRules) {
    // ISO_A2_EH wins when it holds a usable code, otherwise ISO_A2 is tried. A usable code is
    // exactly two ASCII letters, so the two bytes of é are refused even though the length is
    // right.
    const struct {
        const char* what;
        json properties;
        const char* code;  // nullptr : pas de code
    } cases[] = {
        {"ISO_A2_EH d'abord", {{"ISO_A2_EH", "FR"}, {"ISO_A2", "CH"}}, "FR"},
        {"ISO_A2 quand ISO_A2_EH vaut -99", {{"ISO_A2_EH", "-99"}, {"ISO_A2", "NO"}}, "NO"},
        {"minuscules mises en majuscules", {{"ISO_A2_EH", "tw"}, {"ISO_A2", "CN-TW"}}, "TW"},
        {"ISO_A2 en minuscules", {{"ISO_A2", "de"}}, "DE"},
        {"ISO_A2_EH qui n'est pas un texte", {{"ISO_A2_EH", 12}, {"ISO_A2", "IT"}}, "IT"},
        {"-99 partout", {{"ISO_A2_EH", "-99"}, {"ISO_A2", "-99"}}, nullptr},
        {"trois lettres", {{"ISO_A2", "ABC"}}, nullptr},
        {"deux octets hors A-Z (é)", {{"ISO_A2", "\xc3\xa9"}}, nullptr},
        {"une lettre", {{"ISO_A2", "A"}}, nullptr},
        {"sans propriété de code", {{"NAME", "X"}}, nullptr},
    };
    std::vector<json> features;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Each entity has its own longitude, from i to i + 0.5, so all of them have valid and
        // distinct shapes and only the code decides whether they enter the table.
        const json f = feature(
            c.properties,
            polygon(json::array({rectangle_ring(static_cast<double>(i), 0, static_cast<double>(i) + 0.5, 0.5)})));
        const auto code = feature_country_code(f);
        EXPECT_EQ(code.has_value(), c.code != nullptr) << c.what;
        // Both must be present before they are compared; a disagreement about presence has already
        // been reported on the line above.
        if (code && c.code) {
            EXPECT_EQ(*code, c.code) << c.what;
        }
        features.push_back(f);
    }
    // Input that is not an object, or whose properties are plain text, gives no code and must not
    // throw.
    EXPECT_FALSE(feature_country_code(json::array()).has_value());
    EXPECT_FALSE(feature_country_code(json{{"properties", "FR"}}).has_value());

    std::set<std::string> codes;
    for (const auto& [code, region] : build_region_table(collection(features))) codes.insert(code);
    // Five codes come from the cases; GI and UM are added by the table builder itself.
    EXPECT_EQ(codes, (std::set<std::string>{"DE", "FR", "GI", "IT", "NO", "TW", "UM"}));
}

TEST(RegionTable, GeometriesThatAddPolygons) {
    const json multi = {
        {"type", "MultiPolygon"},
        {"coordinates", {json::array({rectangle_ring(0, 0, 1, 1)}), json::array({rectangle_ring(20, 0, 21, 1)})}}};
    const json line = {{"type", "LineString"}, {"coordinates", {{30, 0}, {31, 1}}}};
    // One coordinate is text, which makes the whole polygon unusable.
    const json damaged = polygon(json::array({json::array({{40, 0}, {41, "x"}, {41, 1}, {40, 0}})}));
    // The first polygon is sound and the second is not. XM is expected to be absent, so a damaged
    // member discards the whole geometry and does not leave half a country.
    const json damaged_multi = {{"type", "MultiPolygon"},
                                {"coordinates", {json::array({rectangle_ring(50, 0, 51, 1)}), "x"}}};
    const auto table = build_region_table(collection({
        feature(coded("MP"), multi),
        feature(coded("LS"), line),
        feature(coded("XX"), damaged),
        feature(coded("XM"), damaged_multi),
        feature(coded("NG"), nullptr),
        feature(coded("EM"), polygon(json::array())),
        // Coordonnées de 1e20° : le tampon de Boost.Geometry dépasse ses entiers de calcul et
        // lève positive_overflow ; le code reste sans région, la table se construit.
        feature(coded("HG"), polygon(json::array({rectangle_ring(0, 0, 1e20, 1e20)}))),
        // Deux entités du même code : leurs polygones s'ajoutent dans l'ordre.
        feature(coded("SH"), polygon(json::array({rectangle_ring(60, 0, 61, 1)}))),
        feature(coded("SH"), polygon(json::array({rectangle_ring(70, 0, 71, 1)}))),
        json("pas une entité"),
    }));
    // Each of these entities is dropped alone; the sound ones in the same collection must still
    // get their regions.
    for (const char* absent : {"LS", "XX", "XM", "NG", "EM", "HG"}) EXPECT_FALSE(table.contains(absent)) << absent;
    ASSERT_TRUE(table.contains("MP"));
    ASSERT_EQ(table.at("MP").size(), 2U);
    EXPECT_TRUE(region_contains_point(table.at("MP"), {0.5, 0.5}));
    EXPECT_TRUE(region_contains_point(table.at("MP"), {20.5, 0.5}));
    // The two parts stay separate: longitude 10 lies between them, in no polygon, although it is
    // inside their common rectangle.
    EXPECT_FALSE(region_contains_point(table.at("MP"), {10, 0.5}));
    ASSERT_EQ(table.at("SH").size(), 2U);
    // Each polygon is queried directly, because region_contains_point accepts a hit in either one
    // and could not reveal their order.
    EXPECT_TRUE(boost::geometry::covered_by(RegionPoint(60.5, 0.5), table.at("SH")[0]));
    EXPECT_TRUE(boost::geometry::covered_by(RegionPoint(70.5, 0.5), table.at("SH")[1]));
}

TEST(RegionTable, AntimeridianCoastReachesAcross) {
    // Île qui touche 180° par l'ouest, et sa voisine qui touche -180° par l'est.
    const auto table = build_region_table(collection({
        feature(coded("AA"), polygon(json::array({rectangle_ring(175, -20, 180, -10)}))),
        feature(coded("BB"), polygon(json::array({rectangle_ring(-180, 10, -175, 20)}))),
    }));
    ASSERT_TRUE(table.contains("AA") && table.contains("BB"));
    const auto bounds = region_bounds(table.at("AA"));
    ASSERT_TRUE(bounds.has_value());
    // The widened outline is not wrapped back to -180. The point test relies on this when it tries
    // a longitude one turn away.
    EXPECT_GT((*bounds)[2], 180.0) << "le rectangle garde ses longitudes au-delà de 180";
    // About 107.5 km per degree. The cosine is the same at 15° north and south, so one value
    // serves both islands.
    const double lon_km = km_per_degree_lon(15.0);
    const struct {
        const char* what;
        const char* code;
        RegionPoint point;
        bool contained;
    } cases[] = {
        {"20 km à l'est de 180", "AA", {-180 + 20 / lon_km, -15}, true},
        {"60 km à l'est de 180", "AA", {-180 + 60 / lon_km, -15}, false},
        {"en deçà de 180", "AA", {179.9, -15}, true},
        {"20 km à l'ouest de -180", "BB", {180 - 20 / lon_km, 15}, true},
        {"60 km à l'ouest de -180", "BB", {180 - 60 / lon_km, 15}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(region_contains_point(table.at(c.code), c.point), c.contained) << c.what;
    }
}

TEST(RegionTable, SupplementsForGibraltarAndTheMinorOutlyingIslands) {
    // The collection is readable but empty, so whatever the table holds was added by the builder.
    const auto table = build_region_table(collection({}));
    ASSERT_EQ(table.size(), 2U);
    ASSERT_TRUE(table.contains("GI") && table.contains("UM"));
    EXPECT_EQ(table.at("GI").size(), 1U);
    EXPECT_TRUE(region_contains_point(table.at("GI"), {-5.35, 36.12}));
    EXPECT_EQ(table.at("UM").size(), 9U);
    // Points spread over distant longitudes, so a single polygon could not satisfy all three.
    for (const RegionPoint p : {RegionPoint(-176.48, 0.19), RegionPoint(-75.0, 18.4), RegionPoint(166.62, 19.29)}) {
        EXPECT_TRUE(region_contains_point(table.at("UM"), p)) << p.x();
    }
}

TEST(NaturalEarthTables, UnreadableTextGivesEmptyTables) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"vide", ""},
        {"pas du JSON", "{\"type\":"},
        {"tableau", "[]"},
        {"une entité", feature(coded("FR"), polygon(json::array({rectangle_ring(0, 0, 1, 1)}))).dump()},
        {"collection sans entités", R"({"type":"FeatureCollection"})"},
        {"entités qui ne sont pas un tableau", R"({"type":"FeatureCollection","features":{}})"},
    };
    for (const auto& c : cases) {
        // Not even GI and UM are present: the additions are made only when the collection could be
        // read.
        EXPECT_TRUE(build_region_table(c.text).empty()) << c.what;
        const auto bounds = build_bounds_table(c.text);
        EXPECT_TRUE(bounds.continent_of_code.empty() && bounds.continent_bounds.empty()) << c.what;
    }
}

TEST(BoundsTable, FirstContinentOfACodeAndOpenOceanLeftOut) {
    // The continent is passed as JSON so that a case can supply a number in place of text.
    auto props = [](const char* code, json continent) {
        return json{{"ISO_A2", code}, {"CONTINENT", std::move(continent)}};
    };
    auto box = [](double w, double s, double e, double n) {
        return polygon(json::array({rectangle_ring(w, s, e, n)}));
    };
    // The same code appears three times with different continents, and the order matters: the
    // first one, Africa, is kept for PT. Rectangles, however, are gathered by the continent of
    // each entity, so the European part of PT still widens Europe.
    const auto table = build_bounds_table(collection({
        feature(props("PT", "Africa"), box(-17, 32, -16, 33)),
        feature(props("PT", "Seven seas (open ocean)"), box(-31, 37, -25, 40)),
        feature(props("PT", "Europe"), box(-9, 37, -6, 42)),
        feature(props("ES", "Europe"), box(-9, 36, 3, 43)),
        feature(props("CV", "Africa"), box(-25, 15, -22, 17)),
        feature(props("-99", "Asia"), box(30, 30, 40, 40)),
        feature(props("XX", ""), box(50, 50, 51, 51)),
        feature(props("YY", 7), box(50, 50, 51, 51)),
        feature(props("ZZ", "Oceania"), json(nullptr)),
    }));
    // Copied into ordered maps so that the comparison does not depend on the order in which the
    // table keeps its entries.
    const std::map<std::string, std::string> continents(table.continent_of_code.begin(), table.continent_of_code.end());
    // ZZ has a continent although its geometry is null. The code -99 and the empty or numeric
    // continents leave nothing, and GI and UM are not added to this table.
    EXPECT_EQ(continents, (std::map<std::string, std::string>{
                              {"CV", "Africa"}, {"ES", "Europe"}, {"PT", "Africa"}, {"ZZ", "Oceania"}}));
    const std::map<std::string, GeoBounds> rectangles(table.continent_bounds.begin(), table.continent_bounds.end());
    // Africa joins PT and CV: west is the lower of -17 and -25, north the higher of 33 and 17. The
    // open-ocean entity would have pushed a western edge to -31 and is left out. Asia has no
    // rectangle because its only entity has no code.
    EXPECT_EQ(rectangles,
              (std::map<std::string, GeoBounds>{{"Africa", {-25, 15, -16, 33}}, {"Europe", {-9, 36, 3, 43}}}));
}

// La table embarquée, telle que livrée.

TEST(EmbeddedNaturalEarth, ConcurrentFirstUsersGetTheSameRegion) {
    // Sized once, with one slot per thread, so the threads share no element and need no lock of
    // their own. The tests above call only the build functions; placing this one after a test that
    // calls country_region would remove the race on first use.
    std::vector<std::optional<CountryRegion>> seen(4);
    {
        // The threads join when this vector goes out of scope, so the inner braces guarantee that
        // every slot is final before it is read.
        std::vector<std::jthread> users;
        for (auto& slot : seen) {
            users.emplace_back([&slot] {
                // A failed lookup leaves the slot empty, which the checks below report.
                if (auto region = country_region("FR")) slot = std::move(region).value();
            });
        }
    }
    ASSERT_TRUE(seen[0].has_value());
    EXPECT_FALSE(seen[0]->empty());
    for (const auto& region : seen) {
        ASSERT_TRUE(region.has_value());
        ASSERT_EQ(region->size(), seen[0]->size());
        for (std::size_t i = 0; i < region->size(); ++i) {
            EXPECT_TRUE(same_polygon((*region)[i], (*seen[0])[i]));
        }
    }
}

// Name and code are kept apart because some entities have no usable code and can then be reported
// only by name.
struct ShippedFeature {
    std::string name;
    std::optional<std::string> code;
    json geometry;
};

const std::vector<ShippedFeature>& shipped_features() {
    // Built on the first call and then reused, so the document of about 3 MB is parsed once for
    // all the tests. Missing fields throw through at(), which fails the test and does not shorten
    // the list silently.
    static const std::vector<ShippedFeature> features = [] {
        std::vector<ShippedFeature> list;
        const json document = json::parse(natural_earth_table_text());
        for (const auto& f : document.at("features")) {
            list.push_back(
                {f.at("properties").at("NAME").get<std::string>(), feature_country_code(f), f.at("geometry")});
        }
        return list;
    }();
    return features;
}

TEST(EmbeddedNaturalEarth, FeaturesAndCodesOfTheShippedTable) {
    // Octet pour octet la copie de data/natural-earth/ (voir son README).
    const std::string text = natural_earth_table_text();
    // Size and digest pin the exact bytes. Replacing the table means updating both, along with the
    // counts below.
    EXPECT_EQ(text.size(), 3'139'352U);
    EXPECT_EQ(ventrel_lib::hex_lower(ventrel_lib::sha256(text)),
              "01ee0f8be3614634d2335c299496b12d6d603ea7b6493258dd010524ab59d955");
    const auto& features = shipped_features();
    EXPECT_EQ(features.size(), 265U);
    std::map<std::string, int> types;
    std::map<std::string, int> units_per_code;
    std::set<std::string> without_code;
    for (const auto& f : features) {
        ++types[f.geometry.at("type").get<std::string>()];
        if (f.code) {
            ++units_per_code[*f.code];
        } else {
            without_code.insert(f.name);
        }
    }
    // The two kinds add up to the 265 entities, so no other geometry type and no null geometry is
    // present.
    EXPECT_EQ(types, (std::map<std::string, int>{{"MultiPolygon", 127}, {"Polygon", 138}}));
    // Must precede the lookups with [], which would insert a missing code with a count of zero and
    // change the size.
    EXPECT_EQ(units_per_code.size(), 247U);
    EXPECT_EQ(without_code, (std::set<std::string>{"N. Cyprus", "Siachen Glacier", "Somaliland"}));
    // Several entities can share a code; their polygons are gathered in one region.
    EXPECT_EQ(units_per_code["GB"], 4);
    EXPECT_EQ(units_per_code["BE"], 3);
    // Their absence here is why the region table adds these two codes itself.
    EXPECT_FALSE(units_per_code.contains("GI"));
    EXPECT_FALSE(units_per_code.contains("UM"));
}

// Boost peut rendre un tampon vide sur une entrée difficile : aucune île ne doit se perdre.
TEST(EmbeddedNaturalEarth, EveryPolygonLiesInsideItsCodesRegion) {
    std::set<std::string> codes;
    for (const auto& f : shipped_features()) {
        // Entities without a code have no region to be looked up.
        if (!f.code) continue;
        codes.insert(*f.code);
        const auto region = country_region(*f.code);
        ASSERT_TRUE(region.ok()) << region.error();
        const json& coordinates = f.geometry.at("coordinates");
        // A Polygon is wrapped in a one-element list so that both geometry types go through the
        // same loop.
        const auto polygons = f.geometry.at("type") == "Polygon" ? json::array({coordinates}) : coordinates;
        for (const auto& rings : polygons) {
            // Only the outline is walked. Widening moves it outwards, so its original points must
            // all end up inside; if one does not, the polygon was lost or damaged.
            for (const auto& position : rings.at(0)) {
                const RegionPoint p(position.at(0).get<double>(), position.at(1).get<double>());
                if (!region_contains_point(*region, p)) {
                    ADD_FAILURE() << *f.code << " (" << f.name << ") perd le point " << p.x() << " " << p.y();
                    // Leaves only this ring: one message per lost polygon is enough, and the
                    // others are still examined.
                    break;
                }
            }
        }
    }
    // Guards against a loop that checks too little: 247 is the same number of codes as in the
    // count test above.
    EXPECT_EQ(codes.size(), 247U);
}

TEST(EmbeddedNaturalEarth, LookupsOfTheShippedTable) {
    for (const char* code : {"FR", "GB", "BE", "TW", "GI", "UM", "PT"}) {
        const auto region = country_region(code);
        ASSERT_TRUE(region.ok()) << code;
        EXPECT_FALSE(region->empty()) << code;
    }
    // Lookups take the code as given. Small letters are raised when the table is built, not when
    // it is queried, so fr is unknown.
    for (const char* code : {"fr", "ZZ", "", "FRA"}) {
        const auto region = country_region(code);
        ASSERT_FALSE(region.ok()) << code;
        EXPECT_EQ(region.error(), std::string("emprise Natural Earth introuvable pour ") + code);
    }

    const auto portugal = country_bounds("PT");
    EXPECT_EQ(portugal.continent, "Africa") << "Madère vient avant le Portugal continental";
    ASSERT_TRUE(portugal.bounds.has_value());
    // Les Açores (« Seven seas (open ocean) ») vont jusqu'à 31° W : elles n'élargissent pas l'Afrique.
    EXPECT_GT((*portugal.bounds)[0], -26.0);
    const auto britain = country_bounds("GB");
    EXPECT_EQ(britain.continent, "Europe");
    EXPECT_TRUE(britain.bounds.has_value());
    // An unknown code gives two empty fields here, whereas country_region returns an error for it.
    const auto absent = country_bounds("ZZ");
    EXPECT_FALSE(absent.continent.has_value());
    EXPECT_FALSE(absent.bounds.has_value());
    EXPECT_FALSE(country_bounds("fr").continent.has_value());
}

TEST(EmbeddedNaturalEarth, FranceGrownRegionOffBrest) {
    const auto france = country_region("FR");
    ASSERT_TRUE(france.ok());
    // Côte ouest du Finistère dans la table : 4,7625° W par 48,45° N.
    const double coast_lon = -4.7625;
    const double lat = 48.45;
    // About 73.8 km per degree at this latitude, so 30 km is roughly 0.41° and 60 km roughly
    // 0.81°.
    const double lon_km = km_per_degree_lon(lat);
    const struct {
        const char* what;
        RegionPoint point;
        bool contained;
    } cases[] = {
        {"30 km au large de Brest", {coast_lon - 30 / lon_km, lat}, true},
        {"60 km au large de Brest", {coast_lon - 60 / lon_km, lat}, false},
        {"Paris", {2.35, 48.85}, true},
        {"golfe du Lion, dans le rectangle", {4.0, 42.0}, false},
        {"Atlantique, hors du rectangle", {-30.0, 40.0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(region_contains_point(*france, c.point), c.contained) << c.what;
    }
}

TEST(EmbeddedNaturalEarth, CompareByRegionPutsTheCountryUnderThePointFirst) {
    const struct {
        const char* what;
        RegionPoint point;
        std::vector<std::string> codes;
        std::vector<std::string> sorted;
    } cases[] = {
        {"Paris", {2.35, 48.85}, {"IT", "CH", "FR"}, {"FR", "CH", "IT"}},
        {"Atlantique", {-30.0, 40.0}, {"IT", "FR", "CH"}, {"CH", "FR", "IT"}},
        {"code sans région", {2.35, 48.85}, {"ZZ", "fr", "CH", "FR"}, {"FR", "CH", "ZZ", "fr"}},
        {"Genève, deux pays", {6.14, 46.2}, {"IT", "FR", "CH"}, {"CH", "FR", "IT"}},
    };
    for (const auto& c : cases) {
        // Sorted on a copy, as the cases are const.
        auto codes = c.codes;
        std::ranges::sort(codes, compare_by_region(c.point));
        EXPECT_EQ(codes, c.sorted) << c.what;
    }
}

}  // namespace
