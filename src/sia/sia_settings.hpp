#pragma once

// Ce que reçoivent les routes du SIA : les adresses des trois services, le client général et le
// cache de la base de l'eAIP (un seul par processus, construit avec la table des routes).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.hpp"
#include "sia/vac_base_cache.hpp"

namespace ventrel_lib::sia {

struct SiaSettings {
    std::string sofia_base_url;   // sans barre finale
    std::string eaip_base_url;
    std::string supaip_base_url;
    // Aucun : le client général du processus.
    std::shared_ptr<const http::HttpClient> custom_client;
    std::shared_ptr<VacBaseCache> vac_base_cache = std::make_shared<VacBaseCache>();

    const http::HttpClient& client() const { return custom_client != nullptr ? *custom_client : http::http_client(); }

    // Hôtes des trois adresses configurées : seuls liens du dehors que l'on accepte de suivre.
    std::vector<std::string> hosts() const;
};

}  // namespace ventrel_lib::sia
