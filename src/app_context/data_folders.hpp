#pragma once

// Dossiers de données de l'application et verrous qui les gardent : une seule valeur, construite
// par la mise en place avant que le serveur local n'écoute, puis gérée par la poignée de
// l'application. Ses copies partagent les mêmes verrous.

#include <filesystem>
#include <memory>
#include <optional>

#include "common/poisoning_mutex.hpp"
#include "runtime/keyed_locks.hpp"

namespace ventrel_lib::app_context {

inline constexpr const char* GEOJSON_DIRECTORY = "geojson";

struct DataFolders {
    // Absent tant que son dossier n'est pas prêt : chaque fonctionnalité le dit par son propre
    // message (« dossier DATA OACI non initialisé », « cache météo non initialisé »).
    std::optional<std::filesystem::path> data;           // racine des cartes : {dossier}/data
    std::optional<std::filesystem::path> fonts;          // plages de glyphes : {data}/fonts
    std::optional<std::filesystem::path> geojson;        // données aéronautiques : {dossier}/geojson
    std::optional<std::filesystem::path> weather_cache;  // {dossier}/weather-cache

    // Tenu par chaque lecture-modification-écriture de « oaci-data.json » ; la mise en place y met
    // le verrou des métadonnées OACI, avec son message d'empoisonnement.
    std::shared_ptr<PoisoningMutex> metadata_write_lock;
    // Tenu par chaque lecture-modification-écriture de « geojson/metadata.json » ; distinct du
    // précédent, et pris avant lui quand les deux le sont.
    std::shared_ptr<PoisoningMutex> geojson_metadata_write_lock;
    // Un téléchargement à la fois par fichier de glyphes.
    std::shared_ptr<runtime::KeyedLocks> glyph_download_locks;
};

}  // namespace ventrel_lib::app_context
