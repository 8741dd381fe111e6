/*
 * Gathers the addresses of the outside services into one record, then builds an HTTP client from
 * the certificate bundle in that record. Base URLs are mostly chosen by a shared helper from a
 * variable name and a built-in default, while the key and the bundle are read straight from the
 * environment. The record must therefore be filled before the client is built.
 */
#include "app/service_addresses.hpp"

#include <cstdlib>

#include "common/panic.hpp"
#include "geojson_data/aero_manifest.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/http_constants.hpp"
#include "http/service_address.hpp"
#include "noaa/noaa_constants.hpp"
#include "weather_cache/weather_constants.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "proxies/proxy_constants.hpp"
#include "sia/sia_constants.hpp"

namespace ventrel_lib {

namespace {

// A variable set to nothing counts as unset, so both give nullopt and the caller's fallback
// applies. The text is copied at once because a later change to the environment may invalidate the
// pointer from getenv.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

app_context::ServiceAddresses service_addresses_from_environment() {
    using namespace proxies;
    app_context::ServiceAddresses addresses;
    addresses.otm_base_url = http::service_base_url(OTM_BASE_URL_ENV, OTM_DEFAULT_BASE_URL);
    addresses.sat_base_url = http::service_base_url(SAT_BASE_URL_ENV, SAT_DEFAULT_BASE_URL);
    addresses.ign_base_url = http::service_base_url(IGN_BASE_URL_ENV, IGN_DEFAULT_BASE_URL);
    addresses.ban_base_url = http::service_base_url(BAN_BASE_URL_ENV, BAN_DEFAULT_BASE_URL);
    addresses.glyphs_base_url = http::service_base_url(GLYPHS_BASE_URL_ENV, GLYPHS_DEFAULT_BASE_URL);
    addresses.oaci_base_url =
        http::service_base_url(oaci_data::OACI_BASE_URL_ENV, oaci_data::OACI_DEFAULT_BASE_URL);
    addresses.openaip_base_url = http::service_base_url(geojson_data::OPENAIP_BASE_URL_ENV,
                                                        geojson_data::OPENAIP_DEFAULT_BASE_URL);
    addresses.aero_base_url = geojson_data::aero_base_url();
    // Each mirror has its own variable, so one can be replaced without touching the others, and
    // the list keeps the order of OVERPASS_MIRRORS.
    for (const OverpassMirror& mirror : OVERPASS_MIRRORS) {
        addresses.overpass_base_urls.push_back(http::service_base_url(mirror.base_url_env, mirror.default_base_url));
    }
    addresses.sofia_base_url = http::service_base_url(sia::SOFIA_BASE_URL_ENV, sia::SOFIA_DEFAULT_BASE_URL);
    addresses.eaip_base_url = http::service_base_url(sia::EAIP_BASE_URL_ENV, sia::EAIP_DEFAULT_BASE_URL);
    addresses.supaip_base_url = http::service_base_url(sia::SUPAIP_BASE_URL_ENV, sia::SUPAIP_DEFAULT_BASE_URL);
    addresses.noaa_base_url = http::service_base_url(noaa::NOAA_BASE_URL_ENV, noaa::NOAA_DEFAULT_BASE_URL);
    addresses.weather_base_url =
        http::service_base_url(weather_cache::WEATHER_BASE_URL_ENV, weather_cache::WEATHER_DEFAULT_BASE_URL);
    // The key and the bundle skip service_base_url, so their text is taken as it stands. The key
    // falls back to a built-in value, whereas the bundle stays nullopt when unset.
    addresses.ign_key = variable(IGN_KEY_ENV).value_or(std::string(IGN_DEFAULT_KEY));
    addresses.ca_bundle = variable(http::CA_BUNDLE_ENV);
    return addresses;
}

std::shared_ptr<const http::HttpClient> general_client(const app_context::ServiceAddresses& addresses) {
    http::HttpClientSettings settings;
    // The bundle is the one setting changed here; the others keep their defaults.
    settings.ca_bundle = addresses.ca_bundle;
    auto built = http::HttpClient::build(std::move(settings));
    // value() is taken only after this test, so callers have no error to handle.
    if (!built) panic("impossible de créer le client HTTP");
    return http::keep_until_exit(std::move(built).value());
}

}  // namespace ventrel_lib
