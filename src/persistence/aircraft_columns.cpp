/*
 * Translates between a profile's JSON document and the flat columns of its row. On the way in,
 * each member is read separately with its own fallback, so one bad member does not affect the
 * others. On the way out the stored document takes precedence, and the columns supply the answer
 * only when that text is unusable.
 */
#include "persistence/aircraft_columns.hpp"

#include "common/json_text.hpp"
#include "persistence/json_fields.hpp"

namespace ventrel_lib::persistence {

AircraftColumns aircraft_columns_from_json(const nlohmann::json& document, const std::string& fallback_id) {
    AircraftColumns columns;
    // An empty id counts as missing and yields the fallback, which may itself be empty; the caller
    // has to check.
    columns.id = non_empty_text_member(document, "id").value_or(fallback_id);
    columns.name = text_member(document, "name");
    columns.ground_speed_kt = number_member(document, "groundSpeedKt").value_or(DEFAULT_GROUND_SPEED_KT);
    columns.climb_rate_fpm = number_member(document, "climbRateFpm").value_or(DEFAULT_CLIMB_RATE_FPM);
    columns.descent_rate_fpm = number_member(document, "descentRateFpm").value_or(DEFAULT_DESCENT_RATE_FPM);
    columns.fuel_burn_lph = number_member(document, "fuelBurnLph").value_or(0.0);
    columns.fuel_capacity_l = number_member(document, "fuelCapacityL").value_or(0.0);
    columns.tick_interval_min = rounded_member(document, "tickIntervalMin").value_or(DEFAULT_TICK_INTERVAL_MIN);
    // Dates get no default here; put_aircraft_profile replaces blank ones with the current time.
    columns.created_at = text_member(document, "createdAt");
    columns.updated_at = text_member(document, "updatedAt");
    return columns;
}

nlohmann::json aircraft_row_to_json(const AircraftColumns& columns, const std::string& data_json) {
    // Valid JSON that is not an object, such as [] or null, also falls through to the columns.
    // Returning the document keeps members that have no column.
    if (auto document = parse_json_text(data_json); document && document->is_object()) {
        (*document)["id"] = columns.id;
        return std::move(document).value();
    }
    // Ligne d'avant les documents : la page la reprend comme profil de première version.
    return {{"id", columns.id},
            {"name", columns.name},
            {"groundSpeedKt", columns.ground_speed_kt},
            {"climbRateFpm", columns.climb_rate_fpm},
            {"descentRateFpm", columns.descent_rate_fpm},
            {"fuelBurnLph", columns.fuel_burn_lph},
            {"fuelCapacityL", columns.fuel_capacity_l},
            {"tickIntervalMin", columns.tick_interval_min},
            {"createdAt", columns.created_at},
            {"updatedAt", columns.updated_at}};
}

}  // namespace ventrel_lib::persistence
