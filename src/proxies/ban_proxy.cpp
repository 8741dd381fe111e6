/*
 * Relays an address search: the page's query string is appended unchanged to the search path, and
 * the decoded body goes back as cross-origin JSON, while a failed call becomes the logged 502 of
 * upstream_failure.
 */
#include <string>

#include "loopback/replies.hpp"
#include "proxies/proxy_handlers.hpp"
#include "proxies/upstream_fetch.hpp"

namespace ventrel_lib::proxies {

runtime::Task<Response> proxy_address_search(const RouteRequest& request, const ProxySettings& settings) {
    std::string url = settings.ban_base_url + std::string(BAN_SEARCH_PATH) + std::string(request.raw_query);
    auto text = co_await fetch_upstream_text(settings.client(), std::move(url));
    if (!text) co_return upstream_failure(BAN_LOG_TAG, text.error());
    co_return loopback::cross_origin_reply(loopback::HttpStatus::ok, APPLICATION_JSON, std::move(text).value());
}

}  // namespace ventrel_lib::proxies
