#include "persistence/auth_state.hpp"

#include <array>
#include <iostream>
#include <mutex>

#include "common/time_text.hpp"

namespace ventrel_lib::persistence {

namespace {

using account::CredentialStore;

enum Column { USER_ID, EMAIL, ACCESS_ENTRY, REFRESH_ENTRY, JWT_EXP_MS, ROLE, JWKS_JSON, JWKS_FETCHED_AT_MS, COLUMN_COUNT };

constexpr std::array<const char*, COLUMN_COUNT> COLUMN_NAMES = {
    "user_id", "email", "access_token", "refresh_token", "jwt_exp_ms", "role", "jwks_json", "jwks_fetched_at_ms"};

// Chaque colonne puis son type SQLite : sans ce type, une valeur d'un autre type serait convertie
// en silence (un texte en 0, un entier en texte) au lieu de faire échouer la lecture.
// Jamais détruit, comme le verrou du compte : la lecture du compte au démarrage tourne sur un fil
// qui peut survivre à la sortie du processus, après la destruction des objets statiques.
const std::string& select_account_sql() {
    static const auto* sql = new std::string([] {
        std::string values;
        std::string types;
        for (const char* name : COLUMN_NAMES) {
            values += std::string(values.empty() ? "" : ", ") + name;
            types += std::string(", typeof(") + name + ")";
        }
        return "SELECT " + values + types + " FROM auth_state WHERE id = 1";
    }());
    return *sql;
}

constexpr const char* UPSERT_ACCOUNT_SQL =
    "INSERT INTO auth_state (id, user_id, email, access_token, refresh_token, jwt_exp_ms, role, jwks_json, "
    "jwks_fetched_at_ms, updated_at_ms) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id, email = excluded.email, "
    "access_token = excluded.access_token, refresh_token = excluded.refresh_token, jwt_exp_ms = excluded.jwt_exp_ms, "
    "role = excluded.role, jwks_json = excluded.jwks_json, jwks_fetched_at_ms = excluded.jwks_fetched_at_ms, "
    "updated_at_ms = excluded.updated_at_ms";

// Lecture typée de la ligne ; la première colonne d'un type inattendu donne le message.
class AccountRow {
public:
    explicit AccountRow(const Statement& row) : row_(row) {}

    std::string text(Column column) { return expect(column, "text", false) ? row_.column_text(column) : ""; }
    std::optional<std::string> optional_text(Column column) {
        if (!expect(column, "text", true) || row_.column_is_null(column)) return std::nullopt;
        return row_.column_text(column);
    }
    std::int64_t integer(Column column) { return expect(column, "integer", false) ? row_.column_int(column) : 0; }

    const std::optional<std::string>& error() const { return error_; }

private:
    bool expect(Column column, const std::string& wanted, bool null_allowed) {
        const std::string found = row_.column_text(column + COLUMN_COUNT);
        if (found == wanted || (null_allowed && found == "null")) return true;
        if (!error_) {
            error_ = std::string("lecture du compte: colonne ") + COLUMN_NAMES[column] + " de type " + found + ", " +
                     wanted + " attendu";
        }
        return false;
    }

    const Statement& row_;
    std::optional<std::string> error_;
};

struct TokenEntries {
    std::string access;
    std::string refresh;
    bool operator==(const TokenEntries&) const = default;
};

TokenEntries entries_of(std::string_view user_id) {
    return {account::access_token_entry(user_id), account::refresh_token_entry(user_id)};
}

Result<std::optional<TokenEntries>> stored_entries(const Connection& connection) {
    auto select = Statement::prepare(connection, "SELECT access_token, refresh_token FROM auth_state WHERE id = 1");
    if (!select) return select.failure();
    auto row = select->step();
    if (!row) return row.failure();
    if (!*row) return std::optional<TokenEntries>();
    return std::optional<TokenEntries>(TokenEntries{select->column_text(0), select->column_text(1)});
}

// Le jeton, ou rien avec un avertissement (le nom seul, jamais un secret) quand l'entrée a disparu.
Result<std::optional<std::string>> token_in(CredentialStore& credentials, const std::string& entry) {
    auto token = credentials.read(entry);
    if (token && !*token) {
        std::cerr << "[compte] entrée « " << entry << " » absente du trousseau : compte tenu pour déconnecté"
                  << std::endl;
    }
    return token;
}

Status remove_entries(CredentialStore& credentials, const TokenEntries& entries) {
    if (auto removed = credentials.remove(entries.access); !removed) return removed;
    return credentials.remove(entries.refresh);
}

// Un paramètre laissé sans valeur vaut NULL pour SQLite.
void bind_optional(Statement& statement, int index, const std::optional<std::string>& text) {
    if (text) statement.bind(index, *text);
}

// Les opérations du compte, l'une après l'autre : le trousseau et la ligne changent ensemble, mais
// jamais sous le verrou du magasin (un trousseau lent ou qui demande un mot de passe ne doit
// retenir aucune commande du magasin). Ce verrou-ci n'est pris que par ces trois opérations.
std::mutex& account_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

struct StoredRow {
    AuthState state;  // sans les jetons
    TokenEntries entries;
};

// La ligne sous le verrou du magasin, rendu dès la lecture faite.
Result<std::optional<StoredRow>> read_row(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto select = Statement::prepare(access->connection(), select_account_sql());
    if (!select) return select.failure();
    auto found = select->step();
    if (!found) return found.failure();
    if (!*found) return std::optional<StoredRow>();

    AccountRow row(*select);
    StoredRow stored;
    stored.state.user_id = row.text(USER_ID);
    stored.state.email = row.optional_text(EMAIL);
    stored.entries = TokenEntries{row.text(ACCESS_ENTRY), row.text(REFRESH_ENTRY)};
    stored.state.jwt_exp_ms = row.integer(JWT_EXP_MS);
    stored.state.role = row.optional_text(ROLE);
    stored.state.jwks_json = row.optional_text(JWKS_JSON);
    stored.state.jwks_fetched_at_ms = row.integer(JWKS_FETCHED_AT_MS);
    if (row.error()) return fail(*row.error());
    return std::optional<StoredRow>(std::move(stored));
}

Result<std::optional<TokenEntries>> read_entries(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    return stored_entries(access->connection());
}

Status upsert_row(AppDb& db, const AuthState& state, const TokenEntries& entries, std::int64_t written_at) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto upsert = Statement::prepare(access->connection(), UPSERT_ACCOUNT_SQL);
    if (!upsert) return upsert.failure();
    upsert->bind(1, state.user_id).bind(3, entries.access).bind(4, entries.refresh).bind(5, state.jwt_exp_ms);
    upsert->bind(8, state.jwks_fetched_at_ms).bind(9, written_at);
    bind_optional(*upsert, 2, state.email);
    bind_optional(*upsert, 6, state.role);
    bind_optional(*upsert, 7, state.jwks_json);
    return upsert->run();
}

Status delete_row(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    return access->connection().execute_batch("DELETE FROM auth_state");
}

}  // namespace

