/*
 * Turns a token pair into a stored session, renews it and makes authenticated calls with it.
 * establish_session checks the access token against cached or fetched signing keys, asks the
 * server for the email, then writes the AuthState row. refresh_session trades the stored renewal
 * token for a new pair and passes it to establish_session; it takes no lock, so its caller must
 * hold refresh_lock. call_backend_authed tries the stored token first and, if the session has
 * expired, renews it under that lock when needed and calls once more.
 */
#include "account/session.hpp"

#include <iostream>

#include "account/backend_address.hpp"
#include "account/backend_client.hpp"
#include "account/backend_constants.hpp"
#include "account/token_verification.hpp"
#include "common/time_text.hpp"
#include "persistence/sync_state.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::account {

namespace {

using nlohmann::json;
using persistence::AuthState;

template <class T>
json optional_json(const std::optional<T>& value) {
    // An absent value becomes null, so the key stays present in the object sent out.
    return value ? json(*value) : json(nullptr);
}

// Lecture de la ligne hors du fil appelant : le trousseau peut attendre longtemps. Ces aides
// rendent la tâche du groupe bloquant elle-même (pas de coroutine de plus entre les deux).
auto read_row(const AccountStore& store) {
    // The lambda captures copies of db and credentials, not the store reference, because it runs
    // on another thread.
    return runtime::run_blocking(
        [db = store.db, credentials = store.credentials] { return persistence::read_auth_state(*db, *credentials); });
}

auto write_row(const AccountStore& store, AuthState row) {
    return runtime::run_blocking([db = store.db, credentials = store.credentials, row = std::move(row)] {
        return persistence::write_auth_state(*db, *credentials, row);
    });
}

auto note_online(const AccountStore& store) {
    return runtime::run_blocking([db = store.db]() -> Status {
        persistence::mark_online(*db);
        return success();
    });
}

// Claims together with the keys that proved them. fetched_at_ms keeps the original fetch time when
// cached keys are reused, so using the cache does not extend its life.
struct VerifiedKeys {
    Claims claims;
    std::string jwks_json;
    std::int64_t fetched_at_ms;
};

// Writes nothing. A failed key fetch and a refused token come back through the same error, and the
// caller separates them by code and message.
runtime::Task<AccountResult<VerifiedKeys>> verify_with_fresh_keys(Tokens tokens, std::string site, std::int64_t now) {
    auto jwks = co_await fetch_jwks();
    if (!jwks) co_return jwks.failure();
    auto claims = verify_token(tokens.token, *jwks, site);
    if (!claims) co_return claims.failure();
    co_return VerifiedKeys{std::move(claims).value(), std::move(jwks).value(), now};
}

// Separates a store that could not be read, which gives server, from one that holds no session,
// which gives signedOut.
AccountResult<AuthState> row_read_for(const Result<std::optional<AuthState>>& read) {
    if (!read) return account_fail(CODE_SERVER, read.error());
    if (!*read) return account_fail(CODE_SIGNED_OUT, SIGNED_OUT_MESSAGE);
    return **read;
}

bool session_expired(const AccountError& error) {
    return error.code == CODE_TOKEN_EXPIRED || error.code == CODE_UNAUTHENTICATED;
}

}  // namespace

nlohmann::ordered_json account_status_json(const AccountStatus& status) {
    nlohmann::ordered_json value;
    value["configured"] = status.configured;
    value["signedIn"] = status.signed_in;
    value["email"] = optional_json(status.email);
    value["role"] = optional_json(status.role);
    value["lastOnlineMs"] = optional_json(status.last_online_ms);
    value["verificationRequired"] = status.verification_required;
    return value;
}

AccountResult<Tokens> extract_tokens(const json& answer) {
    // The tests run in this order because operator[] on a const json requires an object in which
    // the key exists.
    if (!answer.is_object() || !answer.contains("tokens") || answer["tokens"].is_null()) {
        return account_fail(CODE_NO_TOKENS, "Convex n'a pas délivré de session");
    }
    const json& tokens = answer["tokens"];
    if (!tokens.is_object()) return account_fail(CODE_SERVER, "jetons illisibles: objet attendu");
    // Both fields are checked before either is extracted, so a half-formed pair never produces
    // Tokens.
    for (const char* name : {"token", "refreshToken"}) {
        const auto found = tokens.find(name);
        if (found == tokens.end() || !found->is_string()) {
            return account_fail(CODE_SERVER, std::string("jetons illisibles: « ") + name + " » absent ou non texte");
        }
    }
    return Tokens{tokens["token"].get<std::string>(), tokens["refreshToken"].get<std::string>()};
}

