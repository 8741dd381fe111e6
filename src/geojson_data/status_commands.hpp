#pragma once

// Commandes de la page sur les données aéronautiques installées, sans téléchargement : état
// d'un pays, activation ou retrait d'un pays, activation d'un calque. Chacune répond l'état du
// pays, refait après le changement sur une lecture neuve des deux sources.

#include <optional>
#include <string>

#include "app_context/app_handle.hpp"
#include "commands/command_call.hpp"
#include "commands/command_context.hpp"
#include "common/result.hpp"
#include "geojson_data/data_status.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

inline constexpr const char* NOTHING_INSTALLED = ": aucune donnée installée";
inline constexpr const char* LAYER_NOT_IMPORTED = ": donnée non importée";

// Texte JSON compact de l'état, membres dans leur ordre.
commands::CommandResult status_reply(const GeojsonDataStatus& status);

// Les deux sources lues à neuf, puis l'état hors mise à jour (issues « none »).
runtime::Task<Result<GeojsonDataStatus>> fresh_status(app_context::AppHandle app, std::string country);

// Retrait (faux) : fichiers et enregistrements du pays, puis son paquet de cartes ; sous le
// verrou des métadonnées aéronautiques, celui des cartes pris ensuite.
Status set_country_active(const app_context::DataFolders& folders, const std::string& country, bool active);
Status set_layer_active(const app_context::DataFolders& folders, const std::string& country, const std::string& key,
                        bool active);

runtime::Task<commands::CommandResult> check_geojson_updates(commands::CommandContext context);
runtime::Task<commands::CommandResult> set_geojson_country_active(commands::CommandContext context);
runtime::Task<commands::CommandResult> set_geojson_data_active(commands::CommandContext context);

}  // namespace ventrel_lib::geojson_data
