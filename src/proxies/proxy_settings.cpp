#include "proxies/proxy_settings.hpp"

#include <cstdlib>

#include "http/service_address.hpp"

namespace ventrel_lib::proxies {

ProxySettings proxy_settings_from_environment() {
    ProxySettings settings;
    settings.otm_base_url = http::service_base_url(OTM_BASE_URL_ENV, OTM_DEFAULT_BASE_URL);
    settings.sat_base_url = http::service_base_url(SAT_BASE_URL_ENV, SAT_DEFAULT_BASE_URL);
    settings.ign_base_url = http::service_base_url(IGN_BASE_URL_ENV, IGN_DEFAULT_BASE_URL);
    settings.ban_base_url = http::service_base_url(BAN_BASE_URL_ENV, BAN_DEFAULT_BASE_URL);
    settings.glyphs_base_url = http::service_base_url(GLYPHS_BASE_URL_ENV, GLYPHS_DEFAULT_BASE_URL);
    settings.ign_key = std::string(IGN_DEFAULT_KEY);
    for (std::size_t i = 0; i < OVERPASS_MIRROR_COUNT; ++i) {
        const OverpassMirror& mirror = OVERPASS_MIRRORS[i];
        settings.overpass_mirror_urls[i] =
            http::service_base_url(mirror.base_url_env, mirror.default_base_url) + std::string(mirror.path);
    }
    if (const char* key = std::getenv(IGN_KEY_ENV); key != nullptr && *key != '\0') settings.ign_key = key;
    return settings;
}

}  // namespace ventrel_lib::proxies
