// Contre un vrai Secret Service : lancé par support/with-secret-service.sh dans une session D-Bus
// privée (SecretServiceSession), ou sans service joignable (SecretServiceAbsent).

#include <gtest/gtest.h>

#include "account/secret_service_store.hpp"
#include "persistence/auth_state.hpp"
#include "support/file_bytes.hpp"
#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib;
using account::SecretServiceStore;

// Checks the keyring store first with a reachable service, then without one. The first test
// follows one entry through store, replace and remove. The second sends a whole account through
// the persistence functions, which split it between database and keyring, and reads it back
// through a new store object. The last expects every operation to fail with a message that names
// its step. The tests look entries up by fixed names, so the keyring must not already hold them.
std::optional<std::string> lookup(SecretServiceStore& keyring, const std::string& entry) {
    auto secret = keyring.read(entry);
    EXPECT_TRUE(secret.ok()) << secret.error();
    // An absent entry and a failed read both come back as nullopt, but the failed read has already
    // marked the test as failed.
    return secret.ok() ? *secret : std::nullopt;
}

TEST(SecretServiceSession, EntriesAreStoredReplacedAndRemovedInTheKeyring) {
    SecretServiceStore keyring;
    const std::string entry = "ventrel-access-essai";
    EXPECT_EQ(lookup(keyring, entry), std::nullopt);
    auto stored = keyring.store(entry, "premier");
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_TRUE(keyring.store(entry, "second").ok());
    // A fresh object has to see the value, which shows that it lives in the service and not in the
    // first instance.
    SecretServiceStore other_instance;
    EXPECT_EQ(lookup(other_instance, entry), "second");
    EXPECT_EQ(lookup(keyring, "ventrel-refresh-essai"), std::nullopt);
    ASSERT_TRUE(keyring.remove(entry).ok());
    EXPECT_EQ(lookup(keyring, entry), std::nullopt);
    // Removing an entry that is already gone counts as success, so clearing an account can be
    // repeated.
    EXPECT_TRUE(keyring.remove(entry).ok());
}

TEST(SecretServiceSession, TheAccountRowAndTheKeyringTogetherHoldTheAccount) {
    ventrel_test::StoreFixture store;
    SecretServiceStore keyring;
    const persistence::AuthState state{.user_id = "u-42",
                                       .email = "pilote@example.fr",
                                       .access_token = "jeton-acces-c41d77",
                                       .refresh_token = "jeton-renouvellement-08fa3e",
                                       .jwt_exp_ms = 1'767'225'600'000,
                                       .role = std::nullopt,
                                       .jwks_json = std::nullopt,
                                       .jwks_fetched_at_ms = 0};
    auto written = persistence::write_auth_state(*store.db, keyring, state);
    ASSERT_TRUE(written.ok()) << written.error();

    SecretServiceStore other_instance;
    auto read = persistence::read_auth_state(*store.db, other_instance);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, state);
    // The database folder is searched for both tokens, since the row must come back complete
    // without either being written to disk.
    EXPECT_FALSE(ventrel_test::any_file_contains(store.dir.path(), state.access_token));
    EXPECT_FALSE(ventrel_test::any_file_contains(store.dir.path(), state.refresh_token));

    ASSERT_TRUE(persistence::clear_auth_state(*store.db, keyring).ok());
    // Entry names end in the user id: "u-42" gives "ventrel-access-u-42" and
    // "ventrel-refresh-u-42".
    EXPECT_EQ(lookup(keyring, "ventrel-access-u-42"), std::nullopt);
    EXPECT_EQ(lookup(keyring, "ventrel-refresh-u-42"), std::nullopt);
}

TEST(SecretServiceAbsent, EachOperationFailsWithAMessageNamingItsStep) {
    SecretServiceStore keyring;
    auto stored = keyring.store("e", "secret-jamais-montre");
    auto read = keyring.read("e");
    auto removed = keyring.remove("e");
    ASSERT_FALSE(stored.ok());
    ASSERT_FALSE(read.ok());
    ASSERT_FALSE(removed.ok());
    const std::pair<std::string, const char*> cases[] = {
        {stored.error(), "trousseau du système, enregistrement de « e »: "},
        {read.error(), "trousseau du système, lecture de « e »: "},
        {removed.error(), "trousseau du système, suppression de « e »: "},
    };
    // Only the start of each message is compared, because the text after the colon describes the
    // underlying failure.
    for (const auto& [message, prefix] : cases) {
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        EXPECT_EQ(message.find("secret-jamais-montre"), std::string::npos) << message;
    }
}

}  // namespace
