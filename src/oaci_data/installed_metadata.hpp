#pragma once

// Données cartographiques installées (« oaci-data.json » à la racine) : une entrée par pays
// installé et l'identité du fond mondial. Seul registre d'une installation.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

inline constexpr const char* METADATA_FILE_NAME = "oaci-data.json";

// Noms de fichiers simples ; le texte vide signifie « aucun ».
struct CountryInstall {
    std::string pmtiles;
    // « distribution: » suivi de la version du paquet installé.
    std::string source_build;
    // Dans le dossier « terrain », dans l'ordre du manifeste.
    std::vector<std::string> terrain_files;
    std::string terrain_terrarium;
    std::string terrain_hypsometric;
    std::vector<std::string> agglomeration_files;
    std::string peak_file;
    std::string railway_file;

    bool operator==(const CountryInstall&) const = default;
};

struct OaciMetadata {
    // Clé : le code pays en majuscules utilisé par l'installation.
    std::unordered_map<std::string, CountryInstall> countries;
    // « distribution: » suivi de la version du fond mondial installé ; vide sans fond mondial.
    std::string world_build;

    bool operator==(const OaciMetadata&) const = default;
};

// Faute : le texte du lecteur JSON.
Result<OaciMetadata> parse_oaci_metadata(std::string_view text);

// Texte du fichier : indenté de deux espaces, clés dans l'ordre des champs, sans fin de ligne finale.
Result<std::string> oaci_metadata_text(const OaciMetadata& metadata);

// Ne manque jamais : racine absente, fichier absent, illisible ou invalide donnent l'enregistrement vide.
OaciMetadata read_metadata(const app_context::DataFolders& folders);

// Remplace le fichier d'un coup : un lecteur voit l'ancien contenu ou le nouveau, jamais un mélange.
// Les écrivains tiennent `folders.metadata_write_lock` de leur lecture jusqu'après cette écriture.
Status write_metadata(const app_context::DataFolders& folders, const OaciMetadata& metadata);

}  // namespace ventrel_lib::oaci_data
