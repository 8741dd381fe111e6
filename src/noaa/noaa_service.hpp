#pragma once

// L'API de données du NOAA telle que le processus la joint : adresse de base (réglage, HTTPS
// hors de la boucle locale) et client HTTP. Une seule valeur, gérée par la poignée.

#include <memory>
#include <string>

#include "app_context/app_handle.hpp"
#include "http/http_client.hpp"

namespace ventrel_lib::noaa {

struct NoaaService {
    std::string base_url;  // finit par « /api/data », sans barre finale
    // Aucun : le client général du processus.
    std::shared_ptr<const http::HttpClient> custom_client;

    const http::HttpClient& client() const {
        return custom_client != nullptr ? *custom_client : http::http_client();
    }
};

// Celle que gère la poignée ; à défaut, une sur l'adresse de l'environnement ou l'adresse
// intégrée, enregistrée au premier usage.
std::shared_ptr<NoaaService> noaa_service(const app_context::AppHandle& app);

}  // namespace ventrel_lib::noaa
