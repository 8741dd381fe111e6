#pragma once

// Réponses JSON communes aux routes du SIA (exposés NOTAM, cartes VAC, SUP AIP).

#include <string>
#include <string_view>

#include "loopback/http_message.hpp"

namespace ventrel_lib::sia {

inline constexpr std::string_view JSON_UTF8 = "application/json; charset=utf-8";

// En-têtes de toute réponse JSON de ces routes : Access-Control-Allow-Origin « * » et le type
// « application/json; charset=utf-8 ».
void cors_json(loopback::Response& response);

// Réponse d'erreur : le statut, les en-têtes de cors_json et le corps {"error": message}.
loopback::Response error_response(loopback::HttpStatus status, std::string_view message);

}  // namespace ventrel_lib::sia
