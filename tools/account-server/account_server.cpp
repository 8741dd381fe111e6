/*
 * Plays the account backend over HTTP: password sign-in with one-time codes, signed access tokens
 * with single-use refresh tokens, document synchronisation per user, and problem reports, with the
 * data in one SQLite database. The peer hands requests to Impl::answer, which takes the mutex and
 * routes them; a function's success or FunctionError becomes a JSON envelope. Sign-in ends in
 * new_session and issue_tokens, and authenticate later checks the token they produced. The public
 * methods below take the same mutex to script faults, delays and replies or to inspect state.
 */
#include "account_server.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "common/base64.hpp"
#include "common/base64url.hpp"
#include "common/sha256.hpp"
#include "peers/test_certificate_authority.hpp"
#include "peers/upstream_peer.hpp"
#include "persistence/sqlite.hpp"
#include "rs256_key.hpp"

namespace ventrel_account_server {

namespace {

using nlohmann::json;
using ventrel_lib::fail;
using ventrel_lib::Result;
using ventrel_lib::Status;
using ventrel_lib::success;
using ventrel_lib::persistence::Connection;
using ventrel_lib::persistence::Statement;

// Run at each start, hence IF NOT EXISTS throughout. The codes key allows one live code per
// address and flow. A null used_at_ms marks a refresh token not yet spent. The index on documents
// matches the filter and order of pull.
constexpr const char* SCHEMA_SQL = R"(
PRAGMA journal_mode = WAL;
PRAGMA busy_timeout = 5000;
CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, salt BLOB NOT NULL,
  password_hash BLOB NOT NULL, verified INTEGER NOT NULL, role TEXT, created_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS codes (email TEXT NOT NULL, flow TEXT NOT NULL, code TEXT NOT NULL,
  expires_at_ms INTEGER NOT NULL, PRIMARY KEY (email, flow));
CREATE TABLE IF NOT EXISTS failures (email TEXT PRIMARY KEY, count INTEGER NOT NULL, first_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, created_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS refresh_tokens (token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL,
  used_at_ms INTEGER);
CREATE TABLE IF NOT EXISTS signing_keys (kid TEXT PRIMARY KEY, pem TEXT NOT NULL, created_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS documents (user_id TEXT NOT NULL, tbl TEXT NOT NULL, doc_id TEXT NOT NULL,
  seq INTEGER NOT NULL, updated_at INTEGER NOT NULL, item TEXT NOT NULL, PRIMARY KEY (user_id, tbl, doc_id));
CREATE INDEX IF NOT EXISTS documents_by_seq ON documents (user_id, tbl, seq);
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS issue_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL, report TEXT NOT NULL, screenshot TEXT);
)";

// Wall-clock time, because these values are stored in the database and put in tokens, where they
// must keep their meaning after a restart. A steady clock would not give that.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // RAND_bytes returns 1 on success. Throwing on anything else keeps the zero-filled buffer from
    // being used as a salt, a code or a token.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("RAND_bytes");
    }
    return bytes;
}

// 12 bytes give 16 base64url characters. That alphabet has no vertical bar, which lets ids be
// joined with one in token subjects and refresh tokens and split again.
std::string random_id() { return ventrel_lib::base64url_encode(random_bytes(12)); }

// Huit chiffres tirés sans biais (rejet au-delà du dernier multiple de 10^8).
std::string eight_digit_code() {
    constexpr std::uint32_t RANGE = 100'000'000;
    // 0xFFFFFFFF % 100,000,000 is 94,967,295, so the limit is 4,200,000,000, exactly 42 full
    // ranges. Without the rejection, the codes up to 94,967,295 would come up slightly more often
    // than the others.
    constexpr std::uint32_t LIMIT = 0xFFFFFFFFu - (0xFFFFFFFFu % RANGE);
    for (;;) {
        const std::string bytes = random_bytes(4);
        std::uint32_t value = 0;
        for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
        if (value >= LIMIT) continue;
        std::string code = std::to_string(value % RANGE);
        // Restores the leading zeros lost in the conversion: 1234 becomes 00001234. take_code
        // compares lengths, so they must be there.
        return std::string(8 - code.size(), '0') + code;
    }
}

// PBKDF2 with HMAC-SHA-256, giving 32 bytes. The result depends on the iteration constant, which
// is not stored beside the hash: changing it makes the existing passwords stop matching.
std::string password_hash(std::string_view password, std::string_view salt) {
    std::string hash(32, '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      PASSWORD_HASH_ITERATIONS, EVP_sha256(), static_cast<int>(hash.size()),
                      reinterpret_cast<unsigned char*>(hash.data()));
    return hash;
}

// The database keeps this hash in place of the refresh token. Tokens carry 32 random bytes, so an
// unsalted hash is enough and can serve as the lookup key.
std::string token_hash(std::string_view token) { return ventrel_lib::hex_lower(ventrel_lib::sha256(token)); }

// Échec d'une fonction, dans la forme de l'API : message, et code lisible par l'application.
struct FunctionError {
    std::string message;
    std::optional<std::string> code;
};

template <class T>
using Outcome = Result<T, FunctionError>;

// The returned failure converts to an Outcome of any value type, so the functions can return it
// directly. Without a code, the reply has no errorData member.
ventrel_lib::Failure<FunctionError> refuse(std::string message, std::optional<std::string> code = std::nullopt) {
    return ventrel_lib::fail_with(FunctionError{std::move(message), std::move(code)});
}

// Tables synchronisées : clé des arguments, champ identifiant, mot de l'entité.
struct SyncTable {
    // key does double duty: it names the list in the arguments and is written in the tbl column,
    // so changing it cuts off the documents already stored. entity is the word used in deletions
    // and conflicts.
    const char* key;
    const char* id_field;
    const char* entity;
};
constexpr SyncTable SYNC_TABLES[] = {{"navigations", "navId", "navigation"},
                                     {"aircraft", "profileId", "aircraft"},
                                     {"waypoints", "waypointId", "waypoint"},
                                     {"settings", "key", "setting"},
                                     {"tracks", "trackId", "track"}};

