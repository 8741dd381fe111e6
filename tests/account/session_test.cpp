// Session du pilote contre le vrai serveur de comptes du projet, sur la boucle locale en TLS :
// vérification des jetons (openssl pour témoin), cache du JWKS, renouvellement unique sous
// concurrence, état du compte sans réseau, et jetons jamais écrits ailleurs que dans le trousseau.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "account/backend_address.hpp"
#include "account/backend_client.hpp"
#include "account/session.hpp"
#include "account/token_verification.hpp"
#include "account_server.hpp"
#include "common/base64url.hpp"
#include "common/time_text.hpp"
#include "peers/upstream_peer.hpp"
#include "support/account_session.hpp"
#include "support/file_bytes.hpp"
#include "support/memory_credential_store.hpp"
#include "support/run_task.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::account;
using nlohmann::json;
using ventrel_test::run_task;

// Runs the session code against a local account server, with a temporary database and an in-memory
// credential store on the client side. The fixture publishes the server address through the
// environment, and its helpers sign up, refresh, and read or overwrite the stored state. Tests
// usually sign up first, then age the keys, rotate the signing key or cut a route, and judge the
// result by the returned status, the stored row and the server's request counters. Two tests also
// time the code against openssl and curl. Because the environment belongs to the whole process,
// two fixtures must not be alive at once.
constexpr const char* PASSWORD = ventrel_test::TEST_PASSWORD;

// JWT times are whole seconds while now_ms counts milliseconds; the division drops the fraction.
std::int64_t now_s() { return now_ms() / 1000; }

// Holds both ends of the connection: the server with its files in dir_, and the client state in
// fixture_ and credentials_. A test starts signed out until it calls sign_up or writes a row
// itself.
class AccountSession : public testing::Test {
protected:
    AccountSession()
        : server_(ventrel_account_server::ServerOptions{.database = dir_.path() / "comptes.sqlite",
                                                       .codes_file = dir_.path() / "codes.jsonl",
                                                       .tls = true,
                                                       .quiet = true}),
          credentials_(std::make_shared<ventrel_test::MemoryCredentialStore>()) {
        ::setenv("VENTREL_CONVEX_URL", server_.base_url().c_str(), 1);
        ::unsetenv("VENTREL_CONVEX_SITE_URL");
        // store_ shares its database and credential store with the fixture, so row() and write()
        // act on exactly what the session code reads.
        store_ = AccountStore{fixture_.db, credentials_};
    }
    // Clears both variables so that the next test does not inherit the address of a server that is
    // gone, even when a test stopped between setting and unsetting the site address.
    ~AccountSession() override {
        ::unsetenv("VENTREL_CONVEX_URL");
        ::unsetenv("VENTREL_CONVEX_SITE_URL");
    }

    AccountResult<json> sign_in_call(const json& params) { return ventrel_test::password_sign_in_call(params); }

    // Inscription, code lu dans le fichier du serveur, puis session établie.
    AccountStatus sign_up(const std::string& email) {
        // Failures are recorded with EXPECT and replaced by empty values, because ASSERT cannot be
        // used in a function that returns a value. The test therefore goes on after a failed
        // sign-up and may report further errors that follow from the first.
        auto tokens = ventrel_test::sign_up_tokens(server_, email);
        EXPECT_TRUE(tokens.ok()) << tokens.error().message;
        auto status = establish(tokens.value_or(Tokens{}));
        EXPECT_TRUE(status.ok()) << status.error().message;
        return status.value_or(AccountStatus{});
    }

    AccountResult<AccountStatus> establish(Tokens tokens) {
        return run_task<AccountResult<AccountStatus>>([this, tokens] { return establish_session(store_, tokens); });
    }
    AccountResult<AccountStatus> refresh() {
        return run_task<AccountResult<AccountStatus>>([this] { return refresh_session_locked(store_); });
    }
    // Reads the state back from the database and credential store. If nothing is stored, the test
    // is marked failed and an empty state is returned, so callers can use the result without
    // checking it.
    persistence::AuthState row() {
        auto read = persistence::read_auth_state(*fixture_.db, *credentials_);
        EXPECT_TRUE(read.ok() && read->has_value());
        // Two levels are unwrapped: the result of the read, then the optional that is empty when
        // no account is stored.
        return read.ok() && *read ? **read : persistence::AuthState{};
    }
    // A failed ASSERT here only leaves this helper; the calling test carries on, already marked as
    // failed.
    void write(const persistence::AuthState& state) {
        ASSERT_TRUE(persistence::write_auth_state(*fixture_.db, *credentials_, state).ok());
    }

