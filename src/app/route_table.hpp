#pragma once

// La table des dix-sept routes de la boucle locale, dans l'ordre du routeur.

#include <memory>

#include "loopback/feature_routes.hpp"
#include "loopback/router.hpp"
#include "proxies/proxy_settings.hpp"

namespace ventrel_lib::loopback {

// Relais réglés par `proxies`, routes de fonctionnalités lues dans `features` à chaque requête.
Router local_router(std::shared_ptr<const proxies::ProxySettings> proxies, const FeatureRoutes& features);

// Réglages de l'environnement et places du processus : le routeur de l'application.
Router local_router();

}  // namespace ventrel_lib::loopback
