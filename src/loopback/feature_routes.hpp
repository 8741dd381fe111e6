#pragma once

// Gestionnaires des routes des autres fonctionnalités (cartes, relief, météo, documents SIA,
// impression) : la table des routes les réserve dès le départ, chaque fonctionnalité pose les
// siens quand elle est prête ; une place vide répond 503 « fonctionnalité non disponible ».

#include <array>
#include <cstddef>

#include "common/result.hpp"
#include "common/set_once.hpp"
#include "loopback/route.hpp"

namespace ventrel_lib::loopback {

enum class FeatureRoute : std::size_t {
    OaciData,        // GET /oaci-data/:file (OPTIONS : requête préalable commune)
    OaciFonts,       // GET /oaci-fonts/:font/:range
    DemTerrarium,    // GET /dem/terrarium/:z/:x/:y
    DemHypsometric,  // GET /dem/hypsometric/:z/:x/:y
    WeatherCache,    // GET /weather-cache/*key (OPTIONS : requête préalable commune)
    PdfStaging,      // POST et OPTIONS /pdf-staging, corps jusqu'à 256 Mio
    SiaVacLink,      // GET /sia/vac-link
    SiaVac,          // GET /sia/vac/:icao
    SiaNotamAero,    // GET /sia/notam-aero
    SiaNotamRoute,   // GET /sia/notam-route
    SiaSupaip,       // GET /sia/supaip/:year/:seq
    SiaSupaipPdf,    // GET /sia/supaip-pdf/:year/:seq (captures numériques)
    Count,
};

class FeatureRoutes {
public:
    // Une seule pose par route et méthode ; une méthode que la table ne confie pas à la
    // fonctionnalité est refusée.
    Status add(FeatureRoute route, Method method, Handler handler);

    // nullptr tant que rien n'est posé.
    const Handler* find(FeatureRoute route, Method method) const;

    // Ce que la table des routes met à la place : le gestionnaire posé, ou 503.
    Handler slot(FeatureRoute route, Method method) const;

private:
    static constexpr std::size_t METHOD_SLOTS = 3;  // GET, POST, OPTIONS
    std::array<std::array<SetOnce<Handler>, METHOD_SLOTS>, static_cast<std::size_t>(FeatureRoute::Count)> slots_;
};

// Les places du processus, lues par la table des routes du serveur de l'application.
FeatureRoutes& feature_routes();

// feature_routes().add(…) : l'appel d'une fonctionnalité à sa mise en place.
Status register_route_handler(FeatureRoute route, Method method, Handler handler);

}  // namespace ventrel_lib::loopback
