#pragma once

// Réponses du serveur de la boucle locale, construites en un seul endroit.

#include <string>
#include <string_view>

#include "loopback/http_message.hpp"

namespace ventrel_lib::loopback {

// Avec les en-têtes de cors_headers : ce que lit une page d'une autre origine.
Response cross_origin_reply(HttpStatus status, std::string_view content_type, std::string body);

// Message court en « text/plain; charset=utf-8 », sans en-tête d'origine croisée.
Response plain_text_reply(HttpStatus status, std::string_view message);

Response empty_reply(HttpStatus status);

}  // namespace ventrel_lib::loopback