runtime::Task<AccountResult<AccountStatus>> establish_session(AccountStore store, Tokens tokens) {
    auto site = convex_site_url();
    if (!site) co_return site.failure();
    const std::int64_t now = now_ms();
    auto read = co_await read_row(store);
    // A failed read counts as no previous row: cached keys and the known email are unavailable,
    // but the session can still be established.
    const std::optional<AuthState> previous = read ? *read : std::nullopt;

    std::optional<VerifiedKeys> keys;
    // Cached keys serve for strictly less than 86,400,000 ms. Fetched at 1,000, they are used at
    // 86,400,999 and no longer at 86,401,000.
    if (previous && previous->jwks_json && now - previous->jwks_fetched_at_ms < JWKS_CACHE_MS) {
        // A refusal by cached keys is not final, since the server may have changed its keys; keys
        // stays empty and fresh ones are fetched.
        if (auto claims = verify_token(tokens.token, *previous->jwks_json, *site)) {
            keys = VerifiedKeys{std::move(claims).value(), *previous->jwks_json, previous->jwks_fetched_at_ms};
        }
    }
    if (!keys) {
        auto fresh = co_await verify_with_fresh_keys(tokens, *site, now);
        if (!fresh) {
            // Le serveur a déjà fait tourner le jeton de renouvellement : sans clés joignables,
            // l'ancien ne vaut plus rien. Les nouveaux jetons du même compte sont gardés, avec
            // les clés déjà connues ; seul un jeton refusé par des clés fraîches ne l'est pas.
            const bool keys_unreachable = fresh.error().code == CODE_OFFLINE ||
                                          (fresh.error().code == CODE_SERVER && fresh.error().message.starts_with("JWKS"));
            // These claims serve only to match the stored account and to update the expiry and
            // role. The row keeps its old keys, against which stored_session_status checks the
            // token again.
            auto claims = unverified_claims(tokens.token);
            if (keys_unreachable && previous && claims && claims->sub == previous->user_id) {
                AuthState kept = *previous;
                kept.access_token = tokens.token;
                kept.refresh_token = tokens.refresh_token;
                // exp is in seconds and the row holds milliseconds: 1,700,000,000 becomes
                // 1,700,000,000,000.
                kept.jwt_exp_ms = claims->exp * 1000;
                if (claims->role) kept.role = claims->role;
                auto written = co_await write_row(store, std::move(kept));
                if (!written) std::cerr << "[compte] nouveaux jetons non enregistrés: " << written.error() << std::endl;
            }
            // The failure is returned even when the new tokens were saved; the next renewal then
            // starts from the saved refresh token.
            co_return fresh.failure();
        }
        keys = std::move(fresh).value();
    }

    std::optional<std::string> email;
    std::string me_kind = "query";
    std::string me_path = "users:me";
    std::optional<std::string> me_token = tokens.token;
    auto me = co_await call_backend(std::move(me_kind), std::move(me_path), json::object(), std::move(me_token));
    // A failed call or an answer without a text email does not stop the session. If the previous
    // row belongs to another account, the email stays empty so that one user never gets another's
    // address.
    if (me && me->is_object() && me->contains("email") && (*me)["email"].is_string()) {
        email = (*me)["email"].get<std::string>();
    } else if (previous && previous->user_id == keys->claims.sub) {
        // Sans réponse de « users:me », l'adresse déjà connue du même compte reste.
        email = previous->email;
    }

    AuthState row{.user_id = keys->claims.sub,
                  .email = email,
                  .access_token = tokens.token,
                  .refresh_token = tokens.refresh_token,
                  .jwt_exp_ms = keys->claims.exp * 1000,
                  .role = keys->claims.role,
                  .jwks_json = keys->jwks_json,
                  .jwks_fetched_at_ms = keys->fetched_at_ms};
    auto written = co_await write_row(store, row);
    // Later calls take their tokens from the stored row, so a session that could not be written is
    // reported as a failure.
    if (!written) co_return account_fail(CODE_SERVER, written.error());
    auto noted = co_await note_online(store);
    (void)noted;  // une heure non notée n'est qu'un affichage en retard
    co_return stored_session_status(*store.db, row, now_ms());
}