// The pointer refers to the static table and stays valid. Null means an unknown word, which push
// skips.
const SyncTable* table_of_entity(std::string_view entity) {
    for (const auto& table : SYNC_TABLES)
        if (entity == table.entity) return &table;
    return nullptr;
}

// Accepts numbers written as decimals, since a client may send 12.0 or 12.6; the latter rounds to
// 13. A missing member or another type gives 0, which for a timestamp reads as the oldest
// possible.
std::int64_t integer_member(const json& item, const char* name) {
    const auto found = item.find(name);
    if (found == item.end() || !found->is_number()) return 0;
    return found->is_number_integer() ? found->get<std::int64_t>()
                                      : static_cast<std::int64_t>(std::llround(found->get<double>()));
}

json success_reply(json value) { return {{"status", "success"}, {"value", std::move(value)}}; }

// Functions that fail still answer HTTP 200 with this envelope; the status member tells the client
// which case it is.
json error_reply(const FunctionError& error) {
    json reply = {{"status", "error"}, {"errorMessage", error.message}};
    if (error.code) reply["errorData"] = {{"code", *error.code}};
    return reply;
}

ventrel_test::PeerReply json_reply(unsigned status, const json& body) {
    return ventrel_test::PeerReply(status, body.dump(), {{"Content-Type", "application/json"}});
}

}  // namespace

// Holds the server's state and functions. The methods here do not lock: answer and the public
// methods take the mutex before calling them, and as it is not recursive, locking again would
// block.
struct AccountServer::Impl {
    Impl(ServerOptions options, std::atomic<std::size_t>& refreshes)
        : options_(std::move(options)), refresh_requests(refreshes) {}

    ServerOptions options_;
    // Refers to a counter owned by the outer object, and is atomic so that it can be changed
    // without relying on the mutex.
    std::atomic<std::size_t>& refresh_requests;
    mutable std::mutex mutex;  // la base, les clés et les réglages ; le pair sert sur un seul fil
    std::optional<Connection> db;
    std::vector<Rs256Key> keys;  // la dernière signe
    // Empty until the constructor has started the peer. It is the issuer written in tokens and
    // checked on return, and the base of the report addresses.
    std::string site_url;
    std::set<std::string> dropped_paths;
    std::map<std::string, std::size_t> calls;
    std::optional<RelayScript> relay_script;
    std::map<std::string, std::size_t> body_bytes;
    // A multimap, so several faults may be prepared for one path; each call uses up one.
    std::multimap<std::string, ventrel_test::PeerReply> faults;
    std::multimap<std::string, std::chrono::milliseconds> delays;
    std::unique_ptr<ventrel_test::UpstreamPeer> peer;

    // --- base ---------------------------------------------------------------------------------

    Status open() {
        auto opened = Connection::open(options_.database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!opened) return opened.failure();
        db.emplace(std::move(opened).value());
        if (auto schema = db->execute_batch(SCHEMA_SQL); !schema) return schema;
        // Oldest first, with kid to settle equal times, so that the newest key ends up last, where
        // issue_tokens takes it.
        auto select = Statement::prepare(*db, "SELECT pem FROM signing_keys ORDER BY created_at_ms, kid");
        if (!select) return select.failure();
        auto read = ventrel_lib::persistence::for_each_row(*select, [&](const Statement& row) -> Status {
            auto key = Rs256Key::from_pem(row.column_text(0));
            if (!key) return key.failure();
            keys.push_back(std::move(key).value());
            return success();
        });
        if (!read) return read;
        // A first start creates a key. Later starts find it in the database, so keys survive a
        // restart.
        if (keys.empty()) return add_key();
        return success();
    }

    // Adds a key without removing the older ones, so tokens they signed still verify. The row is
    // written before the vector grows: if the insert fails, signing goes on with the previous key.
    Status add_key() {
        auto key = Rs256Key::generate();
        if (!key) return key.failure();
        auto insert = Statement::prepare(*db, "INSERT INTO signing_keys (kid, pem, created_at_ms) VALUES (?1, ?2, ?3)");
        if (!insert) return insert.failure();
        insert->bind(1, key->kid()).bind(2, key->private_pem()).bind(3, now_ms());
        if (auto run = insert->run(); !run) return run;
        keys.push_back(std::move(key).value());
        return success();
    }

    // Texts take the first parameter numbers and integers the following ones, whatever their place
    // in the SQL. With two texts and one number, the number is ?3; a statement that numbers them
    // otherwise stores values in the wrong columns.
    Status exec(std::string_view sql, const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers = {}) {
        auto statement = Statement::prepare(*db, sql);
        if (!statement) return statement.failure();
        int index = 1;
        for (const auto& text : texts) statement->bind(index++, text);
        for (const auto number : numbers) statement->bind(index++, number);
        return statement->run();
    }

    // One counter for all users and tables, starting at 1. The increment and the read are two
    // statements, kept together by the mutex. Inside push they belong to its transaction, so a
    // rollback also takes the number back.
    std::int64_t next_seq() {
        (void)exec("INSERT INTO counters (name, value) VALUES ('seq', 1) "
                   "ON CONFLICT(name) DO UPDATE SET value = value + 1",
                   {});
        return ventrel_lib::persistence::query_integer(*db, "SELECT value FROM counters WHERE name = 'seq'").value_or(0);
    }

    // --- jetons ---------------------------------------------------------------------------------

