/*
 * Builds the list of local HTTP routes and wraps it in the router that the server task runs.
 * Handlers are bound here to what they need: proxy settings, SIA settings, data folders, the PDF
 * store or the weather service. Settings travel as shared pointers held by the handlers, so they
 * outlive the call that builds the table. Only the weather service may be absent, and the choice
 * of its handler is made once, when the table is built.
 */
#include "app/route_table.hpp"

#include "loopback/cross_origin.hpp"
#include "loopback/loopback_constants.hpp"
#include "loopback/replies.hpp"
#include "loopback/server.hpp"
#include "oaci_data/data_file_route.hpp"
#include "oaci_data/font_route.hpp"
#include "oaci_data/terrain_routes.hpp"
#include "pdf_staging/staging_route.hpp"
#include "proxies/proxy_handlers.hpp"
#include "sia/notam_routes.hpp"
#include "sia/supaip_routes.hpp"
#include "sia/vac_routes.hpp"
#include "weather_cache/weather_cache_route.hpp"

namespace ventrel_lib {

using namespace loopback;

namespace {

using ProxyHandler = runtime::Task<Response> (*)(const RouteRequest&, const proxies::ProxySettings&);

// Turns a plain function that takes settings into a Handler. The lambda holds its own shared
// pointer, so the settings reference it passes on stays valid for as long as the Handler exists.
// The returned task may keep that reference while suspended, so the Handler must outlive the task.
Handler relay(const std::shared_ptr<const proxies::ProxySettings>& settings, ProxyHandler handler) {
    return [settings, handler](const RouteRequest& request) { return handler(request, *settings); };
}

using SiaHandler = runtime::Task<Response> (*)(const RouteRequest&, const sia::SiaSettings&);

Handler sia_route(const std::shared_ptr<const sia::SiaSettings>& settings, SiaHandler handler) {
    return [settings, handler](const RouteRequest& request) { return handler(request, *settings); };
}

// Les routes du SIA partagent ces adresses, ce client et le cache de la base de l'eAIP.
std::shared_ptr<const sia::SiaSettings> sia_settings(const proxies::ProxySettings& proxies) {
    // Filled while still mutable, then returned as a pointer to const, so the handlers that share
    // it cannot change these fields through it.
    auto settings = std::make_shared<sia::SiaSettings>();
    settings->sofia_base_url = proxies.sofia_base_url;
    settings->eaip_base_url = proxies.eaip_base_url;
    settings->supaip_base_url = proxies.supaip_base_url;
    settings->custom_client = proxies.custom_client;
    return settings;
}

// Route d'une fonctionnalité qui n'est pas encore construite.
runtime::Task<Response> unavailable(const RouteRequest&) {
    // The co_return makes this function a coroutine, which gives it the same form as the other
    // handlers although it waits for nothing.
    co_return plain_text_reply(HttpStatus::service_unavailable, FEATURE_UNAVAILABLE);
}

}  // namespace

std::vector<Route> local_routes(std::shared_ptr<const proxies::ProxySettings> proxies,
                                const app_context::DataFolders& folders,
                                std::shared_ptr<pdf_staging::PdfStagingStore> staging,
                                std::shared_ptr<const weather_cache::WeatherService> weather) {
    constexpr auto U32 = Captures::Unsigned32;
    const MethodHandler preflight{Method::options, cors_preflight};
    const auto get = [](Handler handler) { return MethodHandler{Method::get, std::move(handler)}; };
    const MethodHandler get_unavailable{Method::get, unavailable};

    // The proxy settings are dereferenced here and again for the supaip service, so the pointer
    // must not be null; of the pointers received, only `weather` is tested.
    const auto sia = sia_settings(*proxies);

    std::vector<Route> routes;
    routes.push_back({"/ban", {get(relay(proxies, proxies::proxy_address_search))}});
    routes.push_back({"/ign", {get(relay(proxies, proxies::proxy_ign_tile))}});
    // The pattern puts y before x, the reverse of /otm just below, so one path template cannot
    // serve both.
    routes.push_back({"/sat/:z/:y/:x", {get(relay(proxies, proxies::proxy_sat_tile))}, U32});
    routes.push_back({"/otm/:z/:x/:y", {get(relay(proxies, proxies::proxy_otm_tile))}, U32});
    routes.push_back({"/oaci-data/:file", {get(oaci_data::data_file_handler(folders)), preflight}});
    routes.push_back({"/oaci-fonts/:font/:range", {get(oaci_data::font_handler(folders, proxies))}});
    // Neither /dem route names a capture kind, so the default of Route applies to them and not the
    // U32 given to the tile relays above.
    routes.push_back({"/dem/terrarium/:z/:x/:y", {get(oaci_data::dem_terrarium_handler(folders))}});
    routes.push_back({"/dem/hypsometric/:z/:x/:y", {get(oaci_data::dem_hypsometric_handler(folders))}});
    // With a null weather service, GET answers 503 but OPTIONS still gets its normal preflight
    // reply, so a cross-origin page can reach that 503.
    routes.push_back({"/weather-cache/*key",
                      {weather ? get(weather_cache::weather_cache_handler(weather)) : get_unavailable, preflight}});
    routes.push_back({"/overpass", {get(relay(proxies, proxies::proxy_overpass))}});
    // This route has its own preflight handler instead of the shared one. Its pattern captures
    // nothing: Captures::Text is written out because the arguments are positional and the body
    // limit comes after it.
    routes.push_back({"/pdf-staging",
                      {{Method::post, pdf_staging::pdf_staging_handler(std::move(staging))},
                       {Method::options, pdf_staging::pdf_staging_preflight}},
                      Captures::Text,
                      PDF_STAGING_BODY_LIMIT_BYTES});
    routes.push_back({"/sia/vac-link", {get(sia_route(sia, sia::vac_link))}});
    routes.push_back({"/sia/vac/:icao", {get(sia_route(sia, sia::vac_chart))}});
    routes.push_back({"/sia/notam-aero", {get(sia_route(sia, sia::notam_aero))}});
    routes.push_back({"/sia/notam-route", {get(sia_route(sia, sia::notam_route))}});
    // One service object is shared by the document and PDF routes below. It is built from the
    // proxy settings directly, not from `sia`, and the supaip address is passed twice: alone, then
    // in the list of three.
    const auto supaip = sia::supaip_service(
        proxies->supaip_base_url, {proxies->sofia_base_url, proxies->eaip_base_url, proxies->supaip_base_url},
        proxies->custom_client);
    routes.push_back({"/sia/supaip/:year/:seq", {get(sia::supaip_document_handler(supaip))}, U32});
    routes.push_back({"/sia/supaip-pdf/:year/:seq", {get(sia::supaip_pdf_handler(supaip))}, U32});
    return routes;
}

Router local_router(std::shared_ptr<const proxies::ProxySettings> proxies, const app_context::DataFolders& folders,
                    std::shared_ptr<pdf_staging::PdfStagingStore> staging,
                                std::shared_ptr<const weather_cache::WeatherService> weather) {
    return Router(local_routes(std::move(proxies), folders, std::move(staging), std::move(weather)));
}

// The router is taken by value so that the coroutine frame owns a share of it: the task can still
// run after the caller has let go of its own pointer.
runtime::Task<void> serve_tile_proxy(std::shared_ptr<const Router> router) {
    co_await loopback::serve(std::move(router));
}

}  // namespace ventrel_lib
