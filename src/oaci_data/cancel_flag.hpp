#pragma once

// Drapeau d'annulation des téléchargements de données, commun au processus : remis à zéro au
// début d'une mise à jour, levé par la commande d'annulation, lu sans verrou aux points d'arrêt
// des téléchargements et de l'installation des cartes.

#include <atomic>

namespace ventrel_lib::oaci_data {

inline std::atomic<bool> CANCEL_REQUESTED{false};

}  // namespace ventrel_lib::oaci_data
