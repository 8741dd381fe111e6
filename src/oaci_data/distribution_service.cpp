#include "oaci_data/distribution_service.hpp"

#include "http/service_address.hpp"
#include "oaci_data/distribution_constants.hpp"

namespace ventrel_lib::oaci_data {

std::shared_ptr<DistributionService> distribution_service(const app_context::AppHandle& app) {
    if (auto managed = app.state().get<DistributionService>()) return managed;
    auto built = std::make_shared<DistributionService>();
    // Sans la mise en place de l'application (outils) : la variable est lue ici.
    built->base_url = http::service_base_url(OACI_BASE_URL_ENV, OACI_DEFAULT_BASE_URL);
    // Deux premiers usages simultanés : le premier enregistré reste.
    app.state().manage(built);
    return app.state().get<DistributionService>();
}

}  // namespace ventrel_lib::oaci_data
