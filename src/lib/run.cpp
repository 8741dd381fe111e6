/*
 * Starts the application: the handle and its startup state come first, then the configuration, the
 * display check, toolkit initialisation and the main loop, whose result becomes the exit code.
 */
#include "lib/run.hpp"

#include <iostream>
#include <string>

#include "common/panic.hpp"
#include "lib/config_thread.hpp"
#include "lib/setup.hpp"
#include "shell/gtk_shell.hpp"

namespace ventrel_lib {

int run() {
    const shell::AppHandle app(shell::GtkShell::platform(APP_IDENTIFIER));
    register_startup_state(app);
    const AppConfig config = build_configuration();

    // Checked before init so that a missing display ends with a readable message and code 1 rather
    // than the panic below.
    if (!shell::GtkShell::has_display()) {
        std::cerr << "ventrel: aucun affichage graphique (DISPLAY et WAYLAND_DISPLAY vides) — lancez "
                     "l'application dans une session graphique, ou par ./scripts/run qui démarre Xvfb."
                  << std::endl;
        return 1;
    }
    if (auto built = shell::GtkShell::init(); !built) {
        panic("erreur au lancement de l'application " + std::string(shell::SHELL_NAME) + ": " + built.error());
    }
    return shell::GtkShell::run(config, [app] { return setup(app); });
}

}  // namespace ventrel_lib