    // dir_ must stay declared before server_: members are built in declaration order and the
    // server's options take their paths from it. Destruction runs the other way, so the server
    // goes before its folder.
    ventrel_test::TempDir dir_;
    ventrel_account_server::AccountServer server_;
    ventrel_test::StoreFixture fixture_;
    std::shared_ptr<ventrel_test::MemoryCredentialStore> credentials_;
    AccountStore store_;
};

// Builds claims the verifier accepts for this site, leaving the expiry to the caller. The issue
// time is set one hour earlier: an expiry of now - 30 gives an issue time of now - 3630.
json claims_for(const std::string& site, std::int64_t exp) {
    return {{"sub", "u1|s1"}, {"iss", site}, {"aud", "convex"}, {"iat", exp - 3600}, {"exp", exp}};
}

TEST_F(AccountSession, VerificationChecksKidAudienceIssuerExpiryAndKey) {
    const std::string site = server_.base_url();
    const std::string kid = server_.active_kid();
    const json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid}};
    const std::string jwks = server_.jwks_json();
    json ec_only = {{"keys", {{{"kty", "EC"}, {"kid", kid}, {"crv", "P-256"}, {"x", "AA"}, {"y", "AA"}}}}};
    // The first key must be taken before the rotation below, while it is still the only one the
    // test has seen.
    const json first_key = json::parse(jwks)["keys"][0];
    server_.rotate_signing_key();
    const json old_key_only = {{"keys", {first_key}}};
    // Signés désormais par la seconde clé.
    const auto signed_by_second = [&](const json& h, const json& p) { return server_.sign_jwt(h, p); };
    // Read again after the rotation: second_kid names the key that now signs, while kid still
    // names the first one.
    const std::string second_kid = server_.active_kid();
    const json second_header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", second_kid}};
    const std::string both_keys = server_.jwks_json();
    // Read once so that the whole table shares one reference time. The cases 30 s and 90 s past
    // expiry bracket the verifier's tolerance, and 600 s ahead leaves ample time for the table to
    // run.
    const std::int64_t now = now_s();

    struct Case {
        const char* label;
        std::string token;
        std::string jwks;
        std::string code;  // vide : vérifié
        // Left empty when the wording is not compared, as for the unreadable JWKS, where only the
        // code is checked.
        std::string message;
    };
    // Each refused case departs from an accepted one in a chosen respect, so the expected message
    // tells which check stopped it. An unreadable JWKS gives "server" and not "invalidToken",
    // since the fault then lies with the key set and not with the token.
    const Case cases[] = {
        {"valide", signed_by_second(second_header, claims_for(site, now + 600)), both_keys, "", ""},
        {"expiré de 30 s : dans la marge", signed_by_second(second_header, claims_for(site, now - 30)), both_keys, "", ""},
        {"expiré de 90 s", signed_by_second(second_header, claims_for(site, now - 90)), both_keys, "tokenExpired",
         "jeton expiré"},
        {"kid absent du JWKS", signed_by_second(second_header, claims_for(site, now + 600)), old_key_only.dump(),
         "invalidToken", "aucune clé RSA correspondante dans le JWKS"},
        {"seulement une clé EC", signed_by_second(second_header, claims_for(site, now + 600)), ec_only.dump(),
         "invalidToken", "aucune clé RSA correspondante dans le JWKS"},
        {"en-tête sans kid : toute clé RSA", signed_by_second({{"alg", "RS256"}}, claims_for(site, now + 600)),
         both_keys, "", ""},
        {"clé sans kid : elle convient", server_.sign_jwt(header, claims_for(site, now + 600)),
         [&] {
             json set = json::parse(both_keys);
             // The header carries the first kid, but the first key is renamed "autre" and the
             // second loses its kid. No key matches by name, so the unnamed one has to be tried,
             // and it is the one that signed the token.
             set["keys"][1].erase("kid");
             set["keys"][0]["kid"] = "autre";
             return set.dump();
         }(),
         "", ""},
        // Signé par la seconde clé, l'en-tête disant la première : le bon kid, pas la bonne clé.
        {"mauvaise clé sous le bon kid", server_.sign_jwt(header, claims_for(site, now + 600)), old_key_only.dump(),
         "invalidToken", "signature refusée"},
        {"audience autre", signed_by_second(second_header, [&] {
             // Starts from valid claims and changes the audience alone, so that no other check can
             // explain the refusal.
             json c = claims_for(site, now + 600);
             c["aud"] = "autre";
             return c;
         }()),
         both_keys, "invalidToken", "audience refusée"},
        {"émetteur autre", signed_by_second(second_header, claims_for("https://ailleurs.example", now + 600)), both_keys,
         "invalidToken", "émetteur refusé"},
        {"algorithme autre", signed_by_second({{"alg", "HS256"}, {"kid", second_kid}}, claims_for(site, now + 600)),
         both_keys, "invalidToken", "algorithme refusé (RS256 seul)"},
        {"en-tête illisible", "%%%.e30.e30", both_keys, "invalidToken", "en-tête: base64url invalide"},
        {"JWKS illisible", signed_by_second(second_header, claims_for(site, now + 600)), "{", "server", ""},
    };
    for (const auto& c : cases) {
        auto claims = verify_token(c.token, c.jwks, site);
        if (c.code.empty()) {
            EXPECT_TRUE(claims.ok()) << c.label << " : " << (claims.ok() ? "" : claims.error().message);
            // EXPECT does not stop the loop, so the claims are only read when verification
            // succeeded.
            if (claims) {
                EXPECT_EQ(claims->sub, "u1|s1") << c.label;
            }
            continue;
        }
        // ASSERT is needed here because the following lines read the error, which exists only on
        // failure.
        ASSERT_FALSE(claims.ok()) << c.label;
        EXPECT_EQ(claims.error().code, c.code) << c.label << " : " << claims.error().message;
        if (!c.message.empty()) {
            EXPECT_EQ(claims.error().message, c.message) << c.label;
        }
    }
}

