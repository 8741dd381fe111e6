#pragma once

// La table des dix-sept routes de la boucle locale, dans l'ordre du routeur.

#include <memory>

#include "loopback/feature_routes.hpp"
#include "loopback/router.hpp"
#include "proxies/proxy_settings.hpp"

#include "runtime/asio.hpp"

namespace ventrel_lib {

// Relais réglés par `proxies`, routes de fonctionnalités lues dans `features` à chaque requête.
loopback::Router local_router(std::shared_ptr<const proxies::ProxySettings> proxies,
                              const loopback::FeatureRoutes& features);

// Réglages de l'environnement et places du processus : le routeur de l'application.
loopback::Router local_router();

// La tâche du serveur de l'application, avec le routeur de la table : lancée la première au
// démarrage, jamais attendue.
runtime::Task<void> serve_tile_proxy();

}  // namespace ventrel_lib
