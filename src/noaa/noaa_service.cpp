#include "noaa/noaa_service.hpp"

#include "http/service_address.hpp"
#include "noaa/noaa_constants.hpp"

namespace ventrel_lib::noaa {

std::shared_ptr<NoaaService> noaa_service(const app_context::AppHandle& app) {
    if (auto managed = app.state().get<NoaaService>()) return managed;
    auto built = std::make_shared<NoaaService>();
    // Sans la mise en place de l'application (outils, essais) : la variable est lue ici.
    built->base_url = http::service_base_url(NOAA_BASE_URL_ENV, NOAA_DEFAULT_BASE_URL);
    app.state().manage(built);
    return app.state().get<NoaaService>();
}

}  // namespace ventrel_lib::noaa
