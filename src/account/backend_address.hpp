#pragma once

// Les deux adresses du serveur de comptes : le déploiement (base de l'API de fonctions) et le
// site (clés de signature, relais des rapports, émetteur des jetons). L'environnement est relu à
// chaque appel ; l'adresse intégrée est un réglage de construction, vide par défaut.

#include <string>

#include "account/account_error.hpp"

namespace ventrel_lib::account {

AccountResult<std::string> convex_url();
AccountResult<std::string> convex_site_url();

// Site tiré du déploiement : « .cloud » final devient « .site », toute autre adresse reste.
std::string site_from_deployment(std::string deployment);

}  // namespace ventrel_lib::account
