#pragma once

// Installation du paquet d'un pays : ce qui manque est téléchargé (fond mondial, polices,
// paquet du pays), vérifié, mis en place, inscrit dans « oaci-data.json », et les fichiers que
// la nouvelle version ne nomme plus sont supprimés. Lancée par la mise à jour des données.

#include <string>

#include "app_context/app_handle.hpp"
#include "common/result.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::oaci_data {

enum class InstallOutcome {
    Installed,           // en place, déjà ou par cette exécution
    NotPublished,        // aucun paquet sous ce code
    CatalogUnavailable,  // la distribution a répondu 404 pour le manifeste
};

// Code nettoyé (blancs, majuscules) puis vérifié : deux lettres A-Z.
runtime::Task<Result<InstallOutcome>> install_country_task(app_context::AppHandle app, std::string country);

// `code` : déjà normalisé. La poignée sert aux événements de progression et à trouver les
// dossiers et la distribution qu'elle gère.
runtime::Task<Result<InstallOutcome>> install_from_distribution(app_context::AppHandle app, std::string code,
                                                                std::string base_url);

}  // namespace ventrel_lib::oaci_data
