#pragma once

// Gestionnaires GET (et HEAD) des cinq routes relais de la boucle locale.

#include "loopback/route.hpp"
#include "proxies/proxy_settings.hpp"

namespace ventrel_lib::proxies {

using loopback::Response;
using loopback::RouteRequest;

// /otm/:z/:x/:y : carte topographique, sous-hôte choisi par la colonne.
runtime::Task<Response> proxy_otm_tile(const RouteRequest& request, const ProxySettings& settings);
// /sat/:z/:y/:x : imagerie mondiale, captures transmises dans le même ordre.
runtime::Task<Response> proxy_sat_tile(const RouteRequest& request, const ProxySettings& settings);
// /ign?… : tuile WMTS de la carte OACI, la clé d'accès ajoutée par le back-end.
runtime::Task<Response> proxy_ign_tile(const RouteRequest& request, const ProxySettings& settings);
// /ban?… : recherche d'adresses, réponse rendue en UTF-8.
runtime::Task<Response> proxy_address_search(const RouteRequest& request, const ProxySettings& settings);
// /overpass?data=… : course entre les quatre instances.
runtime::Task<Response> proxy_overpass(const RouteRequest& request, const ProxySettings& settings);

}  // namespace ventrel_lib::proxies
