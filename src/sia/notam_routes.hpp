#pragma once

// /sia/notam-aero et /sia/notam-route : exposés NOTAM de SOFIA remis à la page tels quels.

#include "loopback/route.hpp"
#include "sia/sia_settings.hpp"

namespace ventrel_lib::sia {

// ?icaos=…&duration=…&traffic=…&valid_from=… : exposé d'un ou plusieurs aérodromes.
runtime::Task<loopback::Response> notam_aero(const loopback::RouteRequest& request, const SiaSettings& settings);
// ?route=…&alternates=…&fl_lower=…&fl_upper=…&width=…&radius_ad=… : exposé de route étroite.
runtime::Task<loopback::Response> notam_route(const loopback::RouteRequest& request, const SiaSettings& settings);

}  // namespace ventrel_lib::sia
