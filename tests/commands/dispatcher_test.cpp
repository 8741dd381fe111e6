/*
 * Drives the command table through its two entry points. invoke_handler says whether it accepted a
 * call and answers through the reply channel, while dispatch_and_wait blocks and returns the reply
 * itself. The fixture gives each test its own app handle with startup state and a database in a
 * temporary directory; the last test uses a bare handle instead. The tests cover name lookup,
 * argument refusals, the thread on which a reply arrives and the error for missing state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app_update/desktop/app_update_state.hpp"
#include "app/command_table.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "commands/invoke_handler.hpp"
#include "app/setup.hpp"
#include "persistence/app_db.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using commands::CommandReply;
using nlohmann::json;

// When handled is false the name was not in the table, nothing was dispatched, and reply keeps its
// default value.
struct Outcome {
    bool handled = false;
    CommandReply reply;
};

class DispatcherTest : public ::testing::Test {
protected:
    // Startup state is registered before the database is added to the same state container. A
    // fatal assertion here makes GoogleTest skip the test body, so no command runs without its
    // database.
    void SetUp() override {
        register_startup_state(app_);
        auto db = persistence::AppDb::open_in(dir_.path());
        ASSERT_TRUE(db.ok()) << db.error();
        app_.state().manage(std::move(db).value());
    }

    // Builds a call without running it, for tests that must watch the reply channel themselves.
    // EXPECT is used because the ASSERT macros only work in functions returning void.
    commands::CommandCall call(const std::string& name, const std::string& args_text, commands::ReplyChannel reply) {
        auto args = commands::parse_call_arguments(args_text);
        EXPECT_TRUE(args.ok());
        return {name, std::move(args).value(), std::move(reply), app_};
    }

    // Appelle une commande de la table et attend la réponse (immédiate ou venue d'une tâche).
    Outcome invoke(const std::string& name, const std::string& args_text = "{}") {
        Outcome outcome;
        outcome.handled = ventrel_lib::command_dispatcher().find(name) != nullptr;
        if (!outcome.handled) return outcome;
        auto args = commands::parse_call_arguments(args_text);
        EXPECT_TRUE(args.ok()) << args_text;
        outcome.reply = commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), app_, name, std::move(args).value());
        return outcome;
    }

    // Holds no thread until a test stores its own id, which must happen before the call whose
    // reply compares against it.
    std::thread::id caller_;
    ventrel_test::TempDir dir_;
    // Declared after dir_ because its initializer reads the path. Destruction runs in reverse, so
    // the handle goes while the directory object still exists.
    app_context::AppHandle app_{std::make_shared<ventrel_test::TestPlatform>(dir_.path())};
};

TEST_F(DispatcherTest, TableHoldsTheFiftyNineCommandsWithTheirSplit) {
    std::set<std::string_view> names;
    int now_count = 0;
    for (const auto& command : ventrel_lib::command_table()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_GE(command.name.size(), 8u) << command.name;
        EXPECT_LE(command.name.size(), 30u) << command.name;
        // Together these two checks tie the mode to the pointers: a Now entry has now set and task
        // null, and a Task entry the opposite.
        EXPECT_EQ(command.runs == commands::Runs::Now, command.now != nullptr) << command.name;
        EXPECT_EQ(command.runs == commands::Runs::Task, command.task != nullptr) << command.name;
        if (command.runs == commands::Runs::Now) ++now_count;
        // Compares addresses, so the dispatcher must return the table's own entry and not a copy.
        // Two entries sharing a name would fail here too.
        EXPECT_EQ(ventrel_lib::command_dispatcher().find(command.name), &command);
    }
    // Adding or removing a command means updating these totals: 59 names, of which 28 answer
    // immediately, leaving 31 for tasks.
    EXPECT_EQ(names.size(), 59u);
    EXPECT_EQ(now_count, 28);
}

TEST_F(DispatcherTest, NamesMatchExactly) {
    for (const std::string name : {"IS_DEV_MODE", "Is_dev_mode", "is_dev_mode ", " is_dev_mode", "is_dev", "",
                                   "plugin:window|show"}) {
        // A refused name must leave the reply channel unused, so being called at all is the
        // failure. The name is checked afterwards because the caller still needs the call after a
        // refusal.
        auto c = call(name, "{}", [](CommandReply) { ADD_FAILURE() << "réponse à un nom inconnu"; });
        EXPECT_FALSE(ventrel_lib::command_dispatcher().invoke_handler(c)) << '"' << name << '"';
        EXPECT_EQ(c.name, name) << "l'appel reste intact";
        EXPECT_EQ(commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), app_, name, {}).value,
                  "Command " + name + " not found");
    }
}

TEST_F(DispatcherTest, UnknownNameIsRejectedByDispatch) {
    const auto reply = commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), app_, "db_get_cachee", {});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Command db_get_cachee not found");
}

struct ArgumentCase {
    const char* label;
    const char* command;
    const char* args;
    const char* rejection;  // nullptr : les arguments passent (le corps répond)
};

TEST_F(DispatcherTest, ArgumentReadingFollowsTheTypeTable) {
    // A refusal names the argument, then the command, then the reason. Absent and null differ by
    // type: a required text refuses both, an optional boolean or integer accepts both, and a
    // required JSON value accepts null but not absence. For an optional integer, -1 is an invalid
    // value while 1.5 is an invalid type. The last row omits email and supplies newPassword, which
    // shows that the first key in table order is the one reported.
    const ArgumentCase cases[] = {
        {"clé manquante", "db_get_cache", R"({"namespace":"x"})",
         "invalid args `key` for command `db_get_cache`: command db_get_cache missing required key key"},
        {"objet absent", "db_get_cache", "null",
         "invalid args `namespace` for command `db_get_cache`: command db_get_cache missing required key namespace"},
        {"texte null", "db_get_cache", R"({"namespace":null,"key":"k"})",
         "invalid args `namespace` for command `db_get_cache`: invalid type: null, expected a string"},
        {"texte de mauvais type", "db_delete_navigation", R"({"id":12})",
         "invalid args `id` for command `db_delete_navigation`: invalid type: integer `12`, expected a string"},
        {"booléen manquant", "set_geojson_country_active", R"({"country":"FR"})",
         "invalid args `active` for command `set_geojson_country_active`: command set_geojson_country_active "
         "missing required key active"},
        {"booléen en texte", "set_geojson_country_active", R"({"country":"FR","active":"true"})",
         "invalid args `active` for command `set_geojson_country_active`: invalid type: string \"true\", "
         "expected a boolean"},
        {"booléen facultatif absent", "db_put_aircraft_profile", R"({"profile":{}})", nullptr},
        {"booléen facultatif null", "db_put_aircraft_profile", R"({"profile":{},"markDirty":null})", nullptr},
        {"booléen facultatif en nombre", "get_oaci_catalog", R"({"refresh":1})",
         "invalid args `refresh` for command `get_oaci_catalog`: invalid type: integer `1`, expected a boolean"},
        {"texte facultatif absent", "check_geojson_updates", "{}", nullptr},
        {"texte facultatif en booléen", "check_geojson_updates", R"({"country":true})",
         "invalid args `country` for command `check_geojson_updates`: invalid type: boolean `true`, expected a "
         "string"},
        {"entier facultatif négatif", "weather_cache_warm", R"({"keys":[],"bytes":-1})",
         "invalid args `bytes` for command `weather_cache_warm`: invalid value: integer `-1`, expected u64"},
        {"entier facultatif décimal", "weather_cache_warm", R"({"keys":[],"bytes":1.5})",
         "invalid args `bytes` for command `weather_cache_warm`: invalid type: floating point `1.5`, expected u64"},
        {"entier facultatif null", "weather_cache_warm", R"({"keys":[],"bytes":null})", nullptr},
        {"portée à membre omis", "update_geojson_data", R"({"scope":{"map":false}})", nullptr},
        {"portée à membre inconnu", "update_geojson_data", R"({"scope":{"data":true,"extra":3}})", nullptr},
        {"portée à membre répété", "update_geojson_data", R"({"scope":{"data":true,"data":false}})",
         "invalid args `scope` for command `update_geojson_data`: duplicate field `data`"},
        {"portée à membre non booléen", "update_geojson_data", R"({"scope":{"data":"oui"}})",
         "invalid args `scope` for command `update_geojson_data`: invalid type: string \"oui\", expected a "
         "boolean"},
        {"portée en liste", "update_geojson_data", R"({"scope":[true]})",
         "invalid args `scope` for command `update_geojson_data`: invalid type: sequence, expected struct "
         "UpdateScope"},
        {"liste de textes à élément numérique", "noaa_metar_taf", R"({"ids":["LFPG",7]})",
         "invalid args `ids` for command `noaa_metar_taf`: invalid type: integer `7`, expected a string"},
        {"liste de textes en texte", "weather_cache_coverage", R"({"keys":"a"})",
         "invalid args `keys` for command `weather_cache_coverage`: invalid type: string \"a\", expected a "
         "sequence"},
        {"valeur JSON null acceptée", "db_put_setting", R"({"key":"k","value":null})", nullptr},
        {"valeur JSON manquante", "db_put_setting", R"({"key":"k"})",
         "invalid args `value` for command `db_put_setting`: command db_put_setting missing required key value"},
        {"liste JSON en objet", "db_put_navigations", R"({"navs":{}})",
         "invalid args `navs` for command `db_put_navigations`: invalid type: map, expected a sequence"},
        {"enregistrement en texte", "db_put_user_waypoint", R"({"waypoint":"x"})",
         "invalid args `waypoint` for command `db_put_user_waypoint`: invalid type: string \"x\", expected "
         "struct UserWaypoint"},
        {"ordre de la table : première clé d'abord", "account_reset_password", R"({"newPassword":"p"})",
         "invalid args `email` for command `account_reset_password`: command account_reset_password missing "
         "required key email"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = invoke(c.command, c.args);
        ASSERT_TRUE(outcome.handled) << c.label;
        if (c.rejection == nullptr) {
            // Les arguments passent : la réponse, quelle qu'elle soit, vient du corps.
            const std::string text = outcome.reply.value.is_string() ? outcome.reply.value.get<std::string>() : "";
            // Only the prefix is tested, so the command itself may still fail for its own reasons.
            // A reply that is not text becomes an empty string and passes.
            EXPECT_FALSE(text.starts_with("invalid args")) << c.label << ": " << text;
        } else {
            EXPECT_FALSE(outcome.reply.ok) << c.label;
            EXPECT_EQ(outcome.reply.value, c.rejection) << c.label;
        }
    }
}

// A bytes payload has no members to look up, so reading stops at namespace and the second key,
// key, is not mentioned.
TEST_F(DispatcherTest, BytesPayloadIsRefusedForTheFirstKey) {
    commands::CallArguments bytes;
    bytes.kind = commands::CallArguments::Kind::Bytes;
    EXPECT_EQ(commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), app_, "db_get_cache", bytes).value,
              "invalid args `namespace` for command `db_get_cache`: command db_get_cache expected a value for key "
              "namespace but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, ShellCommandsAnswerThemselves) {
    // This command declares no arguments to check, so unknown members and even a null payload
    // change nothing in the answer.
    for (const char* args : {"{}", R"({"anything":[1,2]})", "null"}) {
        const auto dev = invoke("is_dev_mode", args);
        EXPECT_TRUE(dev.reply.ok);
        EXPECT_EQ(dev.reply.value, false) << args;
    }
    const auto stashed = invoke("stash_tuning_defaults", R"({"payload":{"overlay":{"a":1}}})");
    EXPECT_TRUE(stashed.reply.ok);
    EXPECT_TRUE(stashed.reply.value.is_null());
    // A null payload counts as present and is accepted, whereas the empty object below lacks the
    // key and is refused.
    const auto null_payload = invoke("stash_tuning_defaults", R"({"payload":null})");
    EXPECT_TRUE(null_payload.reply.ok);
    const auto missing = invoke("stash_tuning_defaults", "{}");
    EXPECT_FALSE(missing.reply.ok);
    EXPECT_EQ(missing.reply.value,
              "invalid args `payload` for command `stash_tuning_defaults`: command stash_tuning_defaults missing "
              "required key payload");
}

TEST_F(DispatcherTest, NowCommandAnswersOnTheCallingThreadBeforeReturning) {
    // Plain variables are enough here: the reply is expected on this same thread, before
    // invoke_handler returns, so they are read with no waiting.
    std::thread::id reply_thread;
    bool replied = false;
    auto c = call("is_dev_mode", "{}", [&](CommandReply) {
        reply_thread = std::this_thread::get_id();
        replied = true;
    });
    ASSERT_TRUE(ventrel_lib::command_dispatcher().invoke_handler(c));
    EXPECT_TRUE(replied);
    EXPECT_EQ(reply_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, TaskCommandWithBadArgumentAnswersAfterTheDispatcherReturned) {
    // The test holds this mutex for the whole dispatcher call. The reply first compares threads;
    // on the caller's own thread the test stops there, since locking a mutex that thread already
    // owns is undefined. From another thread it waits up to ten seconds for the release, then
    // requires returned to be true.
    std::timed_mutex dispatcher_running;
    std::atomic<bool> returned{false};
    std::promise<std::pair<bool, CommandReply>> replied;
    auto c = call("read_geojson_data", R"({"key":5})", [&](CommandReply reply) {
        // Une réponse donnée pendant l'appel (sur le même fil) serait une faute.
        bool after_return = std::this_thread::get_id() != caller_ &&
                            dispatcher_running.try_lock_for(std::chrono::seconds(10)) && returned.load();
        replied.set_value({after_return, std::move(reply)});
    });
    caller_ = std::this_thread::get_id();
    dispatcher_running.lock();
    ASSERT_TRUE(ventrel_lib::command_dispatcher().invoke_handler(c));
    // Set before the unlock, so a reply that obtains the mutex is certain to see it.
    returned = true;
    dispatcher_running.unlock();
    // Blocks until the reply has stored its result, which also keeps the captured locals alive
    // while the other thread uses them.
    auto [after_return, reply] = replied.get_future().get();
    EXPECT_TRUE(after_return);
    EXPECT_EQ(reply.value,
              "invalid args `key` for command `read_geojson_data`: invalid type: integer `5`, expected a string");
}

TEST(DispatcherWithoutState, MissingManagedStateNamesTheField) {
    ventrel_test::TempDir dir;
    // No startup state or database is registered on this handle, so each command must fail on the
    // state it needs and report it as an error reply.
    app_context::AppHandle bare(std::make_shared<ventrel_test::TestPlatform>(dir.path()));
    const struct {
        const char* command;
        const char* field;
    } cases[] = {{"db_healthcheck", "db"}, {"app_update_check", "state"}, {"simulation_status", "receiver"}};
    for (const auto& c : cases) {
        const auto reply = commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), bare, c.command, {});
        EXPECT_FALSE(reply.ok);
        const std::string text = reply.value.get<std::string>();
        // The backticks matter: a bare search for db would already match inside the command name
        // db_healthcheck.
        EXPECT_NE(text.find("`" + std::string(c.field) + "`"), std::string::npos) << text;
        EXPECT_NE(text.find(c.command), std::string::npos) << text;
    }
}

}  // namespace