    Outcome<json> issue_tokens(const std::string& user_id, const std::string& session_id) {
        auto role = Statement::prepare(*db, "SELECT role FROM users WHERE id = ?1");
        if (!role) return refuse(role.error());
        role->bind(1, user_id);
        std::optional<std::string> user_role;
        // A user without a role leaves this empty, and the claim is then left out of the token
        // instead of being null.
        if (auto row = role->step(); row && *row && !role->column_is_null(0)) user_role = role->column_text(0);

        // JWT times are in seconds while the database uses milliseconds. authenticate multiplies
        // by 1000 on the way back.
        const std::int64_t iat = now_ms() / 1000;
        // The subject joins user and session, so authenticate can find the session without another
        // claim. Audience and issuer must stay equal to what it compares.
        json payload = {{"sub", user_id + "|" + session_id},
                        {"iss", site_url},
                        {"aud", "convex"},
                        {"iat", iat},
                        {"exp", iat + options_.access_token_ttl_s}};
        if (user_role) payload["ventrel_role"] = *user_role;
        // kid in the header tells authenticate which of the keys to verify with, which matters
        // once a rotation has happened.
        auto token = signed_jwt(keys.back(), {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", keys.back().kid()}}, payload);
        if (!token) return refuse(token.error());
        // The session id is a readable prefix, but lookup goes by the hash of the whole string.
        // The plain token leaves in this reply and is not stored, so it cannot be given out a
        // second time.
        const std::string refresh = session_id + "|" + ventrel_lib::base64url_encode(random_bytes(32));
        if (auto stored = exec("INSERT INTO refresh_tokens (token_hash, session_id) VALUES (?1, ?2)",
                               {token_hash(refresh), session_id});
            !stored) {
            return refuse(stored.error());
        }
        return json{{"tokens", {{"token", *token}, {"refreshToken", refresh}}}};
    }

    Outcome<json> new_session(const std::string& user_id) {
        // The session row is written before the tokens are made: authenticate and refresh both
        // refuse a token whose session is absent.
        const std::string session_id = random_id();
        if (auto created = exec("INSERT INTO sessions (id, user_id, created_at_ms) VALUES (?1, ?2, ?3)",
                                {session_id, user_id}, {now_ms()});
            !created) {
            return refuse(created.error());
        }
        return issue_tokens(user_id, session_id);
    }

    // Rotation : un jeton de renouvellement sert une fois ; rejoué, il met fin à toute la session
    // (un voleur et le pilote ne peuvent pas la garder tous les deux).
    Outcome<json> refresh(const std::string& refresh_token) {
        // Counted before any check, so refused attempts are included.
        ++refresh_requests;
        // The join drops tokens whose session has gone, which then get the same refusal as unknown
        // ones.
        auto select = Statement::prepare(
            *db, "SELECT r.session_id, r.used_at_ms, s.user_id FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id "
                 "WHERE r.token_hash = ?1");
        if (!select) return refuse(select.error());
        select->bind(1, token_hash(refresh_token));
        auto row = select->step();
        if (!row || !*row) return refuse("Invalid refresh token", "unauthenticated");
        const std::string session_id = select->column_text(0);
        const bool used = !select->column_is_null(1);
        const std::string user_id = select->column_text(2);
        if (used) {
            // Spent tokens stay in the table with their time of use; that is what makes a replay
            // recognisable. Ending the session also cuts off the newer tokens issued from it.
            end_session(session_id);
            return refuse("Refresh token reused: session ended", "unauthenticated");
        }
        // Marked as spent before the new pair is issued: if the marking fails, no second token
        // comes out of the first.
        if (auto marked = exec("UPDATE refresh_tokens SET used_at_ms = ?2 WHERE token_hash = ?1",
                               {token_hash(refresh_token)}, {now_ms()});
            !marked) {
            return refuse(marked.error());
        }
        return issue_tokens(user_id, session_id);
    }

    // Deletes the refresh tokens and the session row. Access tokens already handed out stop
    // working too, before their expiry, because authenticate looks for that row.
    void end_session(const std::string& session_id) {
        (void)exec("DELETE FROM refresh_tokens WHERE session_id = ?1", {session_id});
        (void)exec("DELETE FROM sessions WHERE id = ?1", {session_id});
    }

    struct Caller {
        std::string user_id;
        std::string session_id;
    };

    // L'appelant d'après son jeton d'accès : signature d'une de nos clés, audience, émetteur,
    // expiration, session encore ouverte.
    Outcome<Caller> authenticate(const ventrel_test::PeerRequest& request) {
        const std::string authorization = request.header("authorization");
        if (!authorization.starts_with("Bearer ")) return refuse("Not authenticated", "unauthenticated");
        const std::string token = authorization.substr(7);
        const auto first = token.find('.');
        // The second search starts after the first dot. With no first dot it starts at 0, which
        // does no harm as the next line refuses the token.
        const auto second = token.find('.', first == std::string::npos ? 0 : first + 1);
        if (first == std::string::npos || second == std::string::npos) return refuse("Malformed token", "unauthenticated");
        const auto header = ventrel_lib::base64url_decode(std::string_view(token).substr(0, first));
        const auto payload_bytes = ventrel_lib::base64url_decode(std::string_view(token).substr(first + 1, second - first - 1));
        const auto signature = ventrel_lib::base64url_decode(std::string_view(token).substr(second + 1));
        if (!header || !payload_bytes || !signature) return refuse("Malformed token", "unauthenticated");
        // With exceptions turned off, bad JSON gives a discarded value, which is not an object and
        // is refused below.
        const json head = json::parse(*header, nullptr, false);
        const json payload = json::parse(*payload_bytes, nullptr, false);
        if (!head.is_object() || !payload.is_object()) return refuse("Malformed token", "unauthenticated");
        const std::string kid = head.value("kid", "");
        bool verified = false;
        // The signature covers the text before the second dot exactly as received, not the decoded
        // parts. Trying the keys by kid lets tokens from before a rotation pass.
        for (const auto& key : keys) {
            if (key.kid() == kid && key.verify(std::string_view(token).substr(0, second), *signature)) verified = true;
        }
        if (!verified || payload.value("aud", "") != "convex" || payload.value("iss", "") != site_url) {
            return refuse("Invalid token", "unauthenticated");
        }
        // A token is expired from the very millisecond of exp. A missing exp reads as 0 and is
        // therefore expired. This case has its own code, so a client can tell it from a token that
        // is not valid.
        if (integer_member(payload, "exp") * 1000 <= now_ms()) return refuse("Token expired", "tokenExpired");
        const std::string sub = payload.value("sub", "");
        // Splits at the first bar: "abc|def" gives user abc and session def. Generated ids contain
        // no bar, so the cut is unambiguous.
        const auto bar = sub.find('|');
        if (bar == std::string::npos) return refuse("Invalid token", "unauthenticated");
        Caller caller{sub.substr(0, bar), sub.substr(bar + 1)};
        // Both ids must match one row, so a session counts for its own user alone, and a sign-out
        // takes effect at once.
        auto session = Statement::prepare(*db, "SELECT 1 FROM sessions WHERE id = ?1 AND user_id = ?2");
        if (!session) return refuse(session.error());
        session->bind(1, caller.session_id).bind(2, caller.user_id);
        auto found = session->step();
        if (!found || !*found) return refuse("Session ended", "unauthenticated");
        return caller;
    }

    // --- mots de passe et codes ---------------------------------------------------------------

    struct User {
        std::string id;
        std::string salt;
        std::string hash;
        bool verified = false;
    };

    // Returns empty both for an unknown address and for a failed query, so callers treat the two
    // alike.
    std::optional<User> user_by_email(const std::string& email) {
        auto select = Statement::prepare(*db, "SELECT id, salt, password_hash, verified FROM users WHERE email = ?1");
        if (!select) return std::nullopt;
        select->bind(1, email);
        auto row = select->step();
        if (!row || !*row) return std::nullopt;
        return User{select->column_text(0), select->column_text(1), select->column_text(2), select->column_int(3) != 0};
    }

    // Limited when the count has reached the maximum and the window, counted from the first
    // failure, is still open. Nothing is deleted here: an old row stops counting by its age, and
    // the next failure restarts it.
    bool rate_limited(const std::string& email) {
        auto select = Statement::prepare(*db, "SELECT count, first_at_ms FROM failures WHERE email = ?1");
        if (!select) return false;
        select->bind(1, email);
        auto row = select->step();
        if (!row || !*row) return false;
        return select->column_int(0) >= MAX_FAILED_ATTEMPTS && now_ms() - select->column_int(1) < FAILED_ATTEMPTS_WINDOW_MS;
    }

    // Inserts a first failure, or else adds one; once the window has passed, the count restarts at
    // 1 with a new start time. SQLite evaluates both CASE expressions on the old row, so changing
    // first_at_ms does not disturb the count.
    void note_failure(const std::string& email) {
        const std::int64_t now = now_ms();
        (void)exec("INSERT INTO failures (email, count, first_at_ms) VALUES (?1, 1, ?2) ON CONFLICT(email) DO UPDATE SET "
                   "count = CASE WHEN ?2 - first_at_ms >= ?3 THEN 1 ELSE count + 1 END, "
                   "first_at_ms = CASE WHEN ?2 - first_at_ms >= ?3 THEN ?2 ELSE first_at_ms END",
                   {email}, {now, FAILED_ATTEMPTS_WINDOW_MS});
    }

    void clear_failures(const std::string& email) { (void)exec("DELETE FROM failures WHERE email = ?1", {email}); }

    // Le code va au journal et au fichier des codes : c'est la boîte aux lettres du serveur.
    Outcome<json> send_code(const std::string& email, const std::string& flow) {
        const std::string code = eight_digit_code();
        const std::int64_t expires = now_ms() + CODE_VALIDITY_MS;
        // A new code replaces the former one for the same address and flow, which stops working at
        // once. It is stored before being written out, so a code that can be read can also be
        // used.
        if (auto stored = exec("INSERT INTO codes (email, flow, code, expires_at_ms) VALUES (?1, ?2, ?3, ?4) "
                               "ON CONFLICT(email, flow) DO UPDATE SET code = excluded.code, "
                               "expires_at_ms = excluded.expires_at_ms",
                               {email, flow, code}, {expires});
            !stored) {
            return refuse(stored.error());
        }
        // Appends one JSON object per line. last_code_for depends on that format and on the newest
        // line being last.
        std::ofstream(options_.codes_file, std::ios::app)
            << json({{"email", email}, {"flow", flow}, {"code", code}, {"expiresAtMs", expires}}).dump() << "\n";
        if (!options_.quiet) std::cout << "[comptes] code " << flow << " pour " << email << " : " << code << std::endl;
        return json{{"started", true}};
    }

    bool take_code(const std::string& email, const std::string& flow, const std::string& code) {
        auto select = Statement::prepare(*db, "SELECT code, expires_at_ms FROM codes WHERE email = ?1 AND flow = ?2");
        if (!select) return false;
        select->bind(1, email).bind(2, flow);
        auto row = select->step();
        if (!row || !*row) return false;
        const std::string expected = select->column_text(0);
        // Lengths are compared first because the comparison reads code.size() bytes from both
        // strings. CRYPTO_memcmp takes the same time wherever the difference lies. The code is
        // refused from the exact moment of its expiry.
        const bool valid = select->column_int(1) > now_ms() && expected.size() == code.size() &&
                           CRYPTO_memcmp(expected.data(), code.data(), code.size()) == 0;
        // A good code is deleted and serves once. A wrong attempt leaves it in place; the number
        // of attempts is held down by the failure count in password_flow.
        if (valid) (void)exec("DELETE FROM codes WHERE email = ?1 AND flow = ?2", {email, flow});
        return valid;
    }

    // Handles the steps of the password provider, chosen by flow. Two of them end in a session:
    // signIn on a verified account, and a verification with a valid code. The others answer that a
    // code was started, or refuse.
    Outcome<json> password_flow(const json& params) {
        const std::string flow = params.value("flow", "");
        const std::string email = params.value("email", "");
        if (email.empty()) return refuse("Missing email", "missingFields");
        // Checked before the flow is looked at, so during the window even the right password or
        // code is refused, and no new code can be requested.
        if (rate_limited(email)) return refuse("Too many failed attempts, retry later");

        if (flow == "signUp" || flow == "signIn") {
            const std::string password = params.value("password", "");
            if (password.empty()) return refuse("Missing password", "missingFields");
            auto user = user_by_email(email);
            if (flow == "signUp") {
                if (user) return refuse("Account already exists for " + email);
                if (password.size() < MIN_PASSWORD_CHARS) return refuse("Password too short", "weakPassword");
                const std::string salt = random_bytes(16);
                // The account is created unverified and no tokens are returned; the code sent next
                // must come back through email-verification first.
                if (auto created = exec("INSERT INTO users (id, email, salt, password_hash, verified, created_at_ms) "
                                        "VALUES (?1, ?2, ?3, ?4, 0, ?5)",
                                        {random_id(), email, salt, password_hash(password, salt)}, {now_ms()});
                    !created) {
                    return refuse(created.error());
                }
                return send_code(email, "email-verification");
            }
            if (!user) {
                // Failures are counted for addresses without an account as well, so these become
                // limited in the same way.
                note_failure(email);
                return refuse("InvalidAccountId");
            }
            const std::string hash = password_hash(password, user->salt);
            if (hash.size() != user->hash.size() || CRYPTO_memcmp(hash.data(), user->hash.data(), hash.size()) != 0) {
                note_failure(email);
                return refuse("InvalidSecret");
            }
            clear_failures(email);
            // The right password on an unverified account brings a fresh code instead of a
            // session.
            if (!user->verified) return send_code(email, "email-verification");
            return new_session(user->id);
        }
        if (flow == "email-verification" || flow == "reset-verification") {
            const std::string code = params.value("code", "");
            auto user = user_by_email(email);
            // The request says reset-verification, but the code was stored by the reset flow under
            // the name reset. The two names must be matched here or the code is never found.
            const std::string code_flow = flow == "email-verification" ? "email-verification" : "reset";
            // For an unknown address take_code is not called. Both cases give the same message and
            // count as a failure.
            if (!user || !take_code(email, code_flow, code)) {
                note_failure(email);
                return refuse("Invalid code");
            }
            clear_failures(email);
            if (flow == "reset-verification") {
                const std::string password = params.value("newPassword", "");
                if (password.size() < MIN_PASSWORD_CHARS) return refuse("Password too short", "weakPassword");
                const std::string salt = random_bytes(16);
                if (auto changed = exec("UPDATE users SET salt = ?2, password_hash = ?3 WHERE id = ?1",
                                        {user->id, salt, password_hash(password, salt)});
                    !changed) {
                    return refuse(changed.error());
                }
            }
            // Also reached after a reset: having received the code proves control of the address
            // just as the first verification does.
            if (auto verified = exec("UPDATE users SET verified = 1 WHERE id = ?1", {user->id}); !verified) {
                return refuse(verified.error());
            }
            return new_session(user->id);
        }
        if (flow == "reset") {
            // Même réponse pour une adresse inconnue : le serveur ne dit pas qui a un compte.
            if (!user_by_email(email)) return json{{"started", true}};
            return send_code(email, "reset");
        }
        return refuse("Unknown flow");
    }

    // --- synchronisation --------------------------------------------------------------------------

    std::optional<json> stored_item(const std::string& user_id, const SyncTable& table, const std::string& id,
                                    std::int64_t* updated_at) {
        auto select = Statement::prepare(*db, "SELECT item, updated_at FROM documents WHERE user_id = ?1 AND tbl = ?2 "
                                              "AND doc_id = ?3");
        if (!select) return std::nullopt;
        // The user id is part of the search, as it is of the primary key, so two users may have
        // documents with the same id without meeting.
        select->bind(1, user_id).bind(2, std::string_view(table.key)).bind(3, id);
        auto row = select->step();
        if (!row || !*row) return std::nullopt;
        *updated_at = select->column_int(1);
        return json::parse(select->column_text(0), nullptr, false);
    }

    Status store_item(const std::string& user_id, const SyncTable& table, const std::string& id, std::int64_t updated_at,
                      const json& item) {
        // The numbers appear as ?5, ?6, ?4 because exec binds the four texts first. A replaced
        // document gets a new seq, which puts it after the cursors clients already hold, so they
        // receive it at the next pull.
        return exec("INSERT INTO documents (user_id, tbl, doc_id, seq, updated_at, item) VALUES (?1, ?2, ?3, ?5, ?6, ?4) "
                    "ON CONFLICT(user_id, tbl, doc_id) DO UPDATE SET seq = excluded.seq, "
                    "updated_at = excluded.updated_at, item = excluded.item",
                    {user_id, table.key, id, item.dump()}, {next_seq(), updated_at});
    }

    // Le plus récent gagne ; une version plus ancienne que la nôtre revient comme conflit.
    Outcome<json> push(const Caller& caller, const json& args) {
        if (!args.is_object()) return refuse("sync:push: arguments must be an object");
        // IMMEDIATE takes the write lock now, so the comparisons in offer and the writes that
        // follow see the same state.
        auto transaction = db->execute_batch("BEGIN IMMEDIATE");
        if (!transaction) return refuse(transaction.error());
        json conflicts = json::array();
        auto offer = [&](const SyncTable& table, const std::string& id, std::int64_t updated_at, json item) -> Status {
            std::int64_t stored_at = 0;
            // The comparison is strict. With 200 stored, an item dated 150 is turned down and the
            // stored one returned as winner, while an item dated 200 replaces it.
            if (auto stored = stored_item(caller.user_id, table, id, &stored_at); stored && stored_at > updated_at) {
                conflicts.push_back({{"entity", table.entity}, {"winner", *stored}});
                return success();
            }
            return store_item(caller.user_id, table, id, updated_at, item);
        };
        Status status = success();
        for (const auto& table : SYNC_TABLES) {
            const auto list = args.find(table.key);
            if (list == args.end() || !list->is_array()) continue;
            for (const auto& item : *list) {
                // An item that is not an object, or has no textual id, is passed over without
                // failing the rest. So is an empty id, just below.
                if (!item.is_object() || !item.contains(table.id_field) || !(*item.find(table.id_field)).is_string()) continue;
                const std::string id = item[table.id_field].get<std::string>();
                if (id.empty()) continue;
                // After a first error nothing more is offered; the loops run out and the rollback
                // below reports that error.
                if (status) status = offer(table, id, integer_member(item, "updatedAt"), item);
            }
        }
        if (const auto deletions = args.find("deletions"); deletions != args.end() && deletions->is_array()) {
            for (const auto& deletion : *deletions) {
                if (!deletion.is_object()) continue;
                const SyncTable* table = table_of_entity(deletion.value("entity", ""));
                const auto id = deletion.find("id");
                // Settings are not deleted this way: a deletion naming one is ignored, as are
                // unknown entities and ids that are not text.
                if (table == nullptr || table->entity == std::string_view("setting") || id == deletion.end() ||
                    !id->is_string()) {
                    continue;
                }
                const std::int64_t deleted_at = integer_member(deletion, "deletedAt");
                // A deletion is stored as a small document with deletedAt, in place of the full
                // one. Other devices then learn of it through pull, and it competes by date: a
                // deletion at 150 loses to an edit at 200 and comes back as a conflict.
                json item = {{table->id_field, *id}, {"deletedAt", deleted_at}, {"updatedAt", deleted_at}};
                if (status) status = offer(*table, id->get<std::string>(), deleted_at, std::move(item));
            }
        }
        // COMMIT is tried if no error came before. Either failure leads to the rollback, and the
        // message tells which of the two it was.
        if (!status || !db->execute_batch("COMMIT")) {
            (void)db->execute_batch("ROLLBACK");
            return refuse(status ? "sync:push: commit" : status.error());
        }
        return json{{"conflicts", conflicts}};
    }

    Outcome<json> pull(const Caller& caller, const json& args) {
        const json cursors = args.is_object() ? args.value("cursors", json::object()) : json::object();
        // A missing limit reads as 0 and is raised to 1; a large one is brought down to
        // MAX_PULL_LIMIT.
        const std::int64_t limit = std::clamp<std::int64_t>(
            args.is_object() ? integer_member(args, "limit") : 0, 1, MAX_PULL_LIMIT);
        // « limits » : une taille de page par table (les vols, lourds, en petites pages).
        const json limits = args.is_object() ? args.value("limits", json::object()) : json::object();
        json answer = json::object();
        for (const auto& table : SYNC_TABLES) {
            const std::int64_t cursor = cursors.is_object() ? integer_member(cursors, table.key) : 0;
            const std::int64_t table_limit =
                limits.is_object() && limits.contains(table.key) && limits[table.key].is_number()
                    ? std::clamp<std::int64_t>(integer_member(limits, table.key), 1, MAX_PULL_LIMIT)
                    : limit;
            auto select = Statement::prepare(*db, "SELECT item, seq FROM documents WHERE user_id = ?1 AND tbl = ?2 "
                                                  "AND seq > ?3 ORDER BY seq LIMIT ?4");
            if (!select) return refuse(select.error());
            // Asks for one row more than the page holds, to know whether others follow without a
            // separate count.
            select->bind(1, caller.user_id).bind(2, std::string_view(table.key)).bind(3, cursor).bind(4, table_limit + 1);
            json items = json::array();
            // Starting from the received cursor means that an empty page returns it unchanged, and
            // the client does not go back to the beginning.
            std::int64_t last = cursor;
            bool more = false;
            auto read = ventrel_lib::persistence::for_each_row(*select, [&](const Statement& row) {
                // The extra row sets the flag and is not delivered, nor does it move the cursor.
                // With a page of 2 and rows 5, 8 and 9, the answer holds 5 and 8, cursor 8,
                // hasMore true; the next pull starts with 9.
                if (static_cast<std::int64_t>(items.size()) == table_limit) {
                    more = true;
                    return;
                }
                items.push_back(json::parse(row.column_text(0), nullptr, false));
                last = row.column_int(1);
            });
            if (!read) return refuse(read.error());
            answer[table.key] = {{"items", std::move(items)}, {"cursor", last}, {"hasMore", more}};
        }
        return answer;
    }

    // --- aiguillage ---------------------------------------------------------------------------------

    Outcome<json> call(const std::string& kind, const std::string& path, const json& args,
                       const ventrel_test::PeerRequest& request) {
        // Handled before authenticate, since a client signing in or renewing has no valid access
        // token to show.
        if (kind == "action" && path == "auth:signIn") {
            if (!args.is_object()) return refuse("auth:signIn: arguments must be an object");
            // The presence of refreshToken alone chooses renewal; provider and params are then not
            // looked at.
            if (const auto refresh_token = args.find("refreshToken"); refresh_token != args.end()) {
                if (!refresh_token->is_string()) return refuse("Invalid refresh token", "unauthenticated");
                return refresh(refresh_token->get<std::string>());
            }
            if (args.value("provider", "") != "password" || !args.contains("params") || !args["params"].is_object()) {
                return refuse("Unknown provider");
            }
            return password_flow(args["params"]);
        }
        auto caller = authenticate(request);
        if (!caller) return caller.failure();
        if (kind == "action" && path == "auth:signOut") {
            // Ends the session named in the token. The user's other sessions go on.
            end_session(caller->session_id);
            return json(nullptr);
        }
        if (kind == "query" && path == "users:me") {
            auto select = Statement::prepare(*db, "SELECT email, role FROM users WHERE id = ?1");
            if (!select) return refuse(select.error());
            select->bind(1, caller->user_id);
            auto row = select->step();
            if (!row || !*row) return refuse("Unknown user", "unauthenticated");
            json me = {{"_id", caller->user_id}, {"email", select->column_text(0)}};
            if (!select->column_is_null(1)) me["role"] = select->column_text(1);
            return me;
        }
        if (kind == "mutation" && path == "sync:push") return push(*caller, args);
        if (kind == "query" && path == "sync:pull") return pull(*caller, args);
        return refuse("Could not find public function for '" + path + "'");
    }

    // --- relais des rapports de problème ------------------------------------------------------

    // POST /issues/report : le rapport du pilote connecté, gardé dans la base ; l'« issue » est
    // une adresse de ce serveur (aucun suivi d'issues n'est joint d'ici).
    ventrel_test::PeerReply file_issue_report(const ventrel_test::PeerRequest& request) {
        // Counted before the caller is checked, so refused reports appear in calls_to as well.
        ++calls[ISSUE_REPORT_ROUTE];
        auto caller = authenticate(request);
        // This route is not a function call: errors use real HTTP statuses instead of the envelope
        // with status 200.
        if (!caller) return json_reply(401, {{"error", caller.error().message}});
        // A scripted reply still requires a valid token, but the body is not examined and nothing
        // is stored.
        if (relay_script) {
            ventrel_test::PeerReply scripted(relay_script->status, relay_script->body,
                                            {{"Content-Type", relay_script->content_type}});
            return scripted.after(relay_script->delay);
        }
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) return json_reply(400, {{"error", "corps JSON attendu"}});
        for (const char* key : {"kind", "title", "description"}) {
            if (!body.contains(key) || !(*body.find(key)).is_string()) {
                return json_reply(400, {{"error", std::string("champ ") + key + " manquant"}});
            }
        }
        std::optional<std::string> screenshot;
        json answer;
        if (const auto shot = body.find("screenshot"); shot != body.end() && shot->is_string()) {
            const auto png = ventrel_lib::base64_decode(shot->get<std::string>());
            // The decoded data must begin with the eight-byte PNG signature. Otherwise the report
            // is still accepted, without the picture, and the answer says why.
            if (png && png->starts_with("\x89PNG\r\n\x1a\n")) {
                // Keeps the base64 text as sent; issue_report_row decodes it on reading.
                screenshot = shot->get<std::string>();
            } else {
                answer["screenshotError"] = "pièce jointe illisible (PNG en base64 attendu)";
            }
        } else if (const auto error = body.find("screenshotError"); error != body.end() && error->is_string()) {
            answer["screenshotError"] = *error;
        }
        json stored = body;
        // The picture goes in its own column, so the report can be returned without carrying it.
        stored.erase("screenshot");
        auto insert = Statement::prepare(*db, "INSERT INTO issue_reports (user_id, created_at_ms, report, screenshot) "
                                              "VALUES (?1, ?2, ?3, ?4)");
        if (!insert) return json_reply(500, {{"error", insert.error()}});
        insert->bind(1, caller->user_id).bind(2, now_ms()).bind(3, stored.dump());
        // Without a picture the fourth parameter stays unbound, which SQLite stores as NULL; the
        // reader takes NULL to mean no screenshot.
        if (screenshot) insert->bind(4, *screenshot);
        if (auto run = insert->run(); !run) return json_reply(500, {{"error", run.error()}});
        // Gives the last insert on this connection. The mutex is held, so no other insert can have
        // slipped in between.
        const std::string id = std::to_string(sqlite3_last_insert_rowid(db->raw()));
        answer["issueUrl"] = site_url + "/issues/" + id;
        if (screenshot) answer["screenshotUrl"] = site_url + "/issues/" + id + "/screenshot.png";
        return json_reply(200, answer);
    }

    // GET /issues/{n} (le rapport sans sa capture) et /issues/{n}/screenshot.png.
    std::optional<ventrel_test::PeerReply> read_issue(const std::string& target) {
        static constexpr std::string_view PREFIX = "/issues/";
        static constexpr std::string_view SHOT = "/screenshot.png";
        if (!target.starts_with(PREFIX)) return std::nullopt;
        std::string id(target.substr(PREFIX.size()));
        const bool wants_screenshot = id.ends_with(SHOT);
        // Cuts the suffix off so both forms leave a bare number: 42/screenshot.png becomes 42. The
        // digits test then rejects signs, spaces and further path parts before the conversion.
        if (wants_screenshot) id.resize(id.size() - SHOT.size());
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        auto stored = issue_report_row(std::stoll(id));
        if (!stored) return json_reply(404, {{"error", "rapport inconnu"}});
        if (!wants_screenshot) return json_reply(200, stored->first);
        if (!stored->second) return json_reply(404, {{"error", "rapport sans capture"}});
        return ventrel_test::PeerReply(200, *stored->second, {{"Content-Type", "image/png"}});
    }

    // Shared by the HTTP route and the public accessors. The outer optional is empty for an
    // unknown id; the inner one is empty for a report without a picture, or one whose text does
    // not decode.
    std::optional<std::pair<json, std::optional<std::string>>> issue_report_row(std::int64_t id) {
        auto select = Statement::prepare(*db, "SELECT report, screenshot FROM issue_reports WHERE id = ?1");
        if (!select) return std::nullopt;
        select->bind(1, id);
        auto row = select->step();
        if (!row || !*row) return std::nullopt;
        std::optional<std::string> png;
        if (!select->column_is_null(1)) png = ventrel_lib::base64_decode(select->column_text(1));
        return std::pair{json::parse(select->column_text(0), nullptr, false), png};
    }

    ventrel_test::PeerReply answer(const ventrel_test::PeerRequest& request) {
        // Held for the whole request, including the database work, so a request never sees half of
        // a change made by a public method.
        std::lock_guard guard(mutex);
        // Removes the query string. Without a question mark, find returns npos and substr keeps
        // the whole target.
        const std::string target = request.target.substr(0, request.target.find('?'));
        if (request.method == "POST" && target == ISSUE_REPORT_ROUTE) return file_issue_report(request);
        if (request.method == "GET") {
            if (auto issue = read_issue(target)) return std::move(*issue);
        }
        if (request.method == "GET" && target == "/.well-known/jwks.json") {
            ++calls[target];
            json jwks = {{"keys", json::array()}};
            // Publishes the older keys too, so that tokens signed before a rotation can still be
            // checked by whoever reads this list.
            for (const auto& key : keys) jwks["keys"].push_back(key.public_jwk());
            return json_reply(200, jwks);
        }
        static constexpr std::string_view API = "/api/";
        if (request.method != "POST" || !target.starts_with(API)) return json_reply(404, {{"error", "not found"}});
        const std::string kind = target.substr(API.size());
        if (kind != "query" && kind != "mutation" && kind != "action") return json_reply(404, {{"error", "not found"}});
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
            return json_reply(400, {{"status", "error"}, {"errorMessage", "body must be {path, args, format}"}});
        }
        const std::string path = body["path"].get<std::string>();
        // Counts the call before the drop test, so dropped calls can still be observed through
        // calls_to.
        ++calls[path];
        body_bytes[path] += request.body.size();
        // Returns before the function runs: a dropped call leaves the database as it was, unlike a
        // fault, which comes after the work.
        if (dropped_paths.contains(path)) return ventrel_test::PeerReply(200, "{}").cut_after(0);
        try {
            auto outcome = call(kind, path, body.value("args", json::object()), request);
            // Looked up after the function has run, so its effects are kept while the client
            // receives the prepared reply instead of the result. Removing it makes it serve once.
            if (const auto fault = faults.find(path); fault != faults.end()) {
                ventrel_test::PeerReply reply = std::move(fault->second);
                faults.erase(fault);
                return reply;
            }
            auto reply = json_reply(200, outcome ? success_reply(std::move(outcome).value()) : error_reply(outcome.error()));
            // Reached when no fault was sent; a delay prepared for the same path otherwise waits
            // for a later call.
            if (const auto delay = delays.find(path); delay != delays.end()) {
                reply.after(delay->second);
                delays.erase(delay);
            }
            return reply;
        } catch (const std::exception& error) {
            return json_reply(500, {{"status", "error"}, {"errorMessage", std::string("internal: ") + error.what()}});
        }
    }
};

