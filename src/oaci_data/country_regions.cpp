/*
 * Turns the embedded Natural Earth map into two lookup tables: outlines grown by a margin for each
 * country code, and a bounding box for each continent. The text is decompressed and parsed as
 * GeoJSON, each usable feature gives a code and polygons, and each polygon is grown in a flat
 * plane in metres before returning to degrees. Both tables are built on first use, then shared and
 * only read, so later lookups from several threads need no lock. Unreadable map text gives empty
 * tables, which lookups report as an unknown code.
 */
#include "oaci_data/country_regions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

#include <boost/geometry.hpp>
#include <nlohmann/json.hpp>

#include "common/brotli_decoder.hpp"

// Faux positif de GCC 12 dans l'emprise de Boost.Geometry 1.74 : la boîte est remplie au premier point.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace ventrel_lib::oaci_data {

// Octets Brotli de la table, produits par embed-assets --file.
std::string_view natural_earth_map_units_brotli();

namespace {

namespace bg = boost::geometry;
using nlohmann::json;
using ProjectedPolygons = bg::model::multi_polygon<RegionPolygon>;

// In metres, which makes one degree of latitude about 111,319 m on this sphere.
constexpr double EARTH_RADIUS_M = 6'378'137.0;
// About 0.36 degree of latitude, added on every side of a polygon.
constexpr double REGION_GROWTH_M = 40'000.0;
// Pas des arcs : la valeur 0,2 en simple précision.
constexpr double ARC_STEP_RAD = static_cast<double>(0.2F);
// Much smaller than the growth on purpose of keeping the margin: even where simplification cuts in
// by 2 km, the outline stays roughly 38 km outside the source border.
constexpr double SIMPLIFY_TOLERANCE_M = 2'000.0;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
// Value of CONTINENT that is not a continent; build_bounds_table skips the features that carry it.
constexpr std::string_view OPEN_OCEAN = "Seven seas (open ocean)";

// Points par tour complet pour un pas d'au plus 0,2 rad.
constexpr std::size_t points_per_circle() {
    // Rounds up: 6.283 / 0.2 truncates to 31, and 31 steps cover only 6.2 rad, so one more is
    // added to reach 32.
    constexpr double full_turn = 2.0 * std::numbers::pi;
    auto points = static_cast<std::size_t>(full_turn / ARC_STEP_RAD);
    if (static_cast<double>(points) * ARC_STEP_RAD < full_turn) ++points;
    return points;
}
constexpr std::size_t ARC_POINTS_PER_CIRCLE = points_per_circle();
// Fixes the roundness of the outlines at compile time. With 32 points on a 40 km circle, a chord
// strays from the true arc by about 193 m at most.
static_assert(ARC_POINTS_PER_CIRCLE == 32);

// Edges in degrees, with west below east; a box is not meant to cross the 180° meridian.
struct SupplementBox {
    const char* code;
    double west, south, east, north;
};

// Territoires sans entité dans la table au 1:50m.
constexpr double UM_HALF_SIDE_DEG = 0.15;
// Each pair is longitude, then latitude.
constexpr std::array<std::array<double, 2>, 9> UM_CENTRES{{{-176.48, 0.19},
                                                           {-176.62, 0.81},
                                                           {-160.0, -0.37},
                                                           {-169.53, 16.73},
                                                           {-162.4, 6.4},
                                                           {-177.38, 28.2},
                                                           {-75.0, 18.4},
                                                           {-162.08, 5.88},
                                                           {166.62, 19.29}}};

std::vector<SupplementBox> supplement_boxes() {
    std::vector<SupplementBox> boxes{{"GI", -5.38, 36.08, -5.32, 36.16}};
    for (const auto& [lon, lat] : UM_CENTRES) {
        // The centre (-176.48, 0.19) gives a box from -176.63 to -176.33 in longitude and from
        // 0.04 to 0.34 in latitude.
        boxes.push_back(
            {"UM", lon - UM_HALF_SIDE_DEG, lat - UM_HALF_SIDE_DEG, lon + UM_HALF_SIDE_DEG, lat + UM_HALF_SIDE_DEG});
    }
    return boxes;
}

// Starts at the south-west corner and goes round clockwise, repeating the first point at the end,
// so the ring is already closed and in the direction expected for an exterior.
RegionPolygon rectangle(const SupplementBox& box) {
    RegionPolygon polygon;
    polygon.outer() = {{box.west, box.south}, {box.west, box.north}, {box.east, box.north},
                       {box.east, box.south}, {box.west, box.south}};
    return polygon;
}

// Deux lettres A à Z après passage en majuscules ASCII, sinon rien.
std::optional<std::string> code_of(const json& properties, const char* key) {
    const auto member = properties.find(key);
    if (member == properties.end() || !member->is_string()) return std::nullopt;
    std::string code = member->get<std::string>();
    for (auto& c : code) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // "fr" is accepted as FR, while a placeholder such as "-99" fails on its length. The
    // conversion above touches ASCII letters only and does not depend on the locale.
    if (code.size() != 2 || !std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return std::nullopt;
    }
    return code;
}

// One malformed position rejects the whole ring, and with it the whole geometry of the feature.
// Values after the first two, such as an altitude, are ignored; an empty array gives an empty
// ring, not a failure.
std::optional<bg::model::ring<RegionPoint>> read_ring(const json& positions) {
    if (!positions.is_array()) return std::nullopt;
    bg::model::ring<RegionPoint> ring;
    ring.reserve(positions.size());
    for (const auto& position : positions) {
        if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number()) {
            return std::nullopt;
        }
        ring.emplace_back(position[0].get<double>(), position[1].get<double>());
    }
    return ring;
}