// Runs a shell command and returns its standard output. Error output is not captured and the exit
// status is dropped, so callers judge success by the text. If the pipe cannot be opened the result
// is an empty string.
std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
}

// Uses the steady clock, so a change of the system time during a measurement cannot distort it.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// openssl, témoin indépendant : il accepte les jetons du serveur et refuse un contenu retouché,
// comme notre vérification ; et une vérification à clé connue ne coûte pas plus du double de la
// sienne.
TEST_F(AccountSession, OpensslAgreesWithTheVerifierAndIsNotFaster) {
    const std::string site = server_.base_url();
    const std::string token =
        server_.sign_jwt({{"alg", "RS256"}, {"kid", server_.active_kid()}}, claims_for(site, now_s() + 600));
    // A token is header.payload.signature. Cutting at the last dot leaves header.payload without a
    // trailing dot, which is exactly the text that was signed.
    const auto second = token.rfind('.');
    const std::string input = token.substr(0, second);
    // openssl expects the raw signature bytes, so the base64url form used in the token must be
    // decoded first.
    const auto signature = base64url_decode(token.substr(second + 1));
    ASSERT_TRUE(signature);
    const auto folder = dir_.path();
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before openssl opens them.
    std::ofstream(folder / "cle.pem") << server_.active_public_pem();
    std::ofstream(folder / "signature.bin", std::ios::binary) << *signature;
    std::ofstream(folder / "entree.txt", std::ios::binary) << input;
    std::ofstream(folder / "retouche.txt", std::ios::binary) << input << "x";
    const std::string verify = "openssl dgst -sha256 -verify " + (folder / "cle.pem").string() + " -signature " +
                               (folder / "signature.bin").string() + " ";
    EXPECT_EQ(run_command(verify + (folder / "entree.txt").string()), "Verified OK\n");
    // The redirection only keeps openssl's details out of the test output; the verdict compared
    // here comes from standard output.
    EXPECT_EQ(run_command(verify + (folder / "retouche.txt").string() + " 2>/dev/null"), "Verification failure\n");

    const std::string jwks = server_.jwks_json();
    ASSERT_TRUE(verify_token(token, jwks, site).ok());
    const std::string tampered = input.substr(0, input.size() - 2) + "fQ." + token.substr(second + 1);
    EXPECT_FALSE(verify_token(tampered, jwks, site).ok());

    // Far fewer runs than for our verifier, because each one starts a shell and openssl. Both
    // totals are divided by their own count, so the figures compare as time per token.
    constexpr int OPENSSL_RUNS = 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < OPENSSL_RUNS; ++i) run_command(verify + (folder / "entree.txt").string());
    const double openssl_s = seconds_since(start) / OPENSSL_RUNS;
    constexpr int OUR_RUNS = 2000;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < OUR_RUNS; ++i) ASSERT_TRUE(verify_token(token, jwks, site).ok());
    const double ours_s = seconds_since(start) / OUR_RUNS;
    std::cout << "[mesure] vérification RS256 : " << ours_s * 1e6 << " µs par jeton, openssl dgst -verify : "
              << openssl_s * 1e6 << " µs" << std::endl;
    // The openssl figure includes starting the process and reading its files, so the limit is
    // relative to a complete command and not to the bare signature check.
    EXPECT_LE(ours_s, 2 * openssl_s);
}

