/*
 * Lists the commands by name, each with the managed fields it needs, the arguments it takes and
 * the function that runs it. The helpers now and task turn a row into a descriptor, build_table
 * lists the rows, and table keeps the one resulting vector. command_table exposes that vector as a
 * span, and command_dispatcher builds its single dispatcher from the same span, so both see the
 * same rows in the same order.
 */
#include "app/command_table.hpp"

#include <unordered_map>

#include "app_update/desktop/app_update_commands.hpp"
#include "commands/shell_commands.hpp"
#include "commands/unavailable.hpp"
#include "export_files/save_json.hpp"
#include "geojson_data/layer_reading.hpp"
#include "geojson_data/status_commands.hpp"
#include "geojson_data/update_run.hpp"
#include "noaa/noaa_metar_taf.hpp"
#include "oaci_data/chart_status.hpp"
#include "oaci_data/oaci_catalog.hpp"
#include "pdf_staging/save_pdf.hpp"
#include "persistence/document_commands.hpp"
#include "persistence/store_commands.hpp"
#include "persistence/user_waypoint.hpp"
#include "reports/debug_report.hpp"
#include "reports/issue_report.hpp"
#include "reports/window_capture.hpp"
#include "simulation/simulation_commands.hpp"
#include "sync/sync_commands.hpp"
#include "weather_cache/weather_commands.hpp"