// As in GeoJSON, the first ring is the exterior and the following ones are holes. An empty list
// gives a polygon with an empty exterior, for which grow_polygon returns no outline.
std::optional<RegionPolygon> read_polygon(const json& rings) {
    if (!rings.is_array()) return std::nullopt;
    RegionPolygon polygon;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        auto ring = read_ring(rings[i]);
        if (!ring) return std::nullopt;
        if (i == 0) {
            polygon.outer() = std::move(*ring);
        } else {
            polygon.inners().push_back(std::move(*ring));
        }
    }
    return polygon;
}

// Polygones d'une géométrie Polygon ou MultiPolygon ; rien pour un autre type ou une géométrie illisible.
std::optional<std::vector<RegionPolygon>> read_geometry(const json& feature) {
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end() || !geometry->is_object()) return std::nullopt;
    const auto type = geometry->find("type");
    const auto coordinates = geometry->find("coordinates");
    if (type == geometry->end() || !type->is_string() || coordinates == geometry->end()) return std::nullopt;
    if (*type == "Polygon") {
        auto polygon = read_polygon(*coordinates);
        if (!polygon) return std::nullopt;
        return std::vector{std::move(*polygon)};
    }
    if (*type != "MultiPolygon" || !coordinates->is_array()) return std::nullopt;
    std::vector<RegionPolygon> polygons;
    // A single unreadable polygon discards the whole geometry rather than keeping a partial
    // country.
    for (const auto& rings : *coordinates) {
        auto polygon = read_polygon(rings);
        if (!polygon) return std::nullopt;
        polygons.push_back(std::move(*polygon));
    }
    return polygons;
}

