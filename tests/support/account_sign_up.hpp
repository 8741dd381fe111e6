#pragma once

// Inscription sur le vrai serveur de comptes des essais : code lu dans son fichier, puis session
// établie dans le magasin donné.

#include <string>

#include "account/session.hpp"
#include "account_server.hpp"

namespace ventrel_test {

inline constexpr const char* TEST_PASSWORD = "mot-de-passe-solide";

ventrel_lib::account::AccountResult<ventrel_lib::account::AccountStatus> sign_up_through(
    ventrel_account_server::AccountServer& server, const ventrel_lib::account::AccountStore& store,
    const std::string& email);

}  // namespace ventrel_test
