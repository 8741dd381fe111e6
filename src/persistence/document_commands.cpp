/*
 * Links the document commands to their stores. Each handler takes its arguments from the context,
 * calls the store on the context's database, and wraps the outcome: reply_null for writes,
 * reply_value for reads. A store failure becomes the command's failure, and the handlers keep no
 * state between calls.
 */
#include "persistence/document_commands.hpp"

#include "persistence/aircraft_store.hpp"
#include "persistence/command_replies.hpp"
#include "persistence/flight_track_store.hpp"
#include "persistence/navigation_store.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/user_waypoint_store.hpp"

namespace ventrel_lib::persistence {

CommandResult db_get_settings(CommandContext& c) { return reply_value(get_settings(*c.db)); }
CommandResult db_put_setting(CommandContext& c) {
    return reply_null(put_setting(*c.db, c.args.text("key"), c.args.json("value")));
}

CommandResult db_get_navigations(CommandContext& c) { return reply_value(get_navigations(*c.db)); }
CommandResult db_put_navigations(CommandContext& c) { return reply_null(put_navigations(*c.db, c.args.json("navs"))); }
CommandResult db_put_navigation(CommandContext& c) { return reply_null(put_navigation(*c.db, c.args.json("nav"))); }
CommandResult db_delete_navigation(CommandContext& c) { return reply_null(delete_navigation(*c.db, c.args.text("id"))); }

CommandResult db_get_aircraft_profiles(CommandContext& c) { return reply_value(get_aircraft_profiles(*c.db)); }
CommandResult db_put_aircraft_profile(CommandContext& c) {
    // markDirty goes through as an optional, so the store can tell an absent flag from an explicit
    // false.
    return reply_null(put_aircraft_profile(*c.db, c.args.json("profile"), c.args.optional_boolean("markDirty")));
}
CommandResult db_delete_aircraft_profile(CommandContext& c) {
    return reply_null(delete_aircraft_profile(*c.db, c.args.text("id")));
}

CommandResult db_get_flight_tracks(CommandContext& c) { return reply_value(get_flight_tracks(*c.db)); }
// An unknown id answers null, not a failure.
CommandResult db_get_flight_track(CommandContext& c) { return reply_value(get_flight_track(*c.db, c.args.text("id"))); }
CommandResult db_put_flight_track(CommandContext& c) { return reply_null(put_flight_track(*c.db, c.args.json("track"))); }
CommandResult db_delete_flight_track(CommandContext& c) {
    // Without "local" the flight is deleted with a tombstone. Only an explicit true selects the
    // eviction, which removes the row here and leaves no tombstone.
    const bool local_only = c.args.optional_boolean("local").value_or(false);
    return reply_null(local_only ? evict_flight_track(*c.db, c.args.text("id"))
                                 : delete_flight_track(*c.db, c.args.text("id")));
}

CommandResult db_get_user_waypoints(CommandContext& c) { return reply_value(get_user_waypoints(*c.db)); }
CommandResult db_put_user_waypoint(CommandContext& c) {
    // L'argument a déjà passé le lecteur d'enregistrement du répartiteur.
    auto waypoint = read_user_waypoint(c.args.json("waypoint"));
    if (!waypoint) return fail(waypoint.error());
    return reply_null(put_user_waypoint(*c.db, std::move(waypoint).value()));
}
CommandResult db_delete_user_waypoint(CommandContext& c) {
    return reply_null(delete_user_waypoint(*c.db, c.args.text("id")));
}

}  // namespace ventrel_lib::persistence