// Entités d'une FeatureCollection, dans l'ordre du document ; rien pour un autre texte.
std::optional<json> read_features(std::string_view geojson) {
    // With exceptions turned off, a parse error gives a discarded value, which is not an object
    // and so fails the next test. The empty text left by a failed decompression ends here too.
    json document = json::parse(geojson, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto type = document.find("type");
    const auto features = document.find("features");
    if (type == document.end() || *type != "FeatureCollection" || features == document.end() ||
        !features->is_array()) {
        return std::nullopt;
    }
    // Moved out because the document dies with this call, which avoids copying every coordinate.
    return std::move(*features);
}

// Adds the first point at the end when it is missing. An empty ring is left alone, since it has no
// front to read.
template <class Ring>
void close_ring(Ring& ring) {
    if (!ring.empty() && !bg::equals(ring.front(), ring.back())) ring.push_back(ring.front());
}

// Projection plane locale en mètres autour d'un point de référence, et son inverse.
struct LocalPlane {
    double reference_lon_deg;
    double reference_lat_deg;
    // Cosine of the reference latitude, which narrows east-west distances: at 60° it is 0.5, and a
    // degree of longitude measures about 55,660 m instead of 111,319 m.
    double k;

    RegionPoint to_plane(const RegionPoint& p) const {
        return {EARTH_RADIUS_M * k * (p.x() - reference_lon_deg) / DEGREES_PER_RADIAN,
                EARTH_RADIUS_M * (p.y() - reference_lat_deg) / DEGREES_PER_RADIAN};
    }
    // Undoes to_plane only for the same reference point and the same k, so a polygon must come
    // back through the plane that projected it.
    RegionPoint to_degrees(const RegionPoint& p) const {
        return {reference_lon_deg + p.x() / (EARTH_RADIUS_M * k) * DEGREES_PER_RADIAN,
                reference_lat_deg + p.y() / EARTH_RADIUS_M * DEGREES_PER_RADIAN};
    }
};

// Closing happens after the mapping, so both ends are compared in the target units; the extra
// reserved place is for that possible closing point.
template <class Ring, class Map>
Ring map_ring(const Ring& ring, Map map) {
    Ring out;
    out.reserve(ring.size() + 1);
    for (const auto& p : ring) out.push_back(map(p));
    close_ring(out);
    return out;
}

template <class Map>
RegionPolygon map_polygon(const RegionPolygon& polygon, Map map) {
    RegionPolygon out;
    out.outer() = map_ring(polygon.outer(), map);
    for (const auto& inner : polygon.inners()) out.inners().push_back(map_ring(inner, map));
    return out;
}

// Contour grossi de 40 km d'un polygone en degrés (liste vide pour un anneau extérieur vide).
CountryRegion grow_polygon(const RegionPolygon& polygon) {
    // Without points there is no envelope from which to derive a reference point.
    if (polygon.outer().empty()) return {};
    bg::model::box<RegionPoint> box;
    bg::envelope(polygon.outer(), box);
    // The centre of the polygon's own envelope is the reference, which keeps distortion low.
    // Distant parts of one country each get their own plane because the caller grows them one by
    // one.
    const double reference_lat_deg = (box.min_corner().y() + box.max_corner().y()) / 2.0;
    const LocalPlane plane{(box.min_corner().x() + box.max_corner().x()) / 2.0, reference_lat_deg,
                           std::cos(reference_lat_deg / DEGREES_PER_RADIAN)};

    // Growing in degrees would make the margin uneven: 0.36 degree of longitude is about 40 km at
    // the equator but only 20 km at 60° of latitude.
    RegionPolygon projected = map_polygon(polygon, [&](const RegionPoint& p) { return plane.to_plane(p); });
    // Le tampon veut le sens des anneaux du type (extérieur horaire, trous anti-horaires) : la table
    // embarquée le suit, un GeoJSON à la règle actuelle suit l'autre.
    bg::correct(projected);

    ProjectedPolygons grown;
    try {
        // A positive distance pushes the exterior outwards and also shrinks the holes, so a hole
        // narrower than about 80 km can disappear.
        bg::buffer(projected, grown, bg::strategy::buffer::distance_symmetric<double>(REGION_GROWTH_M),
                   bg::strategy::buffer::side_straight(), bg::strategy::buffer::join_round(ARC_POINTS_PER_CIRCLE),
                   bg::strategy::buffer::end_round(ARC_POINTS_PER_CIRCLE),
                   bg::strategy::buffer::point_circle(ARC_POINTS_PER_CIRCLE));
    } catch (const std::exception&) {
        // Entrée que Boost.Geometry refuse : pas de contour, la construction continue.
        return {};
    }

    CountryRegion outline;
    for (const auto& part : grown) {
        RegionPolygon simplified;
        bg::simplify(part, simplified, SIMPLIFY_TOLERANCE_M);
        // A part that simplification reduces to nothing is dropped, so it leaves no empty polygon
        // in the outline.
        if (simplified.outer().empty()) continue;
        outline.push_back(map_polygon(simplified, [&](const RegionPoint& p) { return plane.to_degrees(p); }));
    }
    return outline;
}

// Jamais détruites : un fil du groupe bloquant ou du préchauffage peut encore les lire pendant
// la sortie du processus.
const RegionTable& natural_earth_regions() {
    // The initialisation of a local static runs once; threads that arrive during it wait for the
    // finished table.
    static const auto* NATURAL_EARTH_REGIONS = new RegionTable(build_region_table(natural_earth_table_text()));
    return *NATURAL_EARTH_REGIONS;
}

const BoundsTable& natural_earth_bounds() {
    // Reads the map text separately from the regions, so asking for a continent does not trigger
    // the costly growth of the outlines.
    static const auto* NATURAL_EARTH_BOUNDS = new BoundsTable(build_bounds_table(natural_earth_table_text()));
    return *NATURAL_EARTH_BOUNDS;
}

// Bounds are west, south, east, north, with the edges included.
bool inside(const GeoBounds& bounds, const RegionPoint& p) {
    return p.x() >= bounds[0] && p.y() >= bounds[1] && p.x() <= bounds[2] && p.y() <= bounds[3];
}

// Joining {0, 40, 10, 50} with {5, 35, 20, 45} gives {0, 35, 20, 50}.
void widen(GeoBounds& bounds, const GeoBounds& other) {
    bounds = {std::min(bounds[0], other[0]), std::min(bounds[1], other[1]), std::max(bounds[2], other[2]),
              std::max(bounds[3], other[3])};
}

// A code without a region counts as not containing the point, so ordering codes never fails on an
// unknown one.
bool code_region_contains(std::string_view code, const RegionPoint& point) {
    const auto& table = natural_earth_regions();
    const auto region = table.find(std::string(code));
    return region != table.end() && region_contains_point(region->second, point);
}

}  // namespace