// Opens the database before starting the peer, because a request may arrive as soon as the peer
// exists and needs the tables and a signing key.
AccountServer::AccountServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options), refresh_requests_)) {
    if (auto opened = impl_->open(); !opened) throw std::runtime_error("serveur de comptes: " + opened.error());
    std::optional<ventrel_test::TestCertificate> certificate;
    if (impl_->options_.tls) {
        const std::string& address = impl_->options_.address;
        certificate = ventrel_test::test_authority().issue(
            "localhost", {"DNS:localhost", "IP:" + address});
    }
    // The handler holds a plain pointer to Impl. It stays valid because Impl lives on the heap and
    // the destructor stops the peer first.
    impl_->peer = std::make_unique<ventrel_test::UpstreamPeer>(
        [impl = impl_.get()](const ventrel_test::PeerRequest& request) { return impl->answer(request); },
        std::move(certificate), impl_->options_.address, impl_->options_.port, impl_->options_.keep_requests);
    // The address is known once the peer is running, and requests may already be coming in, so
    // site_url is written under the mutex.
    std::lock_guard guard(impl_->mutex);
    impl_->site_url = impl_->peer->base_url();
}

AccountServer::~AccountServer() {
    // Le pair d'abord : plus aucune requête ne touche la base.
    impl_->peer.reset();
}

