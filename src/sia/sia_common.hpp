#pragma once

// Réponses JSON communes aux routes du SIA (exposés NOTAM, cartes VAC, SUP AIP).

#include <string>
#include <string_view>
#include <vector>

#include "http/http_exchange.hpp"
#include "loopback/http_message.hpp"

namespace ventrel_lib::sia {

inline constexpr std::string_view JSON_UTF8 = "application/json; charset=utf-8";

// En-têtes de toute réponse JSON de ces routes : Access-Control-Allow-Origin « * » et le type
// « application/json; charset=utf-8 ».
void cors_json(loopback::Response& response);

// Entités d'un texte de page du SIA remplacées dans cet ordre, chacune partout avant la suivante :
// &quot;, &apos; &#39; &#039;, &lt;, &gt;, puis &amp; en dernier (« &amp;lt; » reste le texte « &lt; »).
std::string unescape_entities(std::string_view text);

// Réponse d'erreur : le statut, les en-têtes de cors_json et le corps {"error": message}.
loopback::Response error_response(loopback::HttpStatus status, std::string_view message);

// Hôtes, en minuscules, de ces adresses des services du SIA.
std::vector<std::string> sia_hosts(const std::vector<std::string>& base_urls);

// Adresse en HTTPS vers l'un de ces hôtes : seules adresses du dehors que l'on suit (liens des
// pages, redirections).
bool is_sia_address(std::string_view url, const std::vector<std::string>& hosts);

// La requête ne suit une redirection que vers une adresse du SIA ; un refus l'arrête avec
// « redirection refusée vers un hôte hors du SIA : {hôte} ».
void follow_only_sia(http::HttpRequest& request, std::vector<std::string> hosts);

}  // namespace ventrel_lib::sia
