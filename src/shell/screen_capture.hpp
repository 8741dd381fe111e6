#pragma once

// Lecture des pixels de l'écran pour la capture de la fenêtre : sous X11, l'écran lui-même par
// une connexion Xlib propre à chaque capture (jamais celle de GDK, qui vit sur le fil principal) ;
// sous Wayland, où l'écran ne se lit pas sans portail, l'image que la vue web fait d'elle-même.

#include <webkit2/webkit2.h>

#include <memory>

#include "app_context/screen_capture.hpp"

namespace ventrel_lib::shell {

// `view` doit vivre plus longtemps que la valeur rendue. À appeler sur le fil principal.
std::shared_ptr<app_context::ScreenCapture> make_screen_capture(WebKitWebView* view);

}  // namespace ventrel_lib::shell
