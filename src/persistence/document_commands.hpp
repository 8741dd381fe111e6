/*
 * Declares the handlers for stored documents, all with one signature: the context comes in by
 * reference, carrying the database and the arguments, and a JSON value or a failure goes out.
 */
#pragma once

// Commandes des documents rangés : réglages, navigations, profils avion, vols, points personnels.

#include "commands/command_descriptor.hpp"

namespace ventrel_lib::persistence {

using commands::CommandContext;
using commands::CommandResult;

CommandResult db_get_settings(CommandContext& context);
CommandResult db_put_setting(CommandContext& context);
CommandResult db_get_navigations(CommandContext& context);
CommandResult db_put_navigations(CommandContext& context);
CommandResult db_put_navigation(CommandContext& context);
CommandResult db_delete_navigation(CommandContext& context);
CommandResult db_get_aircraft_profiles(CommandContext& context);
CommandResult db_put_aircraft_profile(CommandContext& context);
CommandResult db_delete_aircraft_profile(CommandContext& context);
CommandResult db_get_flight_tracks(CommandContext& context);
// Gives the full document, points included, whereas db_get_flight_tracks gives summaries without
// them.
CommandResult db_get_flight_track(CommandContext& context);
CommandResult db_put_flight_track(CommandContext& context);
// Covers two removals, chosen by the optional "local" argument: eviction from this installation
// only, or deletion with a tombstone.
CommandResult db_delete_flight_track(CommandContext& context);
CommandResult db_get_user_waypoints(CommandContext& context);
CommandResult db_put_user_waypoint(CommandContext& context);
CommandResult db_delete_user_waypoint(CommandContext& context);

}  // namespace ventrel_lib::persistence
