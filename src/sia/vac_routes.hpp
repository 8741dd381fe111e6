#pragma once

// Cartes VAC : la base du cycle courant de l'eAIP, demandée à SOFIA et gardée six heures, puis
// /sia/vac-link (base et modèle d'adresse) et /sia/vac/:icao (le PDF d'un aérodrome).

#include <string>

#include "common/result.hpp"
#include "loopback/route.hpp"
#include "sia/sia_settings.hpp"

namespace ventrel_lib::sia {

struct VacBase {
    std::string url;
    bool from_cache = false;
};

// La base gardée si elle a moins de six heures, sinon celle que SOFIA indique (alors gardée) ;
// `refresh` passe outre l'entrée gardée.
runtime::Task<Result<VacBase>> fetch_vac_base(const SiaSettings& settings, bool refresh = false);

runtime::Task<loopback::Response> vac_link(const loopback::RouteRequest& request, const SiaSettings& settings);
runtime::Task<loopback::Response> vac_chart(const loopback::RouteRequest& request, const SiaSettings& settings);

}  // namespace ventrel_lib::sia
