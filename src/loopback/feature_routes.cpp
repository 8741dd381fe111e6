/*
 * Holds a table of handlers indexed by route and method, filled by features while the server may
 * already be answering. Registration goes through add, which accepts only the pairs listed in
 * FEATURE_SLOTS, and requests go through the wrapper from slot, which looks the handler up on each
 * call and falls back to a 503.
 */
#include "loopback/feature_routes.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "loopback/loopback_constants.hpp"
#include "loopback/replies.hpp"

namespace ventrel_lib::loopback {

namespace {

struct Slot {
    FeatureRoute route;
    Method method;
};

// Les méthodes que la table des routes confie aux fonctionnalités.
constexpr std::array<Slot, 13> FEATURE_SLOTS = {{
    {FeatureRoute::OaciData, Method::get},
    {FeatureRoute::OaciFonts, Method::get},
    {FeatureRoute::DemTerrarium, Method::get},
    {FeatureRoute::DemHypsometric, Method::get},
    {FeatureRoute::WeatherCache, Method::get},
    {FeatureRoute::PdfStaging, Method::post},
    {FeatureRoute::PdfStaging, Method::options},
    {FeatureRoute::SiaVacLink, Method::get},
    {FeatureRoute::SiaVac, Method::get},
    {FeatureRoute::SiaNotamAero, Method::get},
    {FeatureRoute::SiaNotamRoute, Method::get},
    {FeatureRoute::SiaSupaip, Method::get},
    {FeatureRoute::SiaSupaipPdf, Method::get},
}};

// Gives the column in slots_, so each index must stay below METHOD_SLOTS. Methods without a
// column, HEAD for instance, give nullopt.
std::optional<std::size_t> method_slot(Method method) {
    switch (method) {
        case Method::get:
            return 0;
        case Method::post:
            return 1;
        case Method::options:
            return 2;
        default:
            return std::nullopt;
    }
}

bool is_feature_slot(FeatureRoute route, Method method) {
    return std::ranges::any_of(FEATURE_SLOTS, [&](const Slot& s) { return s.route == route && s.method == method; });
}

runtime::Task<Response> unavailable(const RouteRequest&) {
    co_return plain_text_reply(HttpStatus::service_unavailable, FEATURE_UNAVAILABLE);
}

}  // namespace

Status FeatureRoutes::add(FeatureRoute route, Method method, Handler handler) {
    // This check also protects the next line: a listed pair has a route below Count and a method
    // with a column, so the optional can be dereferenced.
    if (!is_feature_slot(route, method) || !handler) return fail("route de fonctionnalité inconnue pour cette méthode");
    auto& place = slots_[static_cast<std::size_t>(route)][*method_slot(method)];
    if (place.get() != nullptr) return fail("gestionnaire de route déjà posé");
    place.set(std::move(handler));
    return success();
}

const Handler* FeatureRoutes::find(FeatureRoute route, Method method) const {
    const auto index = method_slot(method);
    // Unlike add, find takes any pair, so both indexes are checked before the table is read.
    if (!index || route >= FeatureRoute::Count) return nullptr;
    return slots_[static_cast<std::size_t>(route)][*index].get();
}

Handler FeatureRoutes::slot(FeatureRoute route, Method method) const {
    // The lookup waits until a request arrives, so a handler added after the route table was built
    // is still found. The lambda keeps this, so the object must outlive every handler returned
    // here.
    return [this, route, method](const RouteRequest& request) {
        const Handler* handler = find(route, method);
        return handler != nullptr ? (*handler)(request) : unavailable(request);
    };
}

FeatureRoutes& feature_routes() {
    // Jamais détruit : les connexions du serveur le lisent jusqu'à la fin du processus.
    static FeatureRoutes* routes = new FeatureRoutes();
    return *routes;
}

Status register_route_handler(FeatureRoute route, Method method, Handler handler) {
    return feature_routes().add(route, method, std::move(handler));
}

}  // namespace ventrel_lib::loopback
