#pragma once

// Course des instances Overpass : une nouvelle toutes les 3 s tant qu'aucune n'a fini, la
// suivante aussitôt après un échec ; le premier succès l'emporte et les autres sont abandonnées.

#include <array>
#include <string>

#include "http/http_client.hpp"
#include "proxies/overpass_mirror.hpp"
#include "proxies/proxy_settings.hpp"

namespace ventrel_lib::proxies {

// Le corps du premier succès, sinon le dernier échec (« Aucune instance Overpass disponible. »
// s'il n'y en a aucun).
runtime::Task<OverpassOutcome> race_overpass_mirrors(const http::HttpClient& client, std::string query,
                                                     std::array<std::string, OVERPASS_MIRROR_COUNT> mirror_urls,
                                                     OverpassTiming timing);

}  // namespace ventrel_lib::proxies