namespace ventrel_lib::commands {

namespace {

using enum ArgType;
// Short names for the rows. The db_ and sync commands take DB, the simulation ones RECEIVER and
// the app_update ones STATE; a row that needs no managed field passes an empty list.
constexpr ManagedField DB = ManagedField::Db;
constexpr ManagedField STATE = ManagedField::State;
constexpr ManagedField RECEIVER = ManagedField::Receiver;

// Fills the first of the two body slots and leaves the other null, so that Runs::Now and the slot
// holding the function agree. A row without a body gets unavailable_now, as account_status does,
// and so keeps its name and arguments in the table.
CommandDescriptor now(std::string_view name, std::vector<ManagedField> states, std::vector<ArgSpec> args,
                      NowBody body = unavailable_now) {
    // The values are matched by position, with the Now body before the Task body, so a change of
    // order in CommandDescriptor has to be repeated here and in task.
    return {name, Runs::Now, std::move(states), std::move(args), body, nullptr};
}

// The counterpart of now: the fifth value is null and the body goes sixth, to match Runs::Task.
// Rows without a body, such as account_sign_in, get unavailable_task.
CommandDescriptor task(std::string_view name, std::vector<ManagedField> states, std::vector<ArgSpec> args,
                       TaskBody body = unavailable_task) {
    return {name, Runs::Task, std::move(states), std::move(args), nullptr, body};
}

// A row reads name, managed fields, arguments, function, and the helper it calls decides between
// Now and Task. For example, db_put_aircraft_profile runs as Now, takes DB, a JSON value "profile"
// and an optional Boolean "markDirty". A Record argument also carries a type name and a check
// function, as "waypoint" does with "UserWaypoint" and check_user_waypoint. Names are string
// literals, which last as long as the process, so the string_view parameters stay valid.
std::vector<CommandDescriptor> build_table() {
    return {
        now("is_dev_mode", {}, {}, is_dev_mode),
        now("stash_tuning_defaults", {}, {{"payload", JsonValue}}, stash_tuning_defaults),
        now("db_healthcheck", {DB}, {}, persistence::db_healthcheck),
        now("db_get_cache", {DB}, {{"namespace", Text}, {"key", Text}}, persistence::db_get_cache),
        now("db_put_cache", {DB}, {{"namespace", Text}, {"key", Text}, {"value", JsonText}}, persistence::db_put_cache),
        now("db_delete_cache_namespace", {DB}, {{"namespace", Text}}, persistence::db_delete_cache_namespace),
        now("db_get_settings", {DB}, {}, persistence::db_get_settings),
        now("db_put_setting", {DB}, {{"key", Text}, {"value", JsonValue}}, persistence::db_put_setting),
        task("get_oaci_catalog", {}, {{"refresh", OptionalBoolean}}, oaci_data::get_oaci_catalog),
        task("get_oaci_data_status", {}, {}, oaci_data::get_oaci_data_status),
        task("read_geojson_data", {}, {{"key", Text}}, geojson_data::read_geojson_data),
        task("set_geojson_country_active", {}, {{"country", Text}, {"active", Boolean}},
             geojson_data::set_geojson_country_active),
        task("set_geojson_data_active", {}, {{"country", Text}, {"key", Text}, {"active", Boolean}},
             geojson_data::set_geojson_data_active),
        task("check_geojson_updates", {}, {{"country", OptionalText}}, geojson_data::check_geojson_updates),
        task("update_geojson_data", {}, {{"country", OptionalText}, {"scope", OptionalScope}},
             geojson_data::update_geojson_data),
        now("cancel_geojson_update", {}, {}, geojson_data::cancel_geojson_update),
        task("save_json", {}, {{"defaultName", Text}, {"content", Text}}, export_files::save_json),
        now("db_get_navigations", {DB}, {}, persistence::db_get_navigations),
        now("db_put_navigations", {DB}, {{"navs", JsonList}}, persistence::db_put_navigations),
        now("db_put_navigation", {DB}, {{"nav", JsonValue}}, persistence::db_put_navigation),
        now("db_delete_navigation", {DB}, {{"id", Text}}, persistence::db_delete_navigation),
        now("db_get_aircraft_profiles", {DB}, {}, persistence::db_get_aircraft_profiles),
        now("db_put_aircraft_profile", {DB}, {{"profile", JsonValue}, {"markDirty", OptionalBoolean}},
            persistence::db_put_aircraft_profile),
        now("db_delete_aircraft_profile", {DB}, {{"id", Text}}, persistence::db_delete_aircraft_profile),
        task("simulation_start", {RECEIVER}, {}, simulation::simulation_start),
        task("simulation_stop", {RECEIVER}, {}, simulation::simulation_stop),
        task("simulation_status", {RECEIVER}, {}, simulation::simulation_status),
        now("db_get_flight_tracks", {DB}, {}, persistence::db_get_flight_tracks),
        now("db_get_flight_track", {DB}, {{"id", Text}}, persistence::db_get_flight_track),
        now("db_put_flight_track", {DB}, {{"track", JsonValue}}, persistence::db_put_flight_track),
        now("db_delete_flight_track", {DB}, {{"id", Text}, {"local", OptionalBoolean}},
            persistence::db_delete_flight_track),
        task("weather_fetch_json", {}, {{"key", Text}}, weather_cache::weather_fetch_json),
        now("weather_cache_status", {}, {}, weather_cache::weather_cache_status),
        task("weather_cache_coverage", {}, {{"keys", TextList}}, weather_cache::weather_cache_coverage),
        task("weather_cache_warm", {}, {{"keys", TextList}, {"bytes", OptionalInteger}},
             weather_cache::weather_cache_warm),
        task("weather_cache_retain", {}, {{"prefix", Text}}, weather_cache::weather_cache_retain),
        task("weather_cache_clear", {}, {}, weather_cache::weather_cache_clear),
        task("noaa_metar_taf", {}, {{"ids", TextList}}, noaa::noaa_metar_taf),
        now("db_get_user_waypoints", {DB}, {}, persistence::db_get_user_waypoints),
        now("db_put_user_waypoint", {DB}, {{"waypoint", Record, "UserWaypoint", persistence::check_user_waypoint}},
            persistence::db_put_user_waypoint),
        now("db_delete_user_waypoint", {DB}, {{"id", Text}}, persistence::db_delete_user_waypoint),
        // stagedId lu par la commande elle-même : un numéro mal formé y reçoit un message français.
        task("save_pdf", {}, {{"defaultName", Text}, {"stagedId", JsonValue}}, pdf_staging::save_pdf),
        now("account_status", {DB}, {}),
        task("account_sign_in", {DB}, {{"email", Text}, {"password", Text}}),
        task("account_sign_up", {DB}, {{"email", Text}, {"password", Text}}),
        task("account_sign_out", {DB}, {{"force", OptionalBoolean}}),
        task("account_refresh", {DB}, {}),
        task("account_verify_email", {DB}, {{"email", Text}, {"code", Text}}),
        task("account_request_password_reset", {}, {{"email", Text}}),
        task("account_reset_password", {DB}, {{"email", Text}, {"code", Text}, {"newPassword", Text}}),
        task("sync_now", {DB}, {}, sync::sync_now),
        now("sync_status", {DB}, {}, sync::sync_status_command),
        now("write_debug_report", {}, {{"name", Text}, {"content", Text}}, reports::write_debug_report),
        task("capture_screenshot", {}, {{"defaultName", Text}}, reports::capture_screenshot),
        task("submit_issue_report", {DB}, {{"report", Record, "IssueReport", reports::check_issue_report}},
             reports::submit_issue_report),
        now("github_issue_report_status", {}, {}, reports::github_issue_report_status),
        task("app_update_check", {STATE}, {}, app_update::desktop::app_update_check),
        task("app_update_download", {STATE}, {}, app_update::desktop::app_update_download),
        task("app_update_install", {STATE}, {}, app_update::desktop::app_update_install),
    };
}

const std::vector<CommandDescriptor>& table() {
    // Initialised on the first call; the language makes concurrent first callers wait, so
    // build_table runs once. The vector is const and never reallocates, which keeps references and
    // spans into it valid.
    static const std::vector<CommandDescriptor> commands = build_table();
    return commands;
}

}  // namespace

}  // namespace ventrel_lib::commands

namespace ventrel_lib {

// The span owns nothing and points into the static vector, so callers can keep it without copying
// the rows.
std::span<const commands::CommandDescriptor> command_table() { return commands::table(); }

const commands::Dispatcher& command_dispatcher() {
    // Calling command_table() during this initialisation completes the table first. Statics are
    // destroyed in reverse order, so the dispatcher goes before the rows it was built from.
    static const commands::Dispatcher dispatcher(command_table());
    return dispatcher;
}

}  // namespace ventrel_lib
