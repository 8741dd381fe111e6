#include "lib/run.hpp"

#include <iostream>

#include "lib/config_thread.hpp"
#include "lib/setup.hpp"
#include "shell/gtk_shell.hpp"

namespace ventrel_lib {

int run() {
    const shell::AppHandle app(shell::GtkShell::platform(APP_IDENTIFIER));
    register_startup_state(app);
    const AppConfig config = build_configuration();

    if (auto display = shell::GtkShell::init(); !display) {
        std::cerr << "ventrel: " << display.error()
                  << " — lancez l'application dans une session graphique, ou sous Xvfb (voir le README)."
                  << std::endl;
        return 1;
    }
    return shell::GtkShell::run(config, [app] { return setup(app); });
}

}  // namespace ventrel_lib
