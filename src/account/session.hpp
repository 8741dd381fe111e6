#pragma once

// La session du pilote auprès du serveur de comptes : la paire de jetons d'une réponse de
// connexion, vérifiée (clés du serveur gardées un jour dans la ligne du compte), enregistrée,
// renouvelée un seul à la fois, et l'état du compte lu sans réseau.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/account_error.hpp"
#include "account/credential_store.hpp"
#include "persistence/app_db.hpp"
#include "persistence/auth_state.hpp"
#include "runtime/async_lock.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::account {

// Le magasin et le trousseau où vivent la ligne du compte et ses jetons.
struct AccountStore {
    std::shared_ptr<persistence::AppDb> db;
    std::shared_ptr<CredentialStore> credentials;
};

struct Tokens {
    std::string token;
    std::string refresh_token;
};

struct AccountStatus {
    bool configured = false;
    bool signed_in = false;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<std::int64_t> last_online_ms;
    bool verification_required = false;

    bool operator==(const AccountStatus&) const = default;
};

// {"configured","signedIn","email","role","lastOnlineMs","verificationRequired"}.
nlohmann::ordered_json account_status_json(const AccountStatus& status);

AccountResult<Tokens> extract_tokens(const nlohmann::json& answer);

// Vérifie le nouveau jeton, demande l'adresse du compte, écrit la ligne.
runtime::Task<AccountResult<AccountStatus>> establish_session(AccountStore store, Tokens tokens);
// L'appelant tient refresh_lock().
runtime::Task<AccountResult<AccountStatus>> refresh_session(AccountStore store);
runtime::Task<AccountResult<AccountStatus>> refresh_session_locked(AccountStore store);
// Appel avec le jeton enregistré ; une session expirée est renouvelée une fois, puis l'appel refait.
runtime::Task<AccountResult<nlohmann::json>> call_backend_authed(AccountStore store, std::string kind,
                                                                 std::string path, nlohmann::json args);

// État de la session enregistrée, sans réseau. Une ligne qui garde son jeton de renouvellement
// reste connectée après l'expiration du jeton d'accès : le renouvellement viendra avec le réseau.
AccountStatus stored_session_status(persistence::AppDb& db, const persistence::AuthState& row, std::int64_t now_ms);

// Un seul renouvellement à la fois dans tout le processus : le serveur met fin à la session qui
// rejoue un jeton de renouvellement déjà servi.
runtime::AsyncLock& refresh_lock();

}  // namespace ventrel_lib::account
