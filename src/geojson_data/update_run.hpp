#pragma once

// Mise à jour d'un pays : ses fichiers de calques depuis les deux sources et, selon la portée,
// son paquet de cartes installé en même temps ; inscription dans « metadata.json », puis l'état
// avec l'issue des deux parties. Et l'annulation des téléchargements en cours.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app_context/app_handle.hpp"
#include "commands/argument_reader.hpp"
#include "commands/command_call.hpp"
#include "commands/command_context.hpp"
#include "common/result.hpp"
#include "geojson_data/data_status.hpp"
#include "geojson_data/download_source.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

inline constexpr const char* DATA_TASK_BROKEN = "tâche DATA interrompue: ";
inline constexpr const char* CHART_TASK_BROKEN = "tâche OACI interrompue: ";

// Enregistrements installés par « {pays}:{clé} » ; le dernier d'une même clé l'emporte.
using InstalledIndex = std::map<std::string, InstalledFileMeta>;

InstalledIndex installed_index(const std::vector<InstalledFileMeta>& records);
std::string index_text(std::string_view country, std::string_view key);

// Distribution propre : même source, même cycle et même empreinte ; export openAIP : un cycle
// installé qui n'est pas plus ancien que le cycle courant.
bool installed_file_is_current(const std::optional<std::string>& installed_source,
                               const std::optional<std::string>& installed_cycle, const InstalledIndex& index,
                               const std::string& id, const std::filesystem::path& folder, const PublishedFile& file,
                               const DownloadSource& source, const std::string& cycle);

// Le corps de la commande. Ne rend jamais la main tant que l'installation des cartes qu'elle a
// lancée tourne encore : annulée, celle-ci s'arrête à son prochain point d'arrêt.
runtime::Task<Result<GeojsonDataStatus>> update_country_data(app_context::AppHandle app,
                                                             std::optional<std::string> country,
                                                             std::optional<commands::UpdateScope> scope);

runtime::Task<commands::CommandResult> update_geojson_data(commands::CommandContext context);
commands::CommandResult cancel_geojson_update(commands::CommandContext& context);

}  // namespace ventrel_lib::geojson_data