TEST_F(AccountSession, SignUpEstablishesASessionWhoseTokensOnlyLiveInTheKeyring) {
    // Capture starts before sign-up so that anything printed while the tokens are received and
    // stored is examined. Both captures are ended before the first check.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const AccountStatus status = sign_up("pilote@example.fr");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, (AccountStatus{.configured = true,
                                     .signed_in = true,
                                     .email = "pilote@example.fr",
                                     .role = std::nullopt,
                                     .last_online_ms = status.last_online_ms,
                                     .verification_required = false}));
    EXPECT_TRUE(status.last_online_ms.has_value());
    const auto stored = row();
    EXPECT_FALSE(stored.access_token.empty());
    EXPECT_FALSE(stored.refresh_token.empty());
    for (const std::string& secret : {stored.access_token, stored.refresh_token}) {
        // Only the client's folder is searched. The server keeps its own files in dir_, which is
        // separate.
        EXPECT_FALSE(ventrel_test::any_file_contains(fixture_.dir.path(), secret));
        EXPECT_EQ(err.find(secret), std::string::npos);
        EXPECT_EQ(out.find(secret), std::string::npos);
    }
    // Establishing the session fetches the keys once; the calls below talk to the sign-in route
    // alone and do not verify a token.
    EXPECT_EQ(server_.calls_to("/.well-known/jwks.json"), 1u);

    // Mauvais mot de passe, code faux : les codes du serveur arrivent par la table.
    auto wrong = sign_in_call({{"email", "pilote@example.fr"}, {"password", "faux-mot-de-passe"}, {"flow", "signIn"}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, "invalidCredentials");
    auto taken = sign_in_call({{"email", "pilote@example.fr"}, {"password", PASSWORD}, {"flow", "signUp"}});
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().code, "emailTaken");
    auto bad_code = sign_in_call({{"email", "pilote@example.fr"}, {"code", "00000000"}, {"flow", "email-verification"}});
    ASSERT_FALSE(bad_code.ok());
    EXPECT_EQ(bad_code.error().code, "invalidCode");
    // A reply whose tokens are null is an error of its own, not an empty session.
    auto no_tokens = extract_tokens(json{{"tokens", nullptr}});
    ASSERT_FALSE(no_tokens.ok());
    EXPECT_EQ(no_tokens.error(), AccountError::make("noTokens", "Convex n'a pas délivré de session"));
}

