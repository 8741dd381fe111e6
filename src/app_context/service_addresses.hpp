#pragma once

// Adresses des services extérieurs, clé IGN et faisceau d'autorités : lus une seule fois de
// l'environnement au démarrage, puis remis aux relais et au téléchargement des glyphes.

#include <optional>
#include <string>
#include <vector>

namespace ventrel_lib::app_context {

struct ServiceAddresses {
    std::string otm_base_url;  // « {s} » y tient la place du sous-hôte
    std::string sat_base_url;
    std::string ign_base_url;
    std::string ban_base_url;
    std::string glyphs_base_url;
    std::string oaci_base_url;  // distribution des cartes, chemin « /oaci/v1 » compris
    std::string openaip_base_url;  // seau des exports openAIP, chemin compris
    std::string aero_base_url;     // distribution des données aéronautiques
    std::vector<std::string> overpass_base_urls;  // dans l'ordre de la course, sans chemin
    std::string sofia_base_url;   // service d'exposé SOFIA du SIA, sans barre finale
    std::string eaip_base_url;    // hôte de l'eAIP (cartes VAC)
    std::string supaip_base_url;  // site du SIA : liste et documents des SUP AIP
    std::string noaa_base_url;    // API de données du NOAA AWC, chemin « /api/data » compris
    std::string weather_base_url;  // distribution météo, chemin « /weather/v1 » compris
    std::string ign_key;
    std::optional<std::string> ca_bundle;  // remplace le faisceau du système
};

}  // namespace ventrel_lib::app_context
