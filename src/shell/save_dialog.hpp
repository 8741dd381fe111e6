#pragma once

// Le dialogue d'enregistrement natif (GTK), ouvert sur le fil principal au-dessus de la fenêtre.

#include <gtk/gtk.h>

#include <memory>

#include "app_context/save_dialog.hpp"

namespace ventrel_lib::shell {

// Essais de bout en bout seulement : quand cette variable nomme un chemin, le dialogue ne
// s'ouvre pas et répond ce chemin ; l'écriture reste celle de l'application.
inline constexpr const char* SAVE_DIALOG_PATH_VARIABLE = "VENTREL_TEST_SAVE_DIALOG_PATH";
// Essais de bout en bout, réponse changeable en cours de route (prioritaire sur la précédente) :
// cette variable nomme un fichier relu à chaque demande. Sa première ligne est le chemin répondu ;
// fichier absent ou première ligne vide : le pilote annule. Chaque demande est ajoutée, en une
// ligne JSON {"suggestedName","filterName","extension"}, au fichier de même nom suivi de
// « .requests ».
inline constexpr const char* SAVE_DIALOG_ANSWER_FILE_VARIABLE = "VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE";
inline constexpr const char* SAVE_DIALOG_REQUESTS_SUFFIX = ".requests";

// Le dialogue GTK, ou celui d'une variable d'essai quand elle est posée. `parent` doit vivre
// plus longtemps que le dialogue.
std::shared_ptr<app_context::SaveDialog> make_save_dialog(GtkWindow* parent);

}  // namespace ventrel_lib::shell
