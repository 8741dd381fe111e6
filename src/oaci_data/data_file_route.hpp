#pragma once

// Route /oaci-data/:file du serveur de la boucle locale : archives de cartes (lues par plages
// par le lecteur PMTiles de la page) et fichiers GeoJSON d'appoint, pris sous la racine DATA.

#include "common/result.hpp"
#include "loopback/route.hpp"

namespace ventrel_lib::oaci_data {

// GET (et HEAD, corps retiré par le serveur) d'un fichier posé directement sous la racine.
runtime::Task<loopback::Response> serve_oaci_data_file(const loopback::RouteRequest& request);

// Pose le gestionnaire dans la place de la route ; avant que le serveur n'écoute.
Status register_oaci_data_route();

}  // namespace ventrel_lib::oaci_data
