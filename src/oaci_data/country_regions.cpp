#include "oaci_data/country_regions.hpp"

// Provisoire : la table embarquée arrive avec la construction des régions.

namespace ventrel_lib::oaci_data {

Result<CountryRegion> country_region(std::string_view code) {
    return fail("emprise Natural Earth introuvable pour " + std::string(code));
}

ContinentBounds country_bounds(std::string_view) { return {}; }

bool region_contains_point(const CountryRegion&, RegionPoint) { return false; }

std::optional<GeoBounds> region_bounds(const CountryRegion&) { return std::nullopt; }

bool RegionOrder::operator()(std::string_view a, std::string_view b) const { return a < b; }

RegionOrder compare_by_region(RegionPoint point) { return {point}; }

void warm_country_regions() {}

}  // namespace ventrel_lib::oaci_data
