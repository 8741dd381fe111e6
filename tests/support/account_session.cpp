/*
 * Drives the account server through the password sign-in action and hands plain results back to
 * the tests. Sign-up takes two calls, one that makes the server send a code and one that returns
 * it; sign-in takes one. Both end in extract_tokens, and sign_up_through goes on to establish a
 * session from the tokens. The first failure met is returned unchanged.
 */
#include "support/account_session.hpp"

#include "account/backend_client.hpp"
#include "support/run_task.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_test {

using namespace ventrel_lib::account;
using nlohmann::json;

// The action and provider are the same for each flow; the "flow" field in params selects sign-up,
// verification or sign-in. The lambda owns a copy of params.
AccountResult<json> password_sign_in_call(const json& params) {
    return run_task<AccountResult<json>>([params] {
        return call_backend("action", "auth:signIn", {{"provider", "password"}, {"params", params}});
    });
}

AccountResult<Tokens> sign_up_tokens(const ventrel_account_server::AccountServer& server, const std::string& email) {
    auto started = password_sign_in_call({{"email", email}, {"password", TEST_PASSWORD}, {"flow", "signUp"}});
    if (!started) return started.failure();
    // The code is read only after the sign-up call has succeeded, since that call is what makes
    // the server issue it.
    const auto code = server.last_code_for(email);
    if (!code) return account_fail(CODE_SERVER, "aucun code envoyé à " + email);
    auto verified = password_sign_in_call({{"email", email}, {"code", *code}, {"flow", "email-verification"}});
    if (!verified) return verified.failure();
    return extract_tokens(*verified);
}

AccountResult<AccountStatus> sign_up_through(const ventrel_account_server::AccountServer& server, const AccountStore& store,
                                             const std::string& email) {
    auto tokens = sign_up_tokens(server, email);
    if (!tokens) return tokens.failure();
    const Tokens fresh = *tokens;
    return run_task<AccountResult<AccountStatus>>([store, fresh] { return establish_session(store, fresh); });
}

// Uses the same TEST_PASSWORD as sign_up_tokens, so an account created there can be opened again
// here.
AccountResult<Tokens> sign_in_tokens(const std::string& email) {
    auto answer = password_sign_in_call({{"email", email}, {"password", TEST_PASSWORD}, {"flow", "signIn"}});
    if (!answer) return answer.failure();
    return extract_tokens(*answer);
}

}  // namespace ventrel_test