TEST_F(AccountSession, StoredKeysServeForADayAndAnUnknownKidFetchesThemAgain) {
    sign_up("cache@example.fr");
    ASSERT_EQ(server_.calls_to("/.well-known/jwks.json"), 1u);
    struct Case {
        const char* label;
        std::int64_t age_ms;
        bool rotate;
        std::size_t fetches_after;
    };
    // A day is 24 × 3600 × 1000 = 86,400,000 ms. The first age is 10 s short of it, which leaves
    // time for the refresh to run, and the second is 1 s past it. The fetch counts are cumulative:
    // sign-up makes 1, the first case adds none, and the other two add one each.
    const Case cases[] = {
        {"un peu moins d'un jour : gardé", 86'390'000, false, 1},
        {"un jour : relu", 86'400'000 + 1000, false, 2},
        {"nouvelle clé inconnue du jeu gardé : relu", 0, true, 3},
    };
    for (const auto& c : cases) {
        // The row must be read again on each pass, because the previous refresh stored new tokens.
        // Writing back an older copy would restore a refresh token that has already been used.
        auto state = row();
        state.jwks_fetched_at_ms = now_ms() - c.age_ms;
        write(state);
        // The key set was just marked as fresh, so only the unknown kid of the newly signed token
        // can cause the third fetch.
        if (c.rotate) server_.rotate_signing_key();
        auto refreshed = refresh();
        ASSERT_TRUE(refreshed.ok()) << c.label << " : " << refreshed.error().message;
        EXPECT_TRUE(refreshed->signed_in) << c.label;
        EXPECT_EQ(server_.calls_to("/.well-known/jwks.json"), c.fetches_after) << c.label;
    }
    EXPECT_EQ(server_.refresh_requests(), 3u);
}

// Dix appels dont le jeton a expiré chez le serveur : un seul renouvellement, et tous aboutissent.
TEST_F(AccountSession, ConcurrentExpiredCallsShareOneRefresh) {
    // The one-second lifetime applies to the token issued at sign-up. It is raised again before
    // the calls, otherwise the renewed token could expire while they run and cause a second
    // refresh.
    server_.set_access_token_ttl_s(1);
    sign_up("dix@example.fr");
    server_.set_access_token_ttl_s(3600);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    // All ten tasks are started before any is awaited, so that they overlap and meet the same
    // expired token.
    std::vector<std::future<AccountResult<json>>> calls;
    for (int i = 0; i < 10; ++i) {
        calls.push_back(ventrel_test::start_task<AccountResult<json>>(
            [this] { return call_backend_authed(store_, "query", "users:me", json::object()); }));
    }
    for (auto& call : calls) {
        auto reply = ventrel_test::await_task(std::move(call));
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ((*reply)["email"], "dix@example.fr");
    }
    // Ten successful replies with a single refresh request show that the other calls used the
    // tokens obtained by one of them.
    EXPECT_EQ(server_.refresh_requests(), 1u);
    EXPECT_TRUE(stored_session_status(*fixture_.db, row(), now_ms()).signed_in);
}

// Nobody signs up here, so the store is empty and the call must fail with the local "signedOut"
// error.
TEST_F(AccountSession, AnAuthorisedCallWithoutASessionIsSignedOut) {
    auto reply = run_task<AccountResult<json>>(
        [this] { return call_backend_authed(store_, "query", "users:me", json::object()); });
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), AccountError::make("signedOut", "Aucun compte connecté sur cette installation"));
}

// Faute réparée : hors ligne, un jeton d'accès expiré ne déconnecte pas le pilote ; l'état ne
// fait aucun appel.
TEST_F(AccountSession, AnExpiredAccessTokenWithARefreshTokenStaysSignedInOffline) {
    const std::string site = server_.base_url();
    // Two hours in the past is well beyond the expiry tolerance, so the access token alone cannot
    // keep the session.
    const std::int64_t exp = now_s() - 7200;
    persistence::AuthState state{.user_id = "u1|s1",
                                 .email = "hors-ligne@example.fr",
                                 .access_token = server_.sign_jwt({{"alg", "RS256"}, {"kid", server_.active_kid()}},
                                                                  claims_for(site, exp)),
                                 .refresh_token = "jeton-de-renouvellement",
                                 .jwt_exp_ms = exp * 1000,
                                 .role = std::nullopt,
                                 .jwks_json = server_.jwks_json(),
                                 .jwks_fetched_at_ms = now_ms()};
    auto status = stored_session_status(*fixture_.db, state, now_ms());
    EXPECT_TRUE(status.signed_in);
    EXPECT_EQ(status.email, "hors-ligne@example.fr");
    // With the access token expired and no refresh token left, nothing can renew the session and
    // the status turns to signed out.
    state.refresh_token.clear();
    EXPECT_FALSE(stored_session_status(*fixture_.db, state, now_ms()).signed_in);
    // The state was built by hand without signing up, so both counters start at zero and any
    // network call by the status check would show.
    EXPECT_EQ(server_.calls_to("/.well-known/jwks.json"), 0u);
    EXPECT_EQ(server_.refresh_requests(), 0u);
}

