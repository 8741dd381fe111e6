#pragma once

// Comptes des essais sur le vrai serveur de comptes du projet : inscription (code lu dans le
// fichier du serveur) ou connexion par mot de passe, jusqu'aux jetons de la session.

#include <string>

#include <nlohmann/json.hpp>

#include "account/account_error.hpp"
#include "account/session.hpp"
#include "account_server.hpp"

namespace ventrel_test {

inline constexpr const char* TEST_PASSWORD = "mot-de-passe-solide";

ventrel_lib::account::AccountResult<nlohmann::json> password_sign_in_call(const nlohmann::json& params);
// Inscription puis vérification de l'adresse par le code envoyé.
ventrel_lib::account::AccountResult<ventrel_lib::account::Tokens> sign_up_tokens(
    const ventrel_account_server::AccountServer& server, const std::string& email);
// Inscription vérifiée, puis session établie dans le magasin donné.
ventrel_lib::account::AccountResult<ventrel_lib::account::AccountStatus> sign_up_through(
    const ventrel_account_server::AccountServer& server, const ventrel_lib::account::AccountStore& store,
    const std::string& email);
// Connexion d'un compte déjà vérifié.
ventrel_lib::account::AccountResult<ventrel_lib::account::Tokens> sign_in_tokens(const std::string& email);

}  // namespace ventrel_test
