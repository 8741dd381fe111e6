#pragma once

// Capture de la fenêtre principale en PNG : les pixels de l'écran sous la fenêtre (ce que voit
// le pilote), pour les rapports de problème et la commande « capture_screenshot ».

#include <string>

#include "app_context/app_handle.hpp"
#include "app_context/screen_capture.hpp"
#include "commands/command_descriptor.hpp"
#include "common/result.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::reports {

// Rectangle logique d'une fenêtre d'après sa géométrie physique : chaque valeur divisée par le
// facteur d'échelle (1.0 quand il est illisible), tronquée vers zéro.
Result<app_context::CaptureRect> logical_capture_rect(app_context::WindowGeometry& geometry);
// La fenêtre « main » de l'application ; bloque le temps que la coquille réponde.
Result<app_context::CaptureRect> window_capture_rect(const app_context::AppHandle& app);

// « capture vide » sans pixel ; le message de l'image noire quand moins de 1 % des pixels ne
// sont pas sombres (rouge, vert et bleu tous ≤ 8 ; l'alpha ne compte pas).
Status check_capture_pixels(const app_context::RgbaImage& image);

// Écran du centre du rectangle, pixels, contrôle de l'image noire, PNG. Bloque : groupe bloquant.
Result<std::string> capture_window_png(app_context::ScreenCapture& screens, const app_context::CaptureRect& area);

// Les deux étapes sur le groupe bloquant : rectangle de « main », puis capture.
runtime::Task<Result<std::string>> capture_main_window_png(app_context::AppHandle app);

runtime::Task<commands::CommandResult> capture_screenshot(commands::CommandContext context);

}  // namespace ventrel_lib::reports
