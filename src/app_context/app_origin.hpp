#pragma once

// Origine de la page embarquée et règles de navigation de la fenêtre.

#include <string_view>

namespace ventrel_lib::app_context {

inline constexpr std::string_view APP_SCHEME = "ventrel-app";
inline constexpr std::string_view APP_ORIGIN = "ventrel-app://localhost";
inline constexpr std::string_view APP_INDEX_URI = "ventrel-app://localhost/index.html";
inline constexpr std::string_view LOOPBACK_ORIGIN = "http://127.0.0.1:14300";

// Vrai pour un document servi par l'origine de l'application (ni hôte ni port différents).
bool is_app_document(std::string_view uri);

// Vrai pour une navigation que la fenêtre accepte : l'origine de l'application, et pour les
// cadres seulement les documents blob:, about:blank ou du serveur local.
bool is_allowed_navigation(std::string_view uri, bool main_frame);

}  // namespace ventrel_lib::app_context