// Faute réparée : un renouvellement pendant que « users:me » est injoignable garde l'adresse.
TEST_F(AccountSession, ARefreshWithoutUsersMeKeepsTheStoredEmail) {
    sign_up("adresse@example.fr");
    // The route is cut only after sign-up, when the row already holds the address that must
    // survive.
    server_.drop_calls_to("users:me");
    auto refreshed = refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
    EXPECT_EQ(refreshed->email, "adresse@example.fr");
    // The stored row is checked as well as the returned status, since the refresh writes the row
    // again.
    EXPECT_EQ(row().email, "adresse@example.fr");
}

// Faute réparée : le serveur a fait tourner le jeton de renouvellement ; si ses clés sont
// injoignables, les nouveaux jetons sont gardés et le renouvellement suivant réussit.
TEST_F(AccountSession, NewTokensAreKeptWhenOnlyTheKeyFetchFails) {
    sign_up("rotation@example.fr");
    const auto before = row();
    auto stale = before;
    // Two days old, so the refresh is forced to fetch the keys again and runs into the unreachable
    // address.
    stale.jwks_fetched_at_ms = now_ms() - 2 * 86'400'000;
    write(stale);
    std::string closed;
    {
        // The peer exists only long enough to obtain a local address; once the block ends, nothing
        // answers there. The site variable then sends the key fetch to it, while the refresh
        // request still reaches the real server.
        ventrel_test::UpstreamPeer gone(ventrel_test::always(ventrel_test::PeerReply(200)));
        closed = gone.base_url();
    }
    ::setenv("VENTREL_CONVEX_SITE_URL", closed.c_str(), 1);
    auto failed = refresh();
    ::unsetenv("VENTREL_CONVEX_SITE_URL");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "offline");
    const auto kept = row();
    // Although the refresh reported "offline", the stored token has changed: the server had
    // already replaced the old one, and losing the new one would end the session.
    EXPECT_NE(kept.refresh_token, before.refresh_token);
    EXPECT_EQ(kept.email, "rotation@example.fr");

    // The site variable is unset by now, so the keys are reachable again and the kept token must
    // be accepted by the server.
    auto again = refresh();
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_TRUE(again->signed_in);
}

