/*
 * Stores, reads and clears the signed-in account, which is split between one auth_state row and
 * two keyring entries. The row holds the names of the entries and the keyring holds the tokens, so
 * the tests look at both sides after each operation. An in-memory keyring can refuse calls, lose
 * an entry or hold its callers, which exposes what happens when the two halves disagree or one is
 * slow. The last test also sends cache commands through the dispatcher while a keyring call is
 * pending.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "common/time_text.hpp"
#include "persistence/auth_state.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/memory_credential_store.hpp"
#include "support/store_fixture.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::persistence;
using Entries = std::map<std::string, std::string>;

// Every optional field is set here, so a later write that leaves some out shows whether old values
// linger.
AuthState full_account() {
    return {.user_id = "u-42",
            .email = "pilote@example.fr",
            .access_token = "jeton-acces-4f1c9e",
            .refresh_token = "jeton-renouvellement-b7d2a0",
            .jwt_exp_ms = 1'767'225'600'000,
            .role = "pilot",
            .jwks_json = R"({"keys":[]})",
            .jwks_fetched_at_ms = 1'767'222'000'000};
}

// Même compte, nouveaux jetons, sans e-mail, rôle ni clés.
AuthState refreshed_account() {
    // The user id stays the same, so the keyring entry names do too and only their contents
    // change.
    return {.user_id = "u-42",
            .email = std::nullopt,
            .access_token = "jeton-acces-2e8b51",
            .refresh_token = "jeton-renouvellement-93ac6f",
            .jwt_exp_ms = 1'767'229'200'000,
            .role = std::nullopt,
            .jwks_json = std::nullopt,
            .jwks_fetched_at_ms = 0};
}

class AuthStateTest : public ::testing::Test {
protected:
    // A fatal assertion leaves only this helper: the calling test is marked as failed but goes on.
    void write(const AuthState& state) {
        auto written = write_auth_state(*store_.db, keyring_, state);
        ASSERT_TRUE(written.ok()) << written.error();
    }
    // An error and a missing account both come back as nullopt; the failed expectation is what
    // tells them apart in the report.
    std::optional<AuthState> read() {
        auto state = read_auth_state(*store_.db, keyring_);
        EXPECT_TRUE(state.ok()) << state.error();
        return state.ok() ? *state : std::nullopt;
    }
    // Includes updated_at_ms, so that a rewrite of the row with identical account data can still
    // be noticed.
    std::string row() {
        return store_.text(
            "SELECT user_id || '|' || access_token || '|' || jwt_exp_ms || '|' || updated_at_ms FROM auth_state");
    }

    ventrel_test::StoreFixture store_;
    ventrel_test::MemoryCredentialStore keyring_;
};

TEST_F(AuthStateTest, AnEmptyTableReadsAsNoAccount) { EXPECT_EQ(read(), std::nullopt); }

TEST_F(AuthStateTest, ASecondWriteReplacesEveryFieldOfTheOneRow) {
    write(full_account());
    EXPECT_EQ(read(), full_account());

    // The write picks its own timestamp, so the test brackets it between two clock readings
    // instead of expecting an exact value.
    const std::int64_t before = now_ms();
    write(refreshed_account());
    const std::int64_t after = now_ms();

    EXPECT_EQ(read(), refreshed_account());
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM auth_state"), 1);
    // Absent optionals must be stored as SQL NULL, not as empty text; typeof gives "null" for each
    // of the three columns.
    EXPECT_EQ(store_.text("SELECT typeof(email) || typeof(role) || typeof(jwks_json) FROM auth_state"), "nullnullnull");
    EXPECT_EQ(store_.integer("SELECT jwks_fetched_at_ms FROM auth_state"), 0);
    const std::int64_t updated_at = store_.integer("SELECT updated_at_ms FROM auth_state");
    EXPECT_GE(updated_at, before);
    EXPECT_LE(updated_at, after);
    // Comparing the whole map also proves that no third entry was left behind.
    EXPECT_EQ(keyring_.entries(), (Entries{{"ventrel-access-u-42", "jeton-acces-2e8b51"},
                                           {"ventrel-refresh-u-42", "jeton-renouvellement-93ac6f"}}));
}

TEST_F(AuthStateTest, TheRowNamesTheEntriesAndNoFileEverHoldsAToken) {
    write(full_account());
    // The columns named after tokens contain keyring entry names, built from a fixed prefix and
    // the user id.
    EXPECT_EQ(store_.text("SELECT access_token || ' ' || refresh_token FROM auth_state"),
              "ventrel-access-u-42 ventrel-refresh-u-42");
    write(refreshed_account());
    ASSERT_TRUE(clear_auth_state(*store_.db, keyring_).ok());

    // Les pages libérées par la suppression restent dans le fichier : un jeton écrit une seule fois
    // en base s'y retrouverait encore.
    for (const AuthState& state : {full_account(), refreshed_account()}) {
        for (const std::string& token : {state.access_token, state.refresh_token}) {
            EXPECT_FALSE(ventrel_test::any_file_contains(store_.dir.path(), token)) << token;
        }
    }
}

TEST_F(AuthStateTest, AnotherAccountTakesThePlaceOfThePreviousTokens) {
    write(full_account());
    AuthState other = refreshed_account();
    other.user_id = "u-7";
    write(other);
    EXPECT_EQ(read(), other);
    // The entry names contain the user id, so writing u-7 does not overwrite those of u-42: they
    // have to be removed explicitly, or the previous account's tokens would stay in the keyring.
    EXPECT_EQ(keyring_.entries(), (Entries{{"ventrel-access-u-7", "jeton-acces-2e8b51"},
                                           {"ventrel-refresh-u-7", "jeton-renouvellement-93ac6f"}}));
}

TEST_F(AuthStateTest, ClearingRemovesTheRowAndBothEntries) {
    ASSERT_TRUE(clear_auth_state(*store_.db, keyring_).ok());  // personne de connecté : rien à faire
    write(full_account());
    ASSERT_TRUE(clear_auth_state(*store_.db, keyring_).ok());
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM auth_state"), 0);
    EXPECT_TRUE(keyring_.entries().empty());
}

TEST_F(AuthStateTest, AKeyringRefusalIsTheMessageAndLeavesTheRowAsItWas) {
    struct Case {
        const char* label;
        // One signature for the three operations; the read returns a value, so its case keeps only
        // success or failure.
        std::function<Status(AppDb&, account::CredentialStore&)> operation;
    };
    const Case cases[] = {
        {"lecture", [](AppDb& db, account::CredentialStore& keyring) -> Status {
             auto state = read_auth_state(db, keyring);
             if (!state) return state.failure();
             return success();
         }},
        {"écriture", [](AppDb& db, account::CredentialStore& keyring) {
             // A different user id makes a partial write visible, as both the row and the entry
             // names would change.
             AuthState other = refreshed_account();
             other.user_id = "u-7";
             return write_auth_state(db, keyring, other);
         }},
        {"effacement", clear_auth_state},
    };
    write(full_account());
    // Taken once for the three cases, which run one after the other on the same account: each must
    // leave it intact for the next.
    const std::string row_before = row();
    for (const Case& c : cases) {
        keyring_.refuse_with("trousseau verrouillé");
        auto done = c.operation(*store_.db, keyring_);
        // The refusal is lifted before the checks because read() needs the keyring as well.
        keyring_.refuse_with(std::nullopt);
        ASSERT_FALSE(done.ok()) << c.label;
        EXPECT_EQ(done.error(), "trousseau verrouillé") << c.label;
        EXPECT_EQ(row(), row_before) << c.label;
        // The row alone is not enough: this also shows that both tokens are still in the keyring,
        // for instance after a refused clearing.
        EXPECT_EQ(read(), full_account()) << c.label;
    }
}

TEST_F(AuthStateTest, AnEntryGoneFromTheKeyringReadsAsSignedOutWithAWarning) {
    for (const std::string entry : {"ventrel-access-u-42", "ventrel-refresh-u-42"}) {
        write(full_account());
        // Removing the entry directly in the keyring leaves the row pointing at a name that no
        // longer exists.
        ASSERT_TRUE(keyring_.remove(entry).ok());
        testing::internal::CaptureStderr();
        auto state = read_auth_state(*store_.db, keyring_);
        const std::string warning = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(state.ok()) << state.error();
        EXPECT_EQ(*state, std::nullopt) << entry;
        EXPECT_EQ(warning, "[compte] entrée « " + entry + " » absente du trousseau : compte tenu pour déconnecté\n");
        // Reading reports the account as signed out but does not delete its row.
        EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM auth_state"), 1);

        // La déconnexion retire encore la ligne et l'entrée restante.
        ASSERT_TRUE(clear_auth_state(*store_.db, keyring_).ok());
        EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM auth_state"), 0);
        EXPECT_TRUE(keyring_.entries().empty());
    }
}

TEST_F(AuthStateTest, AColumnOfAnotherTypeFailsTheReadWithItsName) {
    struct Case {
        const char* assignment;
        const char* message;
    };
    // SQLite accepts values of another type in these columns: 'demain' is kept as text, 1.5 as
    // real and x'41' as a blob. The read checks the stored type and refuses instead of converting.
    const Case cases[] = {
        {"jwt_exp_ms = 'demain'", "lecture du compte: colonne jwt_exp_ms de type text, integer attendu"},
        {"jwks_fetched_at_ms = 1.5", "lecture du compte: colonne jwks_fetched_at_ms de type real, integer attendu"},
        {"email = x'41'", "lecture du compte: colonne email de type blob, text attendu"},
        {"user_id = x'41'", "lecture du compte: colonne user_id de type blob, text attendu"},
    };
    for (const Case& c : cases) {
        // Puts a well-typed row back, so each case has a single faulty column and the message can
        // name only that one.
        write(full_account());
        store_.exec(std::string("UPDATE auth_state SET ") + c.assignment);
        auto state = read_auth_state(*store_.db, keyring_);
        ASSERT_FALSE(state.ok()) << c.assignment;
        EXPECT_EQ(state.error(), c.message);
    }
}

// Un trousseau lent (ou qui attend un mot de passe) ne retient pas le magasin : une commande du
// magasin lancée pendant l'appel au trousseau répond, trousseau toujours retenu, pour chacune des
// trois opérations. Sans mesure de temps : le trousseau n'est relâché qu'après les réponses.
TEST_F(AuthStateTest, AStoreCommandIsAnsweredWhileTheKeyringIsBusy) {
    using namespace std::chrono;
    // A ceiling that only a blocked store reaches; the test does not wait this long when the
    // answers arrive.
    constexpr seconds ANSWER_BOUND{20};
    app_context::AppHandle app{std::make_shared<ventrel_test::TestPlatform>(store_.dir.path())};
    // The commands must use the same AppDb as the worker thread, otherwise they would not compete
    // for its lock.
    app.state().manage(store_.db);
    const nlohmann::json entry = {{"namespace", "weather"}, {"key", "k"}};
    auto with_value = [&entry](int value) {
        nlohmann::json args = entry;
        args["value"] = value;
        return args;
    };
    ASSERT_TRUE(ventrel_test::dispatch_and_wait(app, "db_put_cache", with_value(1)).ok);

    struct Case {
        const char* label;
        std::function<Status(AppDb&, account::CredentialStore&)> operation;
    };
    const Case cases[] = {
        {"écriture",
         [](AppDb& db, account::CredentialStore& keyring) { return write_auth_state(db, keyring, full_account()); }},
        {"lecture", [](AppDb& db, account::CredentialStore& keyring) -> Status {
             auto state = read_auth_state(db, keyring);
             if (!state) return state.failure();
             return success();
         }},
        {"effacement", clear_auth_state},
    };
    for (const Case& c : cases) {
        // Reading needs an account whose entries exist. It is written before the keyring starts
        // holding calls, since this thread would otherwise block itself; the clearing case then
        // removes that same account.
        if (std::string(c.label) == "lecture") write(full_account());
        keyring_.hold_calls();
        // The count is read before the worker starts, so the loop below ends only once the
        // operation has really entered a keyring call. Sending the commands earlier could let them
        // pass before there was anything to wait for.
        const std::size_t calls_before = keyring_.calls_started();
        std::thread worker([&] { EXPECT_TRUE(c.operation(*store_.db, keyring_).ok()) << c.label; });
        while (keyring_.calls_started() == calls_before) std::this_thread::sleep_for(milliseconds(5));

        auto answers = std::async(std::launch::async, [&] {
            const auto read = ventrel_test::dispatch_and_wait(app, "db_get_cache", entry);
            const auto written = ventrel_test::dispatch_and_wait(app, "db_put_cache", with_value(2));
            return read.ok && written.ok;
        });
        // The result is only noted here. The keyring has to be released and the worker joined
        // whatever the outcome, because destroying a thread that is still joinable ends the
        // program.
        const bool answered = answers.wait_for(ANSWER_BOUND) == std::future_status::ready;
        keyring_.release_calls();
        worker.join();
        EXPECT_TRUE(answered) << c.label << " : le magasin attend le trousseau";
        // Reached after the release, so a store that had been blocked can finish and get()
        // returns; this check separates a late answer from a refused command.
        EXPECT_TRUE(answers.get()) << c.label;
    }
}

}  // namespace
