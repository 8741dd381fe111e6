#pragma once

// Route /oaci-data/:file du serveur de la boucle locale : archives de cartes (lues par plages
// par le lecteur PMTiles de la page) et fichiers GeoJSON d'appoint, pris sous la racine DATA.

#include "app_context/data_folders.hpp"
#include "loopback/route.hpp"
#include "oaci_data/open_file_cache.hpp"

namespace ventrel_lib::oaci_data {

// GET (et HEAD, corps retiré par le serveur) d'un fichier posé directement sous la racine.
// Les fichiers ouverts sont gardés dans `cache`, qui suit la racine de `folders`.
runtime::Task<loopback::Response> serve_oaci_data_file(const loopback::RouteRequest& request,
                                                       const app_context::DataFolders& folders,
                                                       OpenFileCache& cache);

// Le gestionnaire de la route, sur ces dossiers.
loopback::Handler data_file_handler(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::oaci_data
