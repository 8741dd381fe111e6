#pragma once

// Coquille GTK et WebKitGTK : une instance par dossier de données, la fenêtre « main » et sa vue
// web sur la page embarquée, le pont de la page, la boucle d'événements du fil principal.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/invoke_handler.hpp"
#include "common/result.hpp"
#include "app_context/app_config.hpp"
#include "app_context/app_handle.hpp"
#include "shell/single_instance.hpp"

namespace ventrel_lib::shell {

inline constexpr const char* SHELL_NAME = "ventrel-shell (WebKitGTK)";

struct ShellOptions {
    std::vector<std::string> args;  // arguments du lancement, sans le nom du programme
    bool automation = false;        // --automation : WebKitWebDriver pilote la vue
};

struct ShellHooks {
    // Étape de mise en place, sur le fil principal quand la boucle est prête ; un échec est fatal.
    std::function<Status()> setup;
    // Répartiteur des commandes de la page.
    commands::DispatchFunction dispatch;
};

class GtkShell {
public:
    // Plateforme GTK : dossier de données XDG, fenêtres par étiquette, événements vers la page.
    static std::shared_ptr<app_context::AppPlatform> platform(const std::string& identifier);

    // Vrai quand l'environnement désigne un affichage (X11 ou Wayland).
    static bool has_display();
    // Initialise GTK ; échec quand l'affichage désigné est injoignable.
    static Status init();

    // Prise d'instance unique, avant tout le reste (serveur local compris) : un lancement suivant
    // remet son avis à la copie en marche et rend nullptr, sans avoir touché au port.
    // `on_second_launch` : chaque lancement suivant remis à cette copie, sur le fil principal.
    static Result<std::unique_ptr<SingleInstance>> claim_instance(
        const app_context::AppHandle& app, const ShellOptions& options,
        std::function<void(const LaunchNotice&)> on_second_launch);

    // Tourne jusqu'à la fermeture de la fenêtre ; rend le code de sortie.
    static int run(const app_context::AppConfig& config, const app_context::AppHandle& app, const ShellOptions& options,
                   SingleInstance& instance, ShellHooks hooks);
};

}  // namespace ventrel_lib::shell
