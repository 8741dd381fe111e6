#pragma once

// En-têtes qui ouvrent les réponses réussies aux lectures d'autres origines, et la réponse aux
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

// 204 sans corps et les quatre en-têtes de la requête préalable ; la requête n'est pas lue.
runtime::Task<Response> cors_preflight(const RouteRequest& request);

}  // namespace ventrel_lib::loopback
