#include "app/run.hpp"

#include <iostream>
#include <string>

#include "common/panic.hpp"
#include "app/command_table.hpp"
#include "app/config_thread.hpp"
#include "app/deep_link.hpp"
#include "app/route_table.hpp"
#include "app/setup.hpp"
#include "oaci_data/data_file_route.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk_shell.hpp"

namespace ventrel_lib {

namespace {
constexpr const char* AUTOMATION_FLAG = "--automation";
}  // namespace

int run(int argc, char** argv) {
    // Les routes des fonctionnalités, posées avant que le serveur n'écoute.
    if (auto posed = oaci_data::register_oaci_data_route(); !posed) {
        std::cerr << "[oaci data] route /oaci-data non posée: " << posed.error() << std::endl;
    }
    // Avant tout le reste, jamais attendu : un port pris n'arrête pas le démarrage.
    runtime::spawn(serve_tile_proxy);

    shell::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == AUTOMATION_FLAG) options.automation = true;
        options.args.push_back(arg);
    }

    const app_context::AppHandle app(shell::GtkShell::platform(app_context::APP_IDENTIFIER));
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
    return shell::GtkShell::run(config, app, options,
                                {.setup = [app] { return setup(app); },
                                 .on_second_launch = [app](const shell::LaunchNotice& notice) {
                                     single_instance_callback(app, notice.args, notice.cwd);
                                 },
                                 .dispatch = [](commands::CommandCall call) {
                                     command_dispatcher().dispatch(std::move(call));
                                 }});
}

}  // namespace ventrel_lib
