#pragma once

// La table des dix-sept routes de la boucle locale, dans l'ordre du routeur : chaque route avec
// son gestionnaire, ou la réponse 503 « fonctionnalité non disponible ».

#include <memory>
#include <vector>

#include "app_context/data_folders.hpp"
#include "loopback/router.hpp"
#include "pdf_staging/staging_store.hpp"
#include "proxies/proxy_settings.hpp"
#include "weather_cache/weather_service.hpp"

#include "runtime/asio.hpp"

namespace ventrel_lib {

// Relais réglés par `proxies`, routes des cartes sur `folders`, PDF mis en attente dans
// `staging` (celui du processus, que lit aussi « save_pdf »).
std::vector<loopback::Route> local_routes(std::shared_ptr<const proxies::ProxySettings> proxies,
                                          const app_context::DataFolders& folders,
                                          std::shared_ptr<pdf_staging::PdfStagingStore> staging,
                                          std::shared_ptr<const weather_cache::WeatherService> weather = nullptr);

loopback::Router local_router(std::shared_ptr<const proxies::ProxySettings> proxies,
                              const app_context::DataFolders& folders,
                              std::shared_ptr<pdf_staging::PdfStagingStore> staging,
                                          std::shared_ptr<const weather_cache::WeatherService> weather = nullptr);

// La tâche du serveur de l'application sur ce routeur : lancée au démarrage, jamais attendue.
runtime::Task<void> serve_tile_proxy(std::shared_ptr<const loopback::Router> router);

}  // namespace ventrel_lib
