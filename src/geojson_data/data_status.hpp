#pragma once

// État des données aéronautiques remis à la page : pays installés et installables, état de
// chaque pays, fichiers publiés du pays demandé et fichiers installés. Rien n'est écrit, sauf
// par la remise en accord des métadonnées avec le dossier.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"
#include "geojson_data/download_source.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "geojson_data/published_files.hpp"

namespace ventrel_lib::geojson_data {

// Membres dans l'ordre où la page les lit.
using GeojsonDataStatus = nlohmann::ordered_json;

// Issue d'une partie d'une mise à jour : « none » hors mise à jour.
struct PartOutcome {
    std::string state = "none";
    std::optional<std::string> message;
};

struct StatusInputs {
    std::string country;  // déjà normalisé
    const ExportIndex* index = nullptr;
    const AeroManifest* manifest = nullptr;
    // Message de la mise à jour par clé de calque.
    std::map<std::string, std::string> messages;
    PartOutcome data;
    PartOutcome oaci;
};

// Cycle enregistré, sinon celui de la date de téléchargement, sinon celui de la date de
// modification donnée.
std::optional<std::string> cycle_of_installed(const InstalledFileMeta* record,
                                              const std::optional<std::string>& modified);

// Date de modification (liens suivis), UTC à la seconde, suffixe « Z ».
std::optional<std::string> modified_time_text(const std::filesystem::path& path);

// Échoue seulement quand le dossier ne se résout pas. L'appelant ne tient pas le verrou des
// métadonnées : la remise en accord le prend.
Result<GeojsonDataStatus> build_status(const app_context::DataFolders& folders, const SourceAddresses& addresses,
                                       const StatusInputs& inputs);

}  // namespace ventrel_lib::geojson_data
