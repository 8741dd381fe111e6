#include "app/route_table.hpp"

#include "loopback/cross_origin.hpp"
#include "loopback/server.hpp"
#include "loopback/loopback_constants.hpp"
#include "proxies/proxy_handlers.hpp"

namespace ventrel_lib {

using namespace loopback;

namespace {

using ProxyHandler = runtime::Task<Response> (*)(const RouteRequest&, const proxies::ProxySettings&);

Handler relay(const std::shared_ptr<const proxies::ProxySettings>& settings, ProxyHandler handler) {
    return [settings, handler](const RouteRequest& request) { return handler(request, *settings); };
}

}  // namespace

Router local_router(std::shared_ptr<const proxies::ProxySettings> proxies, const FeatureRoutes& features) {
    using enum FeatureRoute;
    const auto feature = [&features](FeatureRoute route, Method method) {
        return MethodHandler{method, features.slot(route, method)};
    };
    constexpr auto U32 = Captures::Unsigned32;
    const MethodHandler preflight{Method::options, cors_preflight};

    std::vector<Route> routes;
    routes.push_back({"/ban", {{Method::get, relay(proxies, proxies::proxy_address_search)}}});
    routes.push_back({"/ign", {{Method::get, relay(proxies, proxies::proxy_ign_tile)}}});
    routes.push_back({"/sat/:z/:y/:x", {{Method::get, relay(proxies, proxies::proxy_sat_tile)}}, U32});
    routes.push_back({"/otm/:z/:x/:y", {{Method::get, relay(proxies, proxies::proxy_otm_tile)}}, U32});
    routes.push_back({"/oaci-data/:file", {feature(OaciData, Method::get), preflight}});
    routes.push_back({"/oaci-fonts/:font/:range", {feature(OaciFonts, Method::get)}});
    routes.push_back({"/dem/terrarium/:z/:x/:y", {feature(DemTerrarium, Method::get)}});
    routes.push_back({"/dem/hypsometric/:z/:x/:y", {feature(DemHypsometric, Method::get)}});
    routes.push_back({"/weather-cache/*key", {feature(WeatherCache, Method::get), preflight}});
    routes.push_back({"/overpass", {{Method::get, relay(proxies, proxies::proxy_overpass)}}});
    routes.push_back({"/pdf-staging",
                      {feature(PdfStaging, Method::post), feature(PdfStaging, Method::options)},
                      Captures::Text,
                      PDF_STAGING_BODY_LIMIT_BYTES});
    routes.push_back({"/sia/vac-link", {feature(SiaVacLink, Method::get)}});
    routes.push_back({"/sia/vac/:icao", {feature(SiaVac, Method::get)}});
    routes.push_back({"/sia/notam-aero", {feature(SiaNotamAero, Method::get)}});
    routes.push_back({"/sia/notam-route", {feature(SiaNotamRoute, Method::get)}});
    routes.push_back({"/sia/supaip/:year/:seq", {feature(SiaSupaip, Method::get)}});
    routes.push_back({"/sia/supaip-pdf/:year/:seq", {feature(SiaSupaipPdf, Method::get)}, U32});
    return Router(std::move(routes));
}

Router local_router() {
    return local_router(std::make_shared<const proxies::ProxySettings>(proxies::proxy_settings_from_environment()),
                        feature_routes());
}

runtime::Task<void> serve_tile_proxy() { co_await loopback::serve(std::make_shared<const Router>(local_router())); }

}  // namespace ventrel_lib
