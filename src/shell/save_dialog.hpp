#pragma once

// Le dialogue d'enregistrement natif (GTK), ouvert sur le fil principal au-dessus de la fenêtre.

#include <gtk/gtk.h>

#include <memory>

#include "app_context/save_dialog.hpp"

namespace ventrel_lib::shell {

// Essais de bout en bout seulement : quand cette variable nomme un chemin, le dialogue ne
// s'ouvre pas et répond ce chemin ; l'écriture reste celle de l'application.
inline constexpr const char* SAVE_DIALOG_PATH_VARIABLE = "VENTREL_TEST_SAVE_DIALOG_PATH";

// Le dialogue GTK, ou celui de la variable d'essai quand elle est posée. `parent` doit vivre
// plus longtemps que le dialogue.
std::shared_ptr<app_context::SaveDialog> make_save_dialog(GtkWindow* parent);

}  // namespace ventrel_lib::shell