std::string AccountServer::base_url() const { return impl_->peer->base_url(); }

// path is a function name such as sync:push, or the HTTP route for the key list and the problem
// reports. A path never called gives 0, and the lookup adds no entry.
std::size_t AccountServer::calls_to(const std::string& path) const {
    std::lock_guard guard(impl_->mutex);
    const auto found = impl_->calls.find(path);
    return found == impl_->calls.end() ? 0 : found->second;
}

std::size_t AccountServer::body_bytes_to(const std::string& path) const {
    std::lock_guard guard(impl_->mutex);
    const auto found = impl_->body_bytes.find(path);
    return found == impl_->body_bytes.end() ? 0 : found->second;
}

// From here on new tokens carry the new key. Sessions stay open and tokens signed by the older
// keys remain valid until they expire.
void AccountServer::rotate_signing_key() {
    std::lock_guard guard(impl_->mutex);
    if (auto added = impl_->add_key(); !added) throw std::runtime_error(added.error());
}

// Signs the header and payload exactly as given, adding no claim and no kid. The caller must
// supply those authenticate looks for, or can leave them wrong on purpose to see the refusal.
std::string AccountServer::sign_jwt(const nlohmann::json& header, const nlohmann::json& payload) const {
    std::lock_guard guard(impl_->mutex);
    auto token = signed_jwt(impl_->keys.back(), header, payload);
    if (!token) throw std::runtime_error(token.error());
    return *token;
}

