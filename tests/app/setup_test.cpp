/*
 * Runs the set-up step on a test platform in a temporary folder and checks what it leaves behind:
 * folders, the database file, entries in the application state and the deep link listener.
 * Failures are provoked by putting a text file where a folder or the database belongs, which shows
 * which steps stop the start and which one is merely reported. Another test holds the keyring back
 * to show that set-up and the commands do not wait for it, and the last one calls the pruning
 * function directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <fstream>
#include <thread>

#include "account/credential_store.hpp"
#include "app/deep_link.hpp"
#include "app/setup.hpp"
#include "persistence/app_db.hpp"
#include "persistence/auth_state.hpp"
#include "support/dispatch.hpp"
#include "support/memory_credential_store.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
namespace fs = std::filesystem;

// One hour, so that pruning does not touch the store while a test is looking at it.
constexpr std::chrono::milliseconds NO_PRUNE_WAIT{3'600'000};

// The order of the members matters: the platform needs the path of the folder and the application
// needs the platform. Destruction runs the other way, so the folder goes last.
struct SetupFixture {
    ventrel_test::TempDir dir;
    std::shared_ptr<ventrel_test::TestPlatform> platform = std::make_shared<ventrel_test::TestPlatform>(dir.path());
    app_context::AppHandle app{platform};

    // A regular file prevents a folder of the same name from being created; its text is not a
    // SQLite database either, so it serves for the store failure too.
    void put_file(const char* name) { std::ofstream(dir.path() / name) << "ceci n'est pas un dossier\n"; }
};

TEST(Setup, PreparesEveryRootAndRegistersTheStore) {
    SetupFixture f;
    register_startup_state(f.app);
    auto ready = setup(f.app, NO_PRUNE_WAIT);
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_TRUE(fs::is_directory(f.dir.path() / "data" / "terrain"));
    EXPECT_TRUE(fs::is_directory(f.dir.path() / "data" / "fonts"));
    EXPECT_TRUE(fs::is_directory(f.dir.path() / "weather-cache"));
    EXPECT_TRUE(fs::is_regular_file(f.dir.path() / "ventrel.sqlite"));
    EXPECT_NE(f.app.state().get<persistence::AppDb>(), nullptr);
    EXPECT_NE(f.app.state().get<account::CredentialStore>(), nullptr);

    // L'auditeur de liens profonds est posé : un lien valide ramène la fenêtre.
    f.app.events().emit(DEEP_LINK_EVENT, R"(["ventrel://ouvrir"])");
    // No wait is needed: the listener has already run when emit returns.
    EXPECT_EQ(f.platform->main_window->requests(), (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(Setup, ChartRootFailureStopsBeforeWeatherCacheAndStore) {
    SetupFixture f;
    f.put_file("data");
    auto ready = setup(f.app, NO_PRUNE_WAIT);
    ASSERT_FALSE(ready.ok());
    // Only the prefix is compared, as the detail after it depends on the underlying error.
    EXPECT_TRUE(ready.error().starts_with("création dossier DATA: ")) << ready.error();
    // The chart folders come first, so a failure there must leave no trace of the later steps.
    EXPECT_FALSE(fs::exists(f.dir.path() / "weather-cache"));
    EXPECT_FALSE(fs::exists(f.dir.path() / "ventrel.sqlite"));
    EXPECT_EQ(f.app.state().get<persistence::AppDb>(), nullptr);
}

TEST(Setup, WeatherCacheFailureIsPrintedAndStartGoesOn) {
    SetupFixture f;
    f.put_file("weather-cache");
    // The weather cache is not essential: its failure goes to stderr, where the same obstacle in
    // place of the chart folders ends set-up with an error.
    testing::internal::CaptureStderr();
    auto ready = setup(f.app, NO_PRUNE_WAIT);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_TRUE(printed.starts_with("[weather cache] désactivé: création du cache météo impossible: ")) << printed;
    EXPECT_TRUE(fs::is_regular_file(f.dir.path() / "ventrel.sqlite"));
    EXPECT_NE(f.app.state().get<persistence::AppDb>(), nullptr);
}

TEST(Setup, StoreFailureStopsStartUp) {
    SetupFixture f;
    f.put_file("ventrel.sqlite");
    auto ready = setup(f.app, NO_PRUNE_WAIT);
    ASSERT_FALSE(ready.ok());
    // This is SQLite's own message, passed on without a prefix.
    EXPECT_EQ(ready.error(), "file is not a database");
    EXPECT_EQ(f.app.state().get<persistence::AppDb>(), nullptr);
}

TEST(Setup, ARegisteredStoreStaysInPlace) {
    SetupFixture f;
    auto first = persistence::AppDb::open_in(f.dir.path());
    ASSERT_TRUE(first.ok());
    f.app.state().manage(first.value());
    ASSERT_TRUE(setup(f.app, NO_PRUNE_WAIT).ok());
    // Compares pointers: set-up must keep the very same object and not open the file a second
    // time.
    EXPECT_EQ(f.app.state().get<persistence::AppDb>(), first.value());
}

// Les jetons du compte enregistré sont lus du trousseau au démarrage, hors du fil qui met en place ;
// les commandes qui répondent sur le fil appelant n'appellent jamais le trousseau, et la lecture
// en mémoire répond aussitôt, avant comme après que les jetons sont arrivés.
TEST(Setup, AccountTokensAreReadOffTheCallingThreadAndNowCommandsNeverWaitForTheKeyring) {
    using namespace std::chrono;
    // Trousseau retenu (il attend un mot de passe) jusqu'à la fin des vérifications : sans mesure de
    // temps, ce qui répond pendant ce temps ne l'attend pas.
    constexpr seconds ANSWER_BOUND{20};
    SetupFixture f;
    auto keyring = std::make_shared<ventrel_test::MemoryCredentialStore>();
    auto db = persistence::AppDb::open_in(f.dir.path());
    ASSERT_TRUE(db.ok());
    // Both are registered before set-up so that it works with the database and the keyring the
    // test controls.
    f.app.state().manage(db.value());
    f.app.state().manage<account::CredentialStore>(keyring);
    const persistence::AuthState account{.user_id = "u-42",
                                         .email = "pilote@example.fr",
                                         .access_token = "jeton-acces",
                                         .refresh_token = "jeton-renouvellement",
                                         .jwt_exp_ms = 1'767'225'600'000,
                                         .role = std::nullopt,
                                         .jwks_json = std::nullopt,
                                         .jwks_fetched_at_ms = 0};
    // Has to come before hold_calls, or this write would itself be stuck on the keyring.
    ASSERT_TRUE(persistence::write_auth_state(*db.value(), *keyring, account).ok());
    // The write above used the keyring from this thread; its calls are counted here so that the
    // final check can leave them out.
    const std::size_t calls_before = keyring->calls_started();
    keyring->hold_calls();

    register_startup_state(f.app);
    // Runs on another thread so that a set-up that does wait for the keyring becomes a failure
    // after the bound, and not a hang.
    auto set_up = std::async(std::launch::async, [&] { return setup(f.app, NO_PRUNE_WAIT).ok(); });
    if (set_up.wait_for(ANSWER_BOUND) != std::future_status::ready) {
        // Must precede FAIL, which returns from the test: the destructor of a future from
        // std::async waits for its thread, which would still be blocked on the keyring.
        keyring->release_calls();
        FAIL() << "la mise en place attend le trousseau";
    }
    ASSERT_TRUE(set_up.get());
    auto remembered = f.app.state().get<account::RememberedCredentials>();
    ASSERT_NE(remembered, nullptr);

    auto answers = std::async(std::launch::async, [&] {
        // Comes while the held keyring cannot have delivered the tokens yet; the account must be
        // returned all the same.
        auto read = persistence::read_auth_state_in_memory(*db.value(), *remembered);
        // The replies are discarded, since what counts here is that each command returns.
        for (const char* command : {"account_status", "sync_status", "db_healthcheck"}) {
            (void)ventrel_test::dispatch_and_wait(f.app, command, nlohmann::json::object());
        }
        return read;
    });
    // The outcome is noted and the keyring released before anything is checked, so that get()
    // below can finish even when the bound was exceeded.
    const bool answered = answers.wait_for(ANSWER_BOUND) == std::future_status::ready;
    keyring->release_calls();
    EXPECT_TRUE(answered) << "les commandes attendent le trousseau";
    auto early = answers.get();
    ASSERT_TRUE(early.ok()) << early.error();
    ASSERT_TRUE(early->has_value());
    // Only the address is compared, because the tokens may still be absent from this early answer.
    EXPECT_EQ((*early)->email, account.email);

    std::optional<persistence::AuthState> known;
    // The tokens arrive from another thread, so the memory is polled up to 400 times at 10 ms,
    // about four seconds, until the renewal token is there.
    for (int i = 0; i < 400 && !(known && !known->refresh_token.empty()); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
        known = persistence::read_auth_state_in_memory(*db.value(), *remembered).value();
    }
    EXPECT_EQ(known, account);
    const auto threads = keyring->calling_threads();
    // Requires at least one call since the write; with none, the count below would be zero without
    // proving anything.
    ASSERT_GT(threads.size(), calls_before);
    // Skips the calls made by the write, then requires that none of the later ones came from this
    // thread, which did the polling above.
    EXPECT_EQ(std::count(threads.begin() + static_cast<std::ptrdiff_t>(calls_before), threads.end(),
                         std::this_thread::get_id()),
              0);
}

// Le fil de ménage n'écrit que quand il a supprimé des entrées.
TEST(CachePruneThread, PrintsTheCountOfRemovedEntriesOnlyWhenSome) {
    const struct {
        int stale_rows;
        const char* expected;
    } cases[] = {{0, ""}, {3, "[cache] 3 entrée(s) périmée(s) supprimée(s)\n"}};
    for (const auto& c : cases) {
        SetupFixture f;
        auto db = persistence::AppDb::open_in(f.dir.path());
        ASSERT_TRUE(db.ok());
        {
            // Held only within this block, so that the lock is given back before pruning works on
            // the same store.
            auto access = db.value()->lock();
            ASSERT_TRUE(access.ok());
            for (int i = 0; i < c.stale_rows; ++i) {
                // Both times are 0, the Unix epoch, which makes the rows decades old. The index
                // gives each row its own key, k0 to k2 for three rows, so that the printed count
                // matches.
                const std::string sql = "INSERT INTO cache_entries (namespace, key, value_json, updated_at_ms, "
                                        "read_at_ms) VALUES ('sans-politique', 'k" + std::to_string(i) + "', '1', 0, 0)";
                ASSERT_TRUE(access->connection().execute_batch(sql.c_str()).ok());
            }
        }
        f.app.state().manage(db.value());
        testing::internal::CaptureStdout();
        // Called on the test's own thread with no delay, so pruning is over when the output is
        // read.
        cache_prune_thread(f.app, std::chrono::milliseconds(0));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.stale_rows;
    }
}

}  // namespace
