#include "app/run.hpp"

#include <iostream>
#include <string>

#include "common/panic.hpp"
#include "app/command_table.hpp"
#include "app/config_thread.hpp"
#include "app/deep_link.hpp"
#include "app/route_table.hpp"
#include "app/service_addresses.hpp"
#include "app/setup.hpp"
#include "geojson_data/published_files.hpp"
#include "noaa/noaa_service.hpp"
#include "oaci_data/distribution_service.hpp"
#include "weather_cache/weather_service.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk_shell.hpp"

namespace ventrel_lib {

namespace {
constexpr const char* AUTOMATION_FLAG = "--automation";
}  // namespace

BackEnd prepare_back_end(const app_context::AppHandle& app) {
    const auto addresses = service_addresses_from_environment();
    auto prepared = prepare_data_folders(app);
    auto client = general_client(addresses);
    auto distribution = std::make_shared<oaci_data::DistributionService>();
    distribution->base_url = addresses.oaci_base_url;
    distribution->custom_client = client;
    app.state().manage(std::move(distribution));
    // Les deux sources des données aéronautiques passent par le même client général.
    auto aero = std::make_shared<geojson_data::AeroSources>();
    aero->addresses.aero_base_url = addresses.aero_base_url;
    aero->addresses.openaip_base_url = addresses.openaip_base_url;
    aero->client = client;
    app.state().manage(std::move(aero));
    auto noaa = std::make_shared<noaa::NoaaService>();
    noaa->base_url = addresses.noaa_base_url;
    noaa->custom_client = client;
    app.state().manage(std::move(noaa));
    // Commandes et route du cache météo partagent adresse, client, verrous et tailles du manifeste.
    auto weather = std::make_shared<weather_cache::WeatherService>();
    weather->base_url = addresses.weather_base_url;
    weather->root = prepared.folders->weather_cache;
    weather->custom_client = client;
    app.state().manage(weather);
    auto relays = std::make_shared<const proxies::ProxySettings>(proxies::proxy_settings(addresses, std::move(client)));
    // Une file des PDF par processus : la route y met, « save_pdf » y prend.
    app.state().manage(std::make_shared<pdf_staging::PdfStagingStore>());
    auto router = std::make_shared<const loopback::Router>(
        local_router(std::move(relays), *prepared.folders, app.state().get<pdf_staging::PdfStagingStore>(),
                     std::move(weather)));
    return {std::move(prepared), std::move(router)};
}

int run(int argc, char** argv) {
    shell::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == AUTOMATION_FLAG) options.automation = true;
        options.args.push_back(arg);
    }

    // Le dossier de données vient de XDG, connu sans GTK : les dossiers et les adresses sont prêts
    // avant que le serveur n'écoute, et aucune route ne répond 503 pendant le démarrage.
    const app_context::AppHandle app(shell::GtkShell::platform(app_context::APP_IDENTIFIER));
    // L'instance unique d'abord : un second lancement remet son avis et s'arrête sans jamais
    // toucher au port (il ne peut ni le prendre à la première copie qui démarre, ni se plaindre
    // qu'il est pris).
    auto instance = shell::GtkShell::claim_instance(app, options, [app](const shell::LaunchNotice& notice) {
        single_instance_callback(app, notice.args, notice.cwd);
    });
    if (!instance) {
        std::cerr << "ventrel: " << instance.error() << std::endl;
        return 1;
    }
    if (*instance == nullptr) return 0;

    const BackEnd back_end = prepare_back_end(app);
    // Jamais attendu : un port pris n'arrête pas le démarrage.
    runtime::spawn([router = back_end.router] { return serve_tile_proxy(router); });

    register_startup_state(app);
    const app_context::AppConfig config = build_configuration();

    if (!shell::GtkShell::has_display()) {
        std::cerr << "ventrel: aucun affichage graphique (DISPLAY et WAYLAND_DISPLAY vides) — lancez "
                     "l'application dans une session graphique, ou par ./scripts/run qui démarre Xvfb."
                  << std::endl;
        return 1;
    }
    if (auto built = shell::GtkShell::init(); !built) {
        panic("erreur au lancement de l'application " + std::string(shell::SHELL_NAME) + ": " + built.error());
    }
    return shell::GtkShell::run(config, app, options, **instance,
                                {.setup = [app, folders = back_end.folders] { return setup(app, folders); },
                                 .dispatch = [](commands::CommandCall call) {
                                     command_dispatcher().dispatch(std::move(call));
                                 }});
}

}  // namespace ventrel_lib
