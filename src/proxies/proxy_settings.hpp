#pragma once

// Ce que les relais et la route des glyphes reçoivent au départ : adresses des services, clé IGN,
// client, course Overpass.

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "app_context/service_addresses.hpp"
#include "http/http_client.hpp"
#include "proxies/proxy_constants.hpp"

namespace ventrel_lib::proxies {

struct OverpassTiming {
    std::chrono::milliseconds stagger = OVERPASS_STAGGER_DELAY;
    std::chrono::milliseconds attempt_timeout = OVERPASS_ATTEMPT_TIMEOUT;
};

struct ProxySettings {
    std::string otm_base_url;  // « {s} » y tient la place du sous-hôte
    std::string sat_base_url;
    std::string ign_base_url;
    std::string ban_base_url;
    std::string glyphs_base_url;
    // Services du SIA (exposés SOFIA, eAIP, site des SUP AIP), sans barre finale.
    std::string sofia_base_url;
    std::string eaip_base_url;
    std::string supaip_base_url;
    std::array<std::string, OVERPASS_MIRROR_COUNT> overpass_mirror_urls;  // chemins compris
    std::string ign_key;
    OverpassTiming overpass_timing;
    // Aucun : le client général du processus, construit au premier usage.
    std::shared_ptr<const http::HttpClient> custom_client;

    const http::HttpClient& client() const { return custom_client != nullptr ? *custom_client : http::http_client(); }
};

// Les réglages des relais sur ces adresses, avec ce client.
ProxySettings proxy_settings(const app_context::ServiceAddresses& addresses,
                             std::shared_ptr<const http::HttpClient> client);

}  // namespace ventrel_lib::proxies
