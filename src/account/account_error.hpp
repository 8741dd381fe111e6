#pragma once

// Échec d'une opération du compte, de la synchronisation ou du relais : un code court (camelCase,
// lu par la page) et un message en français pour le journal et la ligne de détail.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_lib::account {

struct AccountError {
    std::string code;
    std::string message;

    static AccountError make(std::string code, std::string message) { return {std::move(code), std::move(message)}; }

    bool operator==(const AccountError&) const = default;
};

// {"code", "message"}, dans cet ordre.
nlohmann::ordered_json account_error_json(const AccountError& error);

template <class T>
using AccountResult = Result<T, AccountError>;

inline Failure<AccountError> account_fail(std::string code, std::string message) {
    return fail_with(AccountError{std::move(code), std::move(message)});
}

// Codes produits par le programme lui-même ; ceux du serveur passent tels quels.
inline constexpr const char* CODE_OFFLINE = "offline";
inline constexpr const char* CODE_SERVER = "server";
inline constexpr const char* CODE_NOT_CONFIGURED = "notConfigured";
inline constexpr const char* CODE_SIGNED_OUT = "signedOut";
inline constexpr const char* CODE_INVALID_CREDENTIALS = "invalidCredentials";
inline constexpr const char* CODE_INVALID_CODE = "invalidCode";
inline constexpr const char* CODE_RATE_LIMITED = "rateLimited";
inline constexpr const char* CODE_EMAIL_TAKEN = "emailTaken";
inline constexpr const char* CODE_NO_TOKENS = "noTokens";
inline constexpr const char* CODE_INVALID_TOKEN = "invalidToken";
inline constexpr const char* CODE_TOKEN_EXPIRED = "tokenExpired";
inline constexpr const char* CODE_UNAUTHENTICATED = "unauthenticated";

inline constexpr const char* SIGNED_OUT_MESSAGE = "Aucun compte connecté sur cette installation";

}  // namespace ventrel_lib::account
