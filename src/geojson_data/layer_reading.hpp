#pragma once

// Lecture d'un calque pour la page : les fichiers installés actifs de la clé fondus en une seule
// FeatureCollection, chaque objet marqué de son pays, de son fichier, de sa date AIRAC et de
// son attribution.

#include <string>
#include <string_view>

#include "app_context/data_folders.hpp"
#include "commands/command_call.hpp"
#include "commands/command_context.hpp"
#include "common/result.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

inline constexpr std::string_view EMPTY_FEATURE_COLLECTION = R"({"type":"FeatureCollection","features":[]})";

// Octets du texte JSON à répondre ; vide : rien d'installé, la page prend son fichier livré.
// Un fichier illisible d'un pays est laissé de côté (message sur l'erreur standard) ; l'appel
// n'échoue que si aucun fichier n'a pu être servi.
Result<std::string> read_geojson_text(const app_context::DataFolders& folders, std::string_view key);

// Commande `read_geojson_data` {key} : réponse en octets bruts.
runtime::Task<commands::CommandResult> read_geojson_data(commands::CommandContext context);

}  // namespace ventrel_lib::geojson_data
