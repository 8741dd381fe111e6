/*
 * Builds a topographic tile URL from the three captured numbers and hands it to relay_tile, which
 * fetches, checks and answers.
 */
#include <string>

#include "proxies/proxy_handlers.hpp"
#include "proxies/upstream_fetch.hpp"

namespace ventrel_lib::proxies {

runtime::Task<Response> proxy_otm_tile(const RouteRequest& request, const ProxySettings& settings) {
    const std::uint32_t z = request.numbers[0];
    const std::uint32_t x = request.numbers[1];
    const std::uint32_t y = request.numbers[2];
    std::string url = settings.otm_base_url;
    if (const auto at = url.find(OTM_SUBHOST_PLACEHOLDER); at != std::string::npos) {
        // Spreads columns over the sub-hosts: x = 7 gives 7 % 3 = 1, hence "b". A base URL without
        // the placeholder is used as it stands.
        url.replace(at, OTM_SUBHOST_PLACEHOLDER.size(), 1, OTM_SUBHOSTS[x % OTM_SUBHOSTS.size()]);
    }
    url += "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
    co_return co_await relay_tile(settings.client(), std::move(url), OTM_REFERER, OTM_ORIGIN, OTM_LOG_TAG);
}

}  // namespace ventrel_lib::proxies
