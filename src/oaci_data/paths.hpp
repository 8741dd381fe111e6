#pragma once

// Noms et chemins sous la racine des données cartographiques, adresses de la distribution.
// Fonctions pures : rien ne touche le disque ici.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

// Nom de fichier simple : non vide, ni séparateur, ni octet de contrôle, ni « . » ni « .. »,
// y compris sous forme percent-encodée.
Result<std::string> safe_name(std::string_view name);

// Polices et plages de glyphes autorisées, dans l'ordre où le disque est examiné.
inline constexpr std::array<std::string_view, 3> GLYPH_FONTS = {"Noto Sans Regular", "Noto Sans Bold",
                                                                "Noto Sans Italic"};
inline constexpr std::array<std::string_view, 5> GLYPH_RANGES = {"0-255", "256-511", "512-767", "768-1023",
                                                                 "8192-8447"};

// Police ou plage hors de la table : « police OACI non autorisée » ; dossier des polices pas prêt :
// « dossier DATA OACI non initialisé ».
Result<std::filesystem::path> font_path(const app_context::DataFolders& folders, std::string_view font,
                                        std::string_view range);

// `file` est le nom de fichier de l'artefact du manifeste.
Result<std::filesystem::path> distributed_artifact_path(const std::filesystem::path& root, std::string_view file,
                                                        bool is_relief);

Result<std::filesystem::path> partial_download_path(const std::filesystem::path& target);

// Chaque segment de la clé est un simple nom (même décodé), sans « ? » ni « # », puis encodé en
// %XX hors des caractères non réservés.
Result<std::string> distribution_object_url(std::string_view base, std::string_view key);

}  // namespace ventrel_lib::oaci_data
