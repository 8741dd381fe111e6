#pragma once

// Vérification d'un jeton d'accès (JWT RS256) contre les clés de signature du serveur, lues d'un
// JWKS : kid, audience « convex », émetteur = adresse du site, expiration à 60 s près.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_error.hpp"

namespace ventrel_lib::account {

struct Claims {
    std::string sub;
    std::int64_t exp = 0;  // secondes depuis l'époque
    std::int64_t iat = 0;  // 0 s'il manque
    std::optional<std::string> role;  // « ventrel_role »
};

AccountResult<Claims> verify_token(std::string_view token, std::string_view jwks_text, std::string_view site_url);
// La même, à l'instant donné (secondes depuis l'époque).
AccountResult<Claims> verify_token_at(std::string_view token, std::string_view jwks_text, std::string_view site_url,
                                      std::int64_t now_s);

// Le contenu lu sans vérifier la signature : seulement pour un jeton qui vient d'arriver du
// serveur par la connexion de l'appel, quand ses clés ne peuvent pas être jointes.
AccountResult<Claims> unverified_claims(std::string_view token);

}  // namespace ventrel_lib::account
