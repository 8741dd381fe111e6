#pragma once

// Ce que partagent les relais de tuiles et d'adresses : l'appel au service, le texte d'échec,
// la réponse 502 journalisée.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "loopback/http_message.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::proxies {

struct UpstreamTile {
    std::string body;
    std::string_view content_type;  // celui de l'image reçue
};

// GET par le client général avec Referer et Origin. Échecs : le texte du transport, « HTTP 404
// Not Found » hors 2xx (corps non lu), ou une réponse 2xx qui n'est pas une image.
runtime::Task<Result<UpstreamTile>> fetch_upstream_tile(const http::HttpClient& client, std::string url,
                                                        std::string_view referer, std::string_view origin);

// GET sans en-tête propre ; le corps 2xx lu comme texte, rendu en UTF-8.
runtime::Task<Result<std::string>> fetch_upstream_text(const http::HttpClient& client, std::string url);

// La tuile relayée en 200 sous le type de l'image reçue, ou l'échec journalisé sous l'étiquette.
runtime::Task<loopback::Response> relay_tile(const http::HttpClient& client, std::string url, std::string_view referer,
                                             std::string_view origin, std::string_view log_tag);

// Une ligne « [tag] texte » sur le flux d'erreur et un 502 qui porte le texte, sans en-tête
// d'origine croisée : une page d'une autre origine n'y voit qu'une requête échouée.
loopback::Response upstream_failure(std::string_view log_tag, const std::string& failure_text);

}  // namespace ventrel_lib::proxies