Result<std::optional<AuthState>> read_auth_state(AppDb& db, CredentialStore& credentials) {
    std::lock_guard account(account_mutex());
    auto row = read_row(db);
    if (!row) return row.failure();
    if (!*row) return std::optional<AuthState>();
    AuthState state = std::move((*row)->state);
    const TokenEntries& entries = (*row)->entries;

    auto access_token = token_in(credentials, entries.access);
    if (!access_token) return access_token.failure();
    if (!*access_token) return std::optional<AuthState>();
    auto refresh_token = token_in(credentials, entries.refresh);
    if (!refresh_token) return refresh_token.failure();
    if (!*refresh_token) return std::optional<AuthState>();
    state.access_token = std::move(**access_token);
    state.refresh_token = std::move(**refresh_token);
    return std::optional<AuthState>(std::move(state));
}

Result<std::optional<AuthState>> read_auth_state_in_memory(AppDb& db,
                                                           const account::RememberedCredentials& credentials) {
    auto row = read_row(db);
    if (!row) return row.failure();
    if (!*row) return std::optional<AuthState>();
    AuthState state = std::move((*row)->state);
    state.access_token = credentials.remembered((*row)->entries.access).value_or("");
    state.refresh_token = credentials.remembered((*row)->entries.refresh).value_or("");
    return std::optional<AuthState>(std::move(state));
}

// Jetons d'abord, ligne ensuite : la ligne ne nomme jamais des entrées qui n'ont pas reçu leurs
// jetons. Une ligne refusée après l'écriture du trousseau laisse celle d'avant ; les entrées
// d'un autre compte que celui de la ligne sont alors retirées, celles du même compte gardent
// les nouveaux jetons (l'ancien jeton de renouvellement ne servirait plus).
Status write_auth_state(AppDb& db, CredentialStore& credentials, const AuthState& state) {
    const std::int64_t written_at = now_ms();
    std::lock_guard account(account_mutex());
    auto previous = read_entries(db);
    if (!previous) return previous.failure();

    const TokenEntries entries = entries_of(state.user_id);
    if (auto stored = credentials.store(entries.access, state.access_token); !stored) return stored;
    if (auto stored = credentials.store(entries.refresh, state.refresh_token); !stored) return stored;

    if (auto written = upsert_row(db, state, entries, written_at); !written) {
        if (!*previous || **previous != entries) {
            if (auto removed = remove_entries(credentials, entries); !removed) {
                std::cerr << "[compte] jetons d'une écriture refusée restés au trousseau: " << removed.error()
                          << std::endl;
            }
        }
        return written;
    }

    // Un autre compte remplace le précédent : ses jetons ne doivent pas rester au trousseau.
    // L'écriture est faite ; un refus ici n'est qu'averti.
    if (*previous && **previous != entries) {
        if (auto removed = remove_entries(credentials, **previous); !removed) {
            std::cerr << "[compte] jetons du compte précédent restés au trousseau: " << removed.error() << std::endl;
        }
    }
    return success();
}

// Entrées d'abord, ligne ensuite : après un refus du trousseau, la ligne les nomme encore et une
// nouvelle déconnexion peut les retirer (retirer une entrée absente réussit). Une suppression de
// la ligne refusée ensuite laisse une ligne sans jetons, lue comme un compte déconnecté.
Status clear_auth_state(AppDb& db, CredentialStore& credentials) {
    std::lock_guard account(account_mutex());
    auto entries = read_entries(db);
    if (!entries) return entries.failure();
    if (*entries) {
        if (auto removed = remove_entries(credentials, **entries); !removed) return removed;
    }
    return delete_row(db);
}

}  // namespace ventrel_lib::persistence
