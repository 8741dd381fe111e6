#pragma once

// Emprises des pays, tirées de la table Natural Earth 1:50m des unités cartographiques embarquée
// dans le programme : la région d'un code est la liste de ses polygones grossis de 40 km. Les
// tables sont construites une fois par processus, à la première demande (les demandeurs
// simultanés attendent la même construction), puis lues sans verrou.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

// x : longitude, y : latitude, en degrés.
using RegionPoint = boost::geometry::model::d2::point_xy<double>;
// Anneaux fermés (dernier point égal au premier).
using RegionPolygon = boost::geometry::model::polygon<RegionPoint>;
// Polygones non fusionnés : ils peuvent se recouvrir.
using CountryRegion = std::vector<RegionPolygon>;

// Ouest, sud, est, nord, en degrés.
using GeoBounds = std::array<double, 4>;

struct ContinentBounds {
    std::optional<std::string> continent;
    std::optional<GeoBounds> bounds;
};

// Copie de la région du code (majuscules exactes), ou « emprise Natural Earth introuvable pour {} ».
Result<CountryRegion> country_region(std::string_view code);

// Continent du code et rectangle de ce continent ; rien pour un code sans continent.
ContinentBounds country_bounds(std::string_view code);

// Vrai sur le bord ou à l'intérieur d'un polygone, hors de l'intérieur strict de ses trous. Un
// contour grossi passe au-delà de ±180° : le point y est aussi cherché décalé de ±360°.
bool region_contains_point(const CountryRegion& region, RegionPoint point);

// Rectangle des anneaux extérieurs ; rien pour une région sans point.
std::optional<GeoBounds> region_bounds(const CountryRegion& region);

// Ordre des codes pour un point : d'abord ceux dont la région le contient, puis l'ordre des octets.
// Les régions sont lues dans la table, sans copie.
struct RegionOrder {
    RegionPoint point;
    bool operator()(std::string_view a, std::string_view b) const;
};
RegionOrder compare_by_region(RegionPoint point);

// Construit la table des régions si elle ne l'est pas encore (fil de préchauffage).
void warm_country_regions();

// Texte GeoJSON de la table embarquée ; vide si ses octets ne se décompressent pas.
std::string natural_earth_table_text();

// Code pays d'une entité : « ISO_A2_EH », sinon « ISO_A2 », deux lettres A à Z après passage en majuscules.
std::optional<std::string> feature_country_code(const nlohmann::json& feature);

// Constructeurs des deux tables à partir d'un texte GeoJSON (la table embarquée, ou une petite
// collection d'essai). Un texte illisible ou qui n'est pas une FeatureCollection donne une table vide.
using RegionTable = std::unordered_map<std::string, CountryRegion>;
RegionTable build_region_table(std::string_view geojson);

struct BoundsTable {
    std::unordered_map<std::string, std::string> continent_of_code;
    std::unordered_map<std::string, GeoBounds> continent_bounds;
};
BoundsTable build_bounds_table(std::string_view geojson);

}  // namespace ventrel_lib::oaci_data
