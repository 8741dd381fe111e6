#pragma once

// Contexte web, schéma de la page embarquée, garde de navigation et vue de la fenêtre principale.

#include <webkit2/webkit2.h>

#include "app_context/app_config.hpp"

namespace ventrel_lib::shell {

struct WebViewParts {
    WebKitWebContext* context;
    WebKitUserContentManager* content;
    WebKitWebView* view;
};

// Stockage privé et scripts d'après l'enregistrement de la fenêtre ; `automation` : laisse
// WebKitWebDriver piloter l'unique vue (mode --automation).
WebViewParts create_web_view(const app_context::WindowRecord& record, bool automation);

// Charge la page d'accueil de l'application dans la vue.
void load_app_page(WebKitWebView* view, const char* page);

}  // namespace ventrel_lib::shell
