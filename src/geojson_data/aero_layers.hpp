#pragma once

// Calques des données aéronautiques, noms de leurs fichiers et codes pays. Fonctions pures :
// rien ne touche le disque ici.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::geojson_data {

struct InstalledFileMeta;

struct AeroLayer {
    std::string_view key;
    std::string_view label;
    std::string_view file_key;
    // Publié par l'export quotidien openAIP ; sinon par la distribution seule.
    bool openaip;
};

// L'ordre compte : statuts, fichiers publiés et mises à jour parcourent la table dans cet ordre.
inline constexpr std::array<AeroLayer, 8> AERO_LAYERS = {{
    {"asp", "Espaces aériens", "asp", true},
    {"apt", "Aéroports", "apt", true},
    {"nav", "Navaids", "nav", true},
    {"rpp", "Points de report", "rpp", true},
    {"obs", "Obstacles", "obs", true},
    {"hot", "Hotspots thermiques", "hot", true},
    {"act", "Zones d'activité", "act", false},
    {"itv", "Itinéraires VFR", "itv", false},
}};

inline constexpr const char* DEFAULT_COUNTRY = "FR";
inline constexpr const char* INVALID_COUNTRY = "code pays invalide: utilisez 2 lettres, ex. FR, CH, BE";
inline constexpr const char* GEOJSON_DIR_NOT_INITIALISED = "dossier des données aéronautiques non initialisé";

Result<std::filesystem::path> geojson_dir(const app_context::DataFolders& folders);

// Absent : « FR ». Sinon deux lettres A à Z après retrait des blancs et passage en majuscules.
Result<std::string> normalize_country(const std::optional<std::string>& value);

// Le code pays d'un nom « {cc}_{clé}.geojson » d'un des huit calques, sinon rien.
std::optional<std::string> supported_geojson_country(std::string_view name);

// Seule lecture du pays d'un fichier installé : son « country », sinon le début de son nom.
std::optional<std::string> country_for_installed(const InstalledFileMeta& record);

struct LayerFileName {
    std::string key;
    std::string label;
    std::string file;
};

// Le pays est pris tel quel, lettres ASCII en minuscules.
LayerFileName layer_file_name(std::string_view country, const AeroLayer& layer);

const AeroLayer* aero_layer(std::string_view key);

// Un nom simple du dossier, sous les règles des fichiers de cartes ; refus :
// « {name}: nom de fichier invalide ».
Result<std::filesystem::path> safe_geojson_file_path(const std::filesystem::path& folder, std::string_view name);

// Le chemin du fichier d'un enregistrement, seulement quand ce fichier est bien le fichier de
// calque de son pays et de sa clé : jamais « metadata.json », un « .tmp » ni un autre nom.
Result<std::filesystem::path> installed_layer_path(const std::filesystem::path& folder,
                                                   const InstalledFileMeta& record);

}  // namespace ventrel_lib::geojson_data
