#pragma once

// Lecture unique, au démarrage, des adresses des services extérieurs et du faisceau d'autorités.

#include <memory>

#include "app_context/service_addresses.hpp"
#include "http/http_client.hpp"

namespace ventrel_lib {

// Les adresses intégrées, chacune remplacée par sa variable VENTREL_…_BASE_URL si elle est
// admise (une variable refusée est dite une fois sur le flux d'erreur), la clé IGN de
// VENTREL_IGN_KEY et le faisceau de VENTREL_CA_BUNDLE s'ils sont posés.
app_context::ServiceAddresses service_addresses_from_environment();

// Le client général des relais et du téléchargement des glyphes, sur le faisceau des adresses ;
// un client impossible à créer est une faute de programmation (panique).
std::shared_ptr<const http::HttpClient> general_client(const app_context::ServiceAddresses& addresses);

}  // namespace ventrel_lib