// A decompression failure becomes an empty text, not an error; the tables built from it are empty.
std::string natural_earth_table_text() {
    auto text = decompress_brotli(natural_earth_map_units_brotli());
    return text ? std::move(text).value() : std::string();
}

// ISO_A2_EH comes first, and ISO_A2 is consulted whenever the first is missing or is not two
// letters. A feature with neither is left out of both tables.
std::optional<std::string> feature_country_code(const json& feature) {
    if (!feature.is_object()) return std::nullopt;
    const auto properties = feature.find("properties");
    if (properties == feature.end() || !properties->is_object()) return std::nullopt;
    if (auto code = code_of(*properties, "ISO_A2_EH")) return code;
    return code_of(*properties, "ISO_A2");
}

RegionTable build_region_table(std::string_view geojson) {
    const auto features = read_features(geojson);
    if (!features) return {};
    // Grouped by code before growing, because several features can carry the same code; their
    // polygons add up instead of replacing one another.
    std::unordered_map<std::string, std::vector<RegionPolygon>> sources;
    for (const auto& feature : *features) {
        auto code = feature_country_code(feature);
        if (!code) continue;
        auto polygons = read_geometry(feature);
        if (!polygons) continue;
        auto& list = sources[*code];
        std::ranges::move(*polygons, std::back_inserter(list));
    }
    // Added to whatever the map already gave for the code. The nine UM boxes therefore form one
    // region in nine parts.
    for (const auto& box : supplement_boxes()) sources[box.code].push_back(rectangle(box));

    RegionTable table;
    for (const auto& [code, polygons] : sources) {
        CountryRegion region;
        // Grown parts may overlap and are not merged; region_contains_point only needs one of them
        // to cover the point.
        for (const auto& polygon : polygons) std::ranges::move(grow_polygon(polygon), std::back_inserter(region));
        // Codes without any outline are left out, so a code found in the table has at least one
        // polygon.
        if (!region.empty()) table.emplace(code, std::move(region));
    }
    return table;
}

