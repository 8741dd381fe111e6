#include <string>

#include "loopback/loopback_constants.hpp"
#include "loopback/replies.hpp"
#include "proxies/overpass_race.hpp"
#include "proxies/proxy_handlers.hpp"

namespace ventrel_lib::proxies {

// Toutes les réponses de la course portent l'en-tête d'origine croisée, échecs compris.
runtime::Task<Response> proxy_overpass(const RouteRequest& request, const ProxySettings& settings) {
    using loopback::HttpStatus;
    using loopback::TEXT_PLAIN_UTF8;
    if (request.raw_query.empty()) {
        co_return loopback::cross_origin_reply(HttpStatus::bad_request, TEXT_PLAIN_UTF8,
                                               std::string(OVERPASS_EMPTY_QUERY));
    }
    auto outcome = co_await race_overpass_mirrors(settings.client(), std::string(request.raw_query),
                                                  settings.overpass_mirror_urls, settings.overpass_timing);
    if (outcome) co_return loopback::cross_origin_reply(HttpStatus::ok, APPLICATION_JSON, std::move(outcome).value());
    OverpassFailure failure = std::move(outcome).error();
    Response reply = loopback::cross_origin_reply(HttpStatus::bad_gateway, TEXT_PLAIN_UTF8, std::move(failure.message));
    // Le statut de l'instance tel quel, même s'il n'a pas de nom connu.
    reply.result(failure.status);
    co_return reply;
}

}  // namespace ventrel_lib::proxies