std::string AccountServer::active_public_pem() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->keys.back().public_pem();
}

std::string AccountServer::jwks_json() const {
    std::lock_guard guard(impl_->mutex);
    nlohmann::json jwks = {{"keys", nlohmann::json::array()}};
    for (const auto& key : impl_->keys) jwks["keys"].push_back(key.public_jwk());
    return jwks.dump();
}

std::string AccountServer::active_kid() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->keys.back().kid();
}

// Applies to tokens issued afterwards; those already out keep their expiry. With 0, a token is
// expired as soon as it is issued.
void AccountServer::set_access_token_ttl_s(std::int64_t seconds) {
    std::lock_guard guard(impl_->mutex);
    impl_->options_.access_token_ttl_s = seconds;
}

// Lasts for the life of the server, unlike faults and delays, which serve once.
void AccountServer::drop_calls_to(const std::string& path) {
    std::lock_guard guard(impl_->mutex);
    impl_->dropped_paths.insert(path);
}

// Stays in force for every authenticated report until replaced; passing an empty value brings back
// normal storage.
void AccountServer::script_issue_reports(std::optional<RelayScript> script) {
    std::lock_guard guard(impl_->mutex);
    impl_->relay_script = std::move(script);
}

std::optional<nlohmann::json> AccountServer::issue_report(std::int64_t id) const {
    std::lock_guard guard(impl_->mutex);
    auto row = impl_->issue_report_row(id);
    if (!row) return std::nullopt;
    return row->first;
}

