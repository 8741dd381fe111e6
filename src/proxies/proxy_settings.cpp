/*
 * Copies the service addresses into the settings the relays read, joining each Overpass base URL
 * to its built-in path. The race timing keeps its defaults.
 */
#include "proxies/proxy_settings.hpp"

namespace ventrel_lib::proxies {

ProxySettings proxy_settings(const app_context::ServiceAddresses& addresses,
                             std::shared_ptr<const http::HttpClient> client) {
    ProxySettings settings;
    settings.otm_base_url = addresses.otm_base_url;
    settings.sat_base_url = addresses.sat_base_url;
    settings.ign_base_url = addresses.ign_base_url;
    settings.ban_base_url = addresses.ban_base_url;
    settings.glyphs_base_url = addresses.glyphs_base_url;
    settings.ign_key = addresses.ign_key;
    settings.sofia_base_url = addresses.sofia_base_url;
    settings.eaip_base_url = addresses.eaip_base_url;
    settings.supaip_base_url = addresses.supaip_base_url;
    // Bounded by both sizes: surplus addresses are ignored, and a shorter list leaves the
    // remaining URLs empty.
    for (std::size_t i = 0; i < OVERPASS_MIRROR_COUNT && i < addresses.overpass_base_urls.size(); ++i) {
        settings.overpass_mirror_urls[i] = addresses.overpass_base_urls[i] + std::string(OVERPASS_MIRRORS[i].path);
    }
    // May be null, in which case client() falls back to the process-wide one.
    settings.custom_client = std::move(client);
    return settings;
}

}  // namespace ventrel_lib::proxies
