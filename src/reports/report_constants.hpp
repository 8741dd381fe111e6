#pragma once

// Constantes des rapports de problème, de la capture de la fenêtre et des rapports de débogage.

#include <chrono>
#include <cstddef>

namespace ventrel_lib::reports {

// Rapports de débogage : dossier privé de l'utilisateur, noms et tailles bornés.
inline constexpr const char* DEBUG_REPORT_FOLDER = "ventrel-debug";
inline constexpr std::size_t DEBUG_REPORT_MAX_NAME_BYTES = 128;
inline constexpr std::size_t DEBUG_REPORT_MAX_BYTES = 4'194'304;

// Capture de la fenêtre principale.
inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* PNG_FILTER_NAME = "PNG";
inline constexpr const char* PNG_EXTENSION = "png";
// Un pixel est sombre quand ses trois composantes valent au plus ceci.
inline constexpr unsigned DARK_PIXEL_MAX = 8;
// Le message de macOS (permission d'enregistrement de l'écran) adapté à Linux.
inline constexpr const char* CAPTURE_DARK_MESSAGE =
    "capture noire ou vide. Vérifier que la fenêtre de Ventrel est visible à l'écran (ni réduite ni couverte) et "
    "que la session graphique laisse lire l'écran.";

// Relais des rapports sur le serveur de comptes.
inline constexpr const char* ISSUE_RELAY_PATH = "issues/report";
inline constexpr std::chrono::seconds ISSUE_RELAY_TIMEOUT{90};
inline constexpr std::size_t ISSUE_RELAY_ERROR_MAX_CHARS = 240;
inline constexpr std::size_t ISSUE_RELAY_MAX_BODY_BYTES = 1024u * 1024u;

}  // namespace ventrel_lib::reports