BoundsTable build_bounds_table(std::string_view geojson) {
    const auto features = read_features(geojson);
    if (!features) return {};
    BoundsTable table;
    for (const auto& feature : *features) {
        auto code = feature_country_code(feature);
        if (!code) continue;
        const auto properties = feature.find("properties");
        // The properties can be dereferenced here because feature_country_code has already found
        // them to be an object.
        const auto continent = properties->find("CONTINENT");
        if (continent == properties->end() || !continent->is_string()) continue;
        const auto name = continent->get<std::string>();
        if (name.empty() || name == OPEN_OCEAN) continue;
        // The first feature seen decides the continent of a code. This is stored before the
        // geometry is read, so a code whose geometry is unusable still has a continent name.
        table.continent_of_code.try_emplace(*code, name);
        const auto polygons = read_geometry(feature);
        if (!polygons) continue;
        CountryRegion region(polygons->begin(), polygons->end());
        const auto bounds = region_bounds(region);
        if (!bounds) continue;
        // The box belongs to the continent of this feature, even if the code was first filed under
        // another one. It uses the source polygons, without the 40 km growth.
        if (auto [slot, added] = table.continent_bounds.try_emplace(name, *bounds); !added) {
            widen(slot->second, *bounds);
        }
    }
    return table;
}

// Returns a copy, which the caller may change without touching the shared table.
Result<CountryRegion> country_region(std::string_view code) {
    const auto& table = natural_earth_regions();
    const auto region = table.find(std::string(code));
    if (region == table.end()) return fail("emprise Natural Earth introuvable pour " + std::string(code));
    return region->second;
}

// The box is that of the whole continent, not of the country alone. An unknown code gives an empty
// result; a continent without usable geometry gives its name and no box.
ContinentBounds country_bounds(std::string_view code) {
    const auto& table = natural_earth_bounds();
    const auto continent = table.continent_of_code.find(std::string(code));
    if (continent == table.continent_of_code.end()) return {};
    const auto bounds = table.continent_bounds.find(continent->second);
    if (bounds == table.continent_bounds.end()) return {continent->second, std::nullopt};
    return {continent->second, bounds->second};
}

std::optional<GeoBounds> region_bounds(const CountryRegion& region) {
    // The box starts inverted, so the first point sets all four edges. If there is no point, west
    // stays above east and the result is empty; a single point gives a valid box of zero size.
    double west = std::numeric_limits<double>::infinity();
    double south = west;
    double east = -west;
    double north = -west;
    for (const auto& polygon : region) {
        for (const auto& p : polygon.outer()) {
            west = std::min(west, p.x());
            south = std::min(south, p.y());
            east = std::max(east, p.x());
            north = std::max(north, p.y());
        }
    }
    if (west > east) return std::nullopt;
    return GeoBounds{west, south, east, north};
}

bool region_contains_point(const CountryRegion& region, RegionPoint point) {
    const auto bounds = region_bounds(region);
    if (!bounds) return false;
    // Tries the longitude one turn away on each side for outlines that pass the 180° meridian. If
    // growth carries an edge to 180.3, a point at -179.8 is found as 180.2.
    for (const double shift_deg : {0.0, 360.0, -360.0}) {
        const RegionPoint candidate(point.x() + shift_deg, point.y());
        // Cheap rejection before the exact polygon test.
        if (!inside(*bounds, candidate)) continue;
        // covered_by : intérieur ou bord, y compris le bord d'un trou ; faux à l'intérieur strict d'un trou.
        if (std::ranges::any_of(region, [&](const RegionPolygon& p) { return bg::covered_by(candidate, p); })) {
            return true;
        }
    }
    return false;
}

// Codes whose region contains the point come first, then alphabetical order: if only FR contains
// it, DE, FR, BE sorts as FR, BE, DE. Equal codes compare false both ways, as sorting requires.
bool RegionOrder::operator()(std::string_view a, std::string_view b) const {
    const bool a_contains = code_region_contains(a, point);
    const bool b_contains = code_region_contains(b, point);
    if (a_contains != b_contains) return a_contains;
    return a < b;
}

RegionOrder compare_by_region(RegionPoint point) { return {point}; }

// Only the side effect counts: the call builds the static region table. The continent table is
// still built on its own first use.
void warm_country_regions() { natural_earth_regions(); }

}  // namespace ventrel_lib::oaci_data
