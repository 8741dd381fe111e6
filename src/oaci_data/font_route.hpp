#pragma once

// Route /oaci-fonts/:font/:range du serveur de la boucle locale : les plages de glyphes des
// cartes, lues sous la racine des données ; une plage absente est prise une fois au serveur de
// glyphes et gardée.

#include <memory>

#include "app_context/data_folders.hpp"
#include "loopback/route.hpp"
#include "proxies/proxy_settings.hpp"

namespace ventrel_lib::oaci_data {

// GET (et HEAD) : 200 avec la plage, mise en cache un an par la page ; sinon 400, 403 ou 404
// en texte court.
runtime::Task<loopback::Response> serve_oaci_font(const loopback::RouteRequest& request,
                                                  const app_context::DataFolders& folders,
                                                  const proxies::ProxySettings& settings);

// Le gestionnaire de la route : plages sous le dossier des polices de `folders`, plage absente
// prise au serveur de glyphes de `settings`, par son client.
loopback::Handler font_handler(const app_context::DataFolders& folders,
                               std::shared_ptr<const proxies::ProxySettings> settings);

}  // namespace ventrel_lib::oaci_data
