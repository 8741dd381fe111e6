#pragma once

// Configuration de l'application : un enregistrement constant, construit une fois au démarrage
// (fil de configuration) et lu ensuite sans verrou. Rien n'en est lu d'un fichier.

#include <string>
#include <vector>

#include "common/semver.hpp"

namespace ventrel_lib::app_context {

struct AppIdentity {
    std::string product_name;
    SemanticVersion version;
    std::string version_text;
    std::string identifier;
    std::string description;
    std::string short_name;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

// Fenêtre unique de l'application ; chaque réglage que le programme fixe. La coquille GTK suit
// ceux qui ont un sens sous Linux. Sans équivalent ici, gardés pour l'enregistrement complet :
// title_bar_style (Overlay : la page s'étend sous la barre de titre — sous Linux, fenêtre sans
// cadre), hidden_title, window_buttons_position et accept_first_mouse (macOS) ; shadow (ombre du
// système : GTK n'en dessine pas pour une fenêtre sans cadre) ; content_protected (macOS,
// Windows : X11 ne protège pas une fenêtre de la capture) ; link_previews (aperçus de liens de
// macOS) ; autofill (WebKitGTK n'a pas de remplissage des formulaires) ; https_scheme (Windows :
// schéma de l'origine de la page sous WebView2) ; zoom_hotkeys_enabled (WebKitGTK n'a pas de
// touches de zoom à lui : éteintes d'office).
struct WindowRecord {
    std::string label;
    bool create_at_startup = true;
    std::string url;
    std::string title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    bool centred = false;
    bool visible = false;
    bool focus_on_show = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool system_frame = true;
    TitleBarStyle title_bar_style = TitleBarStyle::Overlay;
    bool hidden_title = true;
    LogicalPosition window_buttons_position;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool accept_first_mouse = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool javascript_disabled = false;
    bool link_previews = true;
    bool autofill = true;
    bool https_scheme = false;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;
    std::string windows_install_mode;
};

struct AppConfig {
    AppIdentity identity;
    std::vector<WindowRecord> windows;
    std::vector<std::string> deep_link_schemes;
    UpdaterSettings updater;
    bool global_bridge = true;
};

inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* APP_VERSION = "0.34.3";
inline constexpr const char* APP_IDENTIFIER = "fr.ventrel.app";
inline constexpr const char* DEEP_LINK_SCHEME = "ventrel";
inline constexpr const char* UPDATE_FEED_PATH = "/app/v1/{{target}}-{{arch}}/latest.json";

// Construit la configuration ; lève une exception si une valeur fixe ne se lit pas
// (le démarrage termine alors le processus, code 101).
AppConfig generated_context();

}  // namespace ventrel_lib::app_context
