#pragma once

// Route /oaci-fonts/:font/:range du serveur de la boucle locale : les plages de glyphes des
// cartes, lues sous la racine des données ; une plage absente est prise une fois au serveur de
// glyphes et gardée.

#include <memory>

#include "common/result.hpp"
#include "loopback/route.hpp"
#include "proxies/proxy_settings.hpp"

namespace ventrel_lib::oaci_data {

// GET (et HEAD) : 200 avec la plage, mise en cache un an par la page ; sinon 400, 403 ou 404
// en texte court.
runtime::Task<loopback::Response> serve_oaci_font(const loopback::RouteRequest& request,
                                                  const proxies::ProxySettings& settings);

loopback::Handler oaci_font_handler(std::shared_ptr<const proxies::ProxySettings> settings);

// Pose la route dans les places du processus, réglée par l'environnement ; déjà posée, elle reste.
Status register_font_route();

}  // namespace ventrel_lib::oaci_data
