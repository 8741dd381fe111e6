#pragma once

// En-têtes qui ouvrent les réponses aux lectures d'autres origines, et la réponse aux
// requêtes préalables des deux routes lues par plages d'octets.

#include <array>
#include <string_view>
#include <utility>

#include "loopback/http_message.hpp"
#include "loopback/route.hpp"

namespace ventrel_lib::loopback {

using CorsHeaders = std::array<std::pair<bhttp::field, std::string_view>, 2>;

// Access-Control-Allow-Origin « * » et le type de contenu, texte fixe de la route appelante.
CorsHeaders cors_headers(std::string_view content_type);

// Access-Control-Allow-Origin « * » s'il manque : une erreur se lit comme une réussite, la page
// voit son statut et son texte au lieu d'un échec réseau opaque.
void open_to_other_origins(Response& response);

// 204 sans corps et les quatre en-têtes de la requête préalable ; la requête n'est pas lue.
runtime::Task<Response> cors_preflight(const RouteRequest& request);

}  // namespace ventrel_lib::loopback
