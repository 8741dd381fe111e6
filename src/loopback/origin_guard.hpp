#pragma once

// Garde d'origine : seule la page de l'application (ou un serveur de développement local)
// parle au serveur de la boucle locale, que tout programme et toute page ouverte de la machine
// peuvent atteindre.

#include <optional>
#include <string_view>

#include "loopback/http_message.hpp"

namespace ventrel_lib::loopback {

// Tabulation et octets visibles 32 à 126 seulement.
bool is_readable_header_value(std::string_view value);

// « ::1 », « 127.0.0.1 » ou « localhost », le port éventuel n'étant pas examiné.
bool is_loopback_host(std::string_view host);

// Les deux origines de boucle locale (port décimal facultatif) et les trois de la page embarquée.
bool is_trusted_origin(std::string_view origin);

// Le refus 403 de la garde, ou rien quand la requête peut aller à la table des routes. Le refus
// porte les en-têtes d'origine croisée quand l'Origin passe (seul l'hôte est refusé).
std::optional<Response> origin_guard(const RequestHeader& header);

}  // namespace ventrel_lib::loopback
