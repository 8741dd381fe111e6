#pragma once

// Coquille GTK minimale : crée les fenêtres de la configuration et fait tourner la boucle
// d'événements sur le fil principal.

#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "lib/app_config.hpp"
#include "shell/app_handle.hpp"

namespace ventrel_lib::shell {

inline constexpr const char* SHELL_NAME = "ventrel-shell (GTK 3)";

class GtkShell {
public:
    // Plateforme GTK : dossier de données XDG, fenêtres par étiquette.
    static std::shared_ptr<AppPlatform> platform(const std::string& identifier);

    // Vrai quand l'environnement désigne un affichage (X11 ou Wayland).
    static bool has_display();
    // Initialise GTK ; échec quand l'affichage désigné est injoignable.
    static Status init();

    // Crée les fenêtres (cachées), lance `setup` quand la boucle est prête, puis tourne jusqu'à la
    // fermeture de la dernière fenêtre. Un échec de `setup` termine le processus.
    static int run(const AppConfig& config, std::function<Status()> setup);
};

}  // namespace ventrel_lib::shell
