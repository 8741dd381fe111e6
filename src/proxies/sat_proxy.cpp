#include <string>

#include "proxies/proxy_handlers.hpp"
#include "proxies/upstream_fetch.hpp"

namespace ventrel_lib::proxies {

runtime::Task<Response> proxy_sat_tile(const RouteRequest& request, const ProxySettings& settings) {
    // Le motif /sat/:z/:y/:x est déjà dans l'ordre du serveur d'imagerie : rien n'est permuté.
    std::string url = settings.sat_base_url + std::string(SAT_TILE_PATH);
    for (const std::uint32_t n : request.numbers) url += "/" + std::to_string(n);
    co_return co_await relay_tile(settings.client(), std::move(url), SAT_REFERER, SAT_ORIGIN, SAT_LOG_TAG);
}

}  // namespace ventrel_lib::proxies
