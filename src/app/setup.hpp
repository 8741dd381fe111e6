#pragma once

// Étape de mise en place, lancée par la coquille quand sa boucle d'événements est prête.

#include <chrono>

#include "common/result.hpp"
#include "app_context/app_handle.hpp"

namespace ventrel_lib {

inline constexpr std::chrono::seconds CACHE_PRUNE_DELAY{15};

// Valeurs gérées enregistrées avant la configuration : état de mise à jour, récepteur du
// simulateur, trousseau du système (un test qui enregistre le sien avant garde le sien) et sa
// copie en mémoire.
void register_startup_state(const app_context::AppHandle& app);

// Lit une fois, sur le groupe bloquant, les jetons du compte enregistré : les commandes qui
// répondent sur le fil appelant les trouvent ensuite en mémoire (RememberedCredentials).
void remember_account_tokens(const app_context::AppHandle& app);

// Lien profond, racine des données cartographiques, cache météo, magasin local, ménage du cache.
// Une erreur rendue est fatale pour le démarrage.
Status setup(const app_context::AppHandle& app, std::chrono::milliseconds prune_delay = CACHE_PRUNE_DELAY);

// Corps du fil de ménage : attend, supprime une fois les entrées périmées, se termine.
void cache_prune_thread(app_context::AppHandle app, std::chrono::milliseconds delay);

}  // namespace ventrel_lib
