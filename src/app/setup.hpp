#pragma once

// Étape de mise en place, lancée par la coquille quand sa boucle d'événements est prête, et les
// dossiers de données qu'elle reçoit, préparés avant que le serveur local n'écoute.

#include <chrono>
#include <memory>

#include "app_context/app_handle.hpp"
#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib {

inline constexpr std::chrono::seconds CACHE_PRUNE_DELAY{15};

// Valeurs gérées enregistrées avant la configuration : état de mise à jour, récepteur du
// simulateur, trousseau du système (un test qui enregistre le sien avant garde le sien) et sa
// copie en mémoire.
void register_startup_state(const app_context::AppHandle& app);

// Les dossiers sous ce dossier de l'application, rien créé, avec leurs verrous neufs.
app_context::DataFolders data_folders_under(const std::filesystem::path& application_directory);

struct PreparedFolders {
    std::shared_ptr<const app_context::DataFolders> folders;
    Status chart_root;     // échec : la mise en place s'arrête sur ce message
    Status weather_cache;  // échec : dit par la mise en place, le démarrage continue
};

// Résout le dossier de données, crée la racine des cartes (« terrain », « fonts ») puis, si elle
// est prête, le cache météo ; enregistre les dossiers prêts dans l'état géré. Avant l'écoute du
// serveur ; les échecs sont rendus, et la mise en place les dit ensuite, dans son ordre.
PreparedFolders prepare_data_folders(const app_context::AppHandle& app);

// Lit une fois, sur le groupe bloquant, les jetons du compte enregistré : les commandes qui
// répondent sur le fil appelant les trouvent ensuite en mémoire (RememberedCredentials).
void remember_account_tokens(const app_context::AppHandle& app);

// Lien profond, racine des données cartographiques, cache météo, magasin local, ménage du cache.
// Une erreur rendue est fatale pour le démarrage.
Status setup(const app_context::AppHandle& app, const PreparedFolders& prepared,
             std::chrono::milliseconds prune_delay = CACHE_PRUNE_DELAY);

// La même, dossiers préparés d'abord (outils, tests).
Status setup(const app_context::AppHandle& app, std::chrono::milliseconds prune_delay = CACHE_PRUNE_DELAY);

// Corps du fil de ménage : attend, supprime une fois les entrées périmées, se termine.
void cache_prune_thread(app_context::AppHandle app, std::chrono::milliseconds delay);

}  // namespace ventrel_lib
