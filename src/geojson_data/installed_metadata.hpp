#pragma once

// Fichiers de calques installés : « metadata.json » du dossier des données aéronautiques, son
// écriture d'un seul tenant et sa remise en accord avec les fichiers présents.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::geojson_data {

inline constexpr const char* METADATA_FILE_NAME = "metadata.json";

struct InstalledFileMeta {
    std::string key;
    // Lu seulement par country_for_installed.
    std::optional<std::string> country;
    std::string file;
    std::string downloaded_at;
    std::optional<std::string> airac_cycle;
    std::optional<std::uint64_t> size;
    bool active = true;
    // « SIA » ou « openAIP » ; absent pour un enregistrement refait depuis le dossier.
    std::optional<std::string> source;
    std::optional<std::string> sha256;

    bool operator==(const InstalledFileMeta&) const = default;
};

struct InstalledMetadata {
    std::optional<std::string> country;
    std::optional<std::string> updated_at;
    std::vector<InstalledFileMeta> files;

    bool operator==(const InstalledMetadata&) const = default;
};

struct MetadataReading {
    InstalledMetadata metadata;
    // Un message par enregistrement illisible laissé de côté ; les autres sont gardés.
    std::vector<std::string> skipped_records;
};

// Faute : le texte du lecteur JSON, pour un fichier illisible dans son ensemble.
Result<MetadataReading> parse_installed_metadata(std::string_view text);

// Indenté de deux espaces, membres dans l'ordre des champs, null pour les absents, sans fin de
// ligne finale.
Result<std::string> installed_metadata_text(const InstalledMetadata& metadata);

// Pays sans code d'abord, puis code, clé et nom de fichier, octet par octet.
bool installed_file_order(const InstalledFileMeta& a, const InstalledFileMeta& b);

struct ListedFile {
    std::string name;  // octets hors UTF-8 remplacés
    std::uint64_t size;
    std::optional<std::int64_t> modified_s;
};

// Fichiers ordinaires du dossier ; dossiers, liens et entrées illisibles laissés de côté.
std::vector<ListedFile> list_regular_files(const std::filesystem::path& folder);

// Ne manque jamais : fichier absent ou illisible donne l'enregistrement vide ; un enregistrement
// illisible est laissé de côté (message sur l'erreur standard), les autres restent.
InstalledMetadata read_metadata(const app_context::DataFolders& folders);

// Remplace le fichier d'un coup. L'appelant tient `geojson_metadata_write_lock`.
Status write_metadata(const app_context::DataFolders& folders, const InstalledMetadata& metadata);

// Enregistrements accordés aux fichiers de calques présents ; réécrit le fichier s'il a fallu
// en retirer ou en ajouter. Prend le verrou lui-même.
Result<InstalledMetadata> read_synced_metadata(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::geojson_data
