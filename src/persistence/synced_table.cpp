/*
 * Maps each synced table to its SQL names and tombstone word through one constant array, read by
 * index from the enumeration and by search from an entity word.
 */
#include "persistence/synced_table.hpp"

#include <array>

namespace ventrel_lib::persistence {

namespace {
struct TableFacts {
    SyncedTable table;
    std::string_view name;
    std::string_view key_column;
    std::string_view entity;  // vide : aucune pierre tombale
};

// The entries must follow the order of SyncedTable, because facts() uses the enumerator as an
// index: FlightTracks is 3 and must stay fourth. A new enumerator needs its entry at the same
// position.
constexpr std::array<TableFacts, 5> TABLES = {{
    {SyncedTable::Navigations, "navigations", "id", "navigation"},
    {SyncedTable::AircraftProfiles, "aircraft_profiles", "id", "aircraft"},
    {SyncedTable::UserWaypoints, "user_waypoints", "id", "waypoint"},
    {SyncedTable::FlightTracks, "flight_tracks", "id", "track"},
    {SyncedTable::Settings, "settings", "key", ""},
}};

const TableFacts& facts(SyncedTable table) { return TABLES[static_cast<std::size_t>(table)]; }
}  // namespace

std::string_view table_name(SyncedTable table) { return facts(table).name; }
std::string_view key_column(SyncedTable table) { return facts(table).key_column; }

std::optional<std::string_view> entity_word(SyncedTable table) {
    const auto entity = facts(table).entity;
    if (entity.empty()) return std::nullopt;
    return entity;
}

std::optional<SyncedTable> table_of_entity(std::string_view entity) {
    // Without this test an empty word would match the empty entity of the settings entry.
    if (entity.empty()) return std::nullopt;
    for (const auto& entry : TABLES) {
        if (entry.entity == entity) return entry.table;
    }
    return std::nullopt;
}

}  // namespace ventrel_lib::persistence
