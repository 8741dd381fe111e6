#include <algorithm>
#include <cctype>
#include <string>

#include "common/percent_decoding.hpp"
#include "proxies/proxy_handlers.hpp"
#include "proxies/upstream_fetch.hpp"

namespace ventrel_lib::proxies {

namespace {

bool is_key_member(std::string_view member) {
    const std::string_view name = member.substr(0, member.find('='));
    // Les noms de paramètres WMTS ne distinguent pas la casse.
    return std::ranges::equal(name, IGN_KEY_PARAMETER,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// La clé du réglage en premier membre ; une clé venue de la page est retirée, le reste passe
// octet pour octet.
std::string upstream_query(std::string_view raw_query, std::string_view key) {
    std::string query = std::string(IGN_KEY_PARAMETER) + "=" + percent_encoded(key);
    while (!raw_query.empty()) {
        const auto amp = raw_query.find('&');
        const std::string_view member = raw_query.substr(0, amp);
        if (!member.empty() && !is_key_member(member)) query += "&" + std::string(member);
        raw_query = amp == std::string_view::npos ? std::string_view{} : raw_query.substr(amp + 1);
    }
    return query;
}

}  // namespace

runtime::Task<Response> proxy_ign_tile(const RouteRequest& request, const ProxySettings& settings) {
    std::string url =
        settings.ign_base_url + std::string(IGN_WMTS_PATH) + upstream_query(request.raw_query, settings.ign_key);
    co_return co_await relay_tile(settings.client(), std::move(url), IGN_REFERER, IGN_ORIGIN, IGN_LOG_TAG);
}

}  // namespace ventrel_lib::proxies
