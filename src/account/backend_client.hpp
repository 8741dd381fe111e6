#pragma once

// Appels de l'API de fonctions du serveur de comptes (requêtes, mutations, actions) et clés de
// signature du site, par un client HTTP réservé au serveur de comptes. Tout échec devient un
// AccountError.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/account_error.hpp"
#include "http/http_client.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::account {

// Client de tout le trafic du serveur de comptes (appels, clés, relais) : 20 s pour une requête
// entière, construit au premier usage, jamais détruit.
const http::HttpClient& backend_http_client();

// `kind` : "query", "mutation" ou "action". Le jeton d'accès ne va que dans l'en-tête
// Authorization, jamais dans un message.
runtime::Task<AccountResult<nlohmann::json>> call_backend(std::string kind, std::string path, nlohmann::json args,
                                                          std::optional<std::string> access_token = std::nullopt);

// L'AccountError d'une réponse de l'API qui n'est pas un succès.
AccountError convex_error(std::string_view path, const nlohmann::json& reply);

// Le texte du JWKS du site ; sa lecture est celle de l'appelant.
runtime::Task<AccountResult<std::string>> fetch_jwks();

}  // namespace ventrel_lib::account