// Returns decoded PNG bytes. An empty result covers both an unknown report and one without a
// picture; issue_report tells the two apart.
std::optional<std::string> AccountServer::issue_screenshot(std::int64_t id) const {
    std::lock_guard guard(impl_->mutex);
    auto row = impl_->issue_report_row(id);
    if (!row) return std::nullopt;
    return row->second;
}

// The next call to path runs normally and then receives this reply in place of its result.
void AccountServer::fault_after_next_call(const std::string& path, ventrel_test::PeerReply reply) {
    std::lock_guard guard(impl_->mutex);
    impl_->faults.emplace(path, std::move(reply));
}

void AccountServer::delay_next_call(const std::string& path, std::chrono::milliseconds silence) {
    std::lock_guard guard(impl_->mutex);
    impl_->delays.emplace(path, silence);
}

// Reads the codes file from the start and keeps the last match, which is the newest since
// send_code appends. The flow is not considered, so a reset code may hide an earlier verification
// code. A missing file or an address without a code gives an empty result.
std::optional<std::string> AccountServer::last_code_for(const std::string& email) const {
    std::ifstream codes(impl_->options_.codes_file);
    std::optional<std::string> last;
    for (std::string line; std::getline(codes, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("email", "") == email) last = entry.value("code", "");
    }
    return last;
}

}  // namespace ventrel_account_server