// The caller must hold refresh_lock from before the row is read. The exchange uses up the renewal
// token, so two concurrent runs would send the same one.
runtime::Task<AccountResult<AccountStatus>> refresh_session(AccountStore store) {
    auto read = co_await read_row(store);
    auto row = row_read_for(read);
    if (!row) co_return row.failure();
    json args = {{"refreshToken", row->refresh_token}};
    std::string kind = "action";
    std::string path = "auth:signIn";
    // No access token is passed, so the request has no Authorization header; the renewal token in
    // args is the proof.
    auto answer = co_await call_backend(std::move(kind), std::move(path), std::move(args));
    if (!answer) co_return answer.failure();
    auto tokens = extract_tokens(*answer);
    if (!tokens) co_return tokens.failure();
    const Tokens fresh_tokens = std::move(tokens).value();
    auto established = co_await establish_session(store, fresh_tokens);
    co_return established;
}

runtime::Task<AccountResult<AccountStatus>> refresh_session_locked(AccountStore store) {
    // The permit lives in the coroutine frame until the renewal has finished. call_backend_authed
    // already holds the lock at that stage, so it calls refresh_session directly.
    auto permit = co_await refresh_lock().acquire();
    auto refreshed = co_await refresh_session(store);
    co_return refreshed;
}

runtime::Task<AccountResult<json>> call_backend_authed(AccountStore store, std::string kind, std::string path, json args) {
    auto read = co_await read_row(store);
    auto row = row_read_for(read);
    if (!row) co_return row.failure();
    std::optional<std::string> first_token = row->access_token;
    // kind, path and args are copied here because the second attempt may need them.
    auto first = co_await call_backend(kind, path, args, std::move(first_token));
    // Other errors, including offline, are returned unchanged, since new tokens would not cure
    // them.
    if (first || !session_expired(first.error())) co_return first;

    {
        // The permit is limited to this block, so the lock is released before the second call and
        // does not hold up other renewals.
        auto permit = co_await refresh_lock().acquire();
        // Un autre appel a pu renouveler la session pendant l'attente du verrou : ses jetons
        // servent, sans second renouvellement (le jeton de renouvellement lu plus haut est usé).
        auto reread = co_await read_row(store);
        auto current = row_read_for(reread);
        if (!current) co_return current.failure();
        // An unchanged token means nobody renewed while this call waited. If the first attempt
        // used A and the row now holds B, the renewal is skipped and B is used.
        if (current->access_token == row->access_token) {
            auto refreshed = co_await refresh_session(store);
            if (!refreshed) co_return refreshed.failure();
            if (!refreshed->signed_in) co_return account_fail(CODE_SIGNED_OUT, SIGNED_OUT_MESSAGE);
        }
    }
    // Reading again serves both paths, whichever call renewed the session, and catches a row
    // removed in the meantime.
    auto last_read = co_await read_row(store);
    auto renewed = row_read_for(last_read);
    if (!renewed) co_return renewed.failure();
    std::optional<std::string> second_token = renewed->access_token;
    auto second = co_await call_backend(std::move(kind), std::move(path), std::move(args), std::move(second_token));
    // This result is final even if it reports an expired session, which limits a call to two
    // attempts.
    co_return second;
}

// Judges a stored row without any network request, using the keys saved with it, so it also works
// offline.
AccountStatus stored_session_status(persistence::AppDb& db, const AuthState& row, std::int64_t now) {
    AccountStatus status;
    status.configured = true;
    status.email = row.email;
    status.last_online_ms = persistence::read_last_online_ms(db);
    const bool renewable = !row.refresh_token.empty();
    // Without keys the access token cannot be checked, so the session counts as signed out even if
    // a renewal token exists.
    if (!row.jwks_json) {
        status.signed_in = false;
        return status;
    }
    auto site = convex_site_url();
    // The token check takes seconds while now is in milliseconds; the division drops the
    // remainder.
    auto claims = verify_token_at(row.access_token, *row.jwks_json, site ? *site : std::string(), now / 1000);
    if (claims) {
        // The expiry is compared again in milliseconds. With exp at 1,000 and now at 1,000,000,
        // the token no longer suffices and only a renewal token keeps the session signed in.
        status.signed_in = now < claims->exp * 1000 || renewable;
        status.role = claims->role ? claims->role : row.role;
    } else if (claims.error().code == CODE_TOKEN_EXPIRED && renewable) {
        // Jeton d'accès expiré hors ligne : la session tient par son jeton de renouvellement.
        status.signed_in = true;
        // The role comes from the row because a failed check yields no claims. Refusals other than
        // expiry do not enter this branch, even with a renewal token.
        status.role = row.role;
    }
    return status;
}

// One lock serves the whole process, whatever store is used. It is never destroyed, so coroutines
// still running at exit can use it.
runtime::AsyncLock& refresh_lock() {
    static auto* lock = new runtime::AsyncLock();
    return *lock;
}

}  // namespace ventrel_lib::account