// Deux installations du même compte : ce que l'une pousse, l'autre le tire ; une version plus
// ancienne que celle du serveur revient comme conflit, avec la version gagnante.
TEST_F(AccountSession, TwoInstallationsOfOneAccountSyncThroughTheServer) {
    sign_up("deux@example.fr");
    ventrel_test::StoreFixture other_fixture;
    // Has its own database and credential store, so the two installations can share data only
    // through the server.
    const AccountStore other{other_fixture.db, std::make_shared<ventrel_test::MemoryCredentialStore>()};
    auto signed_in = sign_in_call({{"email", "deux@example.fr"}, {"password", PASSWORD}, {"flow", "signIn"}});
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().message;
    auto other_tokens = extract_tokens(*signed_in);
    ASSERT_TRUE(other_tokens.ok());
    // Calls establish_session directly, because the fixture's helper always works on store_.
    auto other_status = run_task<AccountResult<AccountStatus>>(
        [&] { return establish_session(other, *other_tokens); });
    ASSERT_TRUE(other_status.ok() && other_status->signed_in);

    const auto authed = [](const AccountStore& store, std::string kind, std::string path, json args) {
        return run_task<AccountResult<json>>([=] { return call_backend_authed(store, kind, path, args); });
    };
    // Every list is present even when empty; each push below starts from a copy and fills in
    // navigations alone.
    const json empty_lists = {{"navigations", json::array()}, {"aircraft", json::array()},
                              {"waypoints", json::array()},   {"tracks", json::array()},
                              {"settings", json::array()},    {"deletions", json::array()}};
    json push = empty_lists;
    push["navigations"].push_back({{"navId", "nav-1"}, {"name", "LFPN-LFOP"}, {"navDate", "2026-12-18"},
                                   {"sortOrder", 0}, {"doc", {{"waypoints", json::array()}}}, {"updatedAt", 2000}});
    auto pushed = authed(store_, "mutation", "sync:push", push);
    ASSERT_TRUE(pushed.ok()) << pushed.error().message;
    EXPECT_EQ(*pushed, json({{"conflicts", json::array()}}));

    // Cursors at 0 ask for everything from the start. One item is far below the limit of 200, so
    // hasMore must be false, and the returned cursor has to move past 0.
    const json cursors = {{"cursors", {{"navigations", 0}, {"aircraft", 0}, {"waypoints", 0}, {"settings", 0}, {"tracks", 0}}},
                          {"limit", 200}};
    auto pulled = authed(other, "query", "sync:pull", cursors);
    ASSERT_TRUE(pulled.ok()) << pulled.error().message;
    ASSERT_EQ((*pulled)["navigations"]["items"].size(), 1u);
    EXPECT_EQ((*pulled)["navigations"]["items"][0]["name"], "LFPN-LFOP");
    EXPECT_EQ((*pulled)["navigations"]["hasMore"], false);
    EXPECT_GT((*pulled)["navigations"]["cursor"].get<std::int64_t>(), 0);
    EXPECT_EQ((*pulled)["aircraft"]["items"], json::array());

    json older = empty_lists;
    // Same navId with updatedAt 1000 against the stored 2000: the push itself succeeds, but the
    // older version is listed as a conflict and the stored one is returned as winner.
    older["navigations"].push_back({{"navId", "nav-1"}, {"name", "ancienne"}, {"updatedAt", 1000}});
    auto conflicted = authed(other, "mutation", "sync:push", older);
    ASSERT_TRUE(conflicted.ok()) << conflicted.error().message;
    ASSERT_EQ((*conflicted)["conflicts"].size(), 1u);
    EXPECT_EQ((*conflicted)["conflicts"][0]["entity"], "navigation");
    EXPECT_EQ((*conflicted)["conflicts"][0]["winner"]["name"], "LFPN-LFOP");
}

// Un appel autorisé à travers le serveur de comptes, face à curl qui fait le même POST.
TEST_F(AccountSession, AnAuthorisedCallCostsAtMostCurlsPost) {
    sign_up("mesure@example.fr");
    const std::string token = row().access_token;
    const auto header_file = dir_.path() / "en-tete";
    // curl reads the header from this file through "-H @", which keeps the token off its command
    // line.
    std::ofstream(header_file) << "Authorization: Bearer " << token << "\n";
    const char* bundle = std::getenv("VENTREL_CA_BUNDLE");
    // Must be checked before the command is built, since a null pointer cannot be appended to a
    // string. curl needs the bundle to accept the server's certificate.
    ASSERT_NE(bundle, nullptr);
    const std::string curl = std::string("curl -s --cacert ") + bundle + " -H @" + header_file.string() +
                             " -H 'Content-Type: application/json' -d '{\"path\":\"users:me\",\"args\":{},\"format\":\"json\"}' " +
                             server_.base_url() + "/api/query";
    // An untimed call first proves that the command works; a curl that failed at once would
    // otherwise be timed as a very fast one.
    ASSERT_NE(run_command(curl).find("mesure@example.fr"), std::string::npos);

    constexpr int RUNS = 30;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RUNS; ++i) run_command(curl);
    const double curl_s = seconds_since(start) / RUNS;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < RUNS; ++i) {
        auto reply = run_task<AccountResult<json>>(
            [this] { return call_backend_authed(store_, "query", "users:me", json::object()); });
        ASSERT_TRUE(reply.ok()) << reply.error().message;
    }
    const double ours_s = seconds_since(start) / RUNS;
    std::cout << "[mesure] appel autorisé : " << ours_s * 1e3 << " ms, curl : " << curl_s * 1e3 << " ms" << std::endl;
    // Each curl run pays for a new process and a new connection, and our average may exceed that
    // by 30 % at most.
    EXPECT_LE(ours_s, 1.3 * curl_s);
}

}  // namespace
