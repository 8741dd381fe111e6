#pragma once

// Clés d'archive de la distribution météo : vérification, chemins des fichiers d'une entrée du
// cache et adresse de l'objet dans la distribution.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::weather_cache {

// La clé acceptée (blancs autour et « / » de tête retirés), ou « clé d'archive météo invalide: »
// suivi de la clé reçue. Appelée sur une clé déjà décodée des « %XX ».
Result<std::string> sanitized_key(std::string_view key);

struct CachePaths {
    std::filesystem::path data;   // NAME.bin
    std::filesystem::path index;  // NAME.idx
};

// Les deux fichiers d'une clé acceptée, sous `root`.
Result<CachePaths> cache_paths(const std::filesystem::path& root, std::string_view accepted_key);

// NAME.idx.part, le fichier temporaire de write_index.
std::filesystem::path index_part_path(const std::filesystem::path& index_path);

// `base` + « / » + la clé, chaque segment encodé en « %XX » : ni « ? », ni « # », ni un « %2e »
// relu plus loin ne sortent de la distribution. Échec : « clé météo invalide: » + la clé reçue.
Result<std::string> weather_distribution_url(std::string_view base, std::string_view key);

}  // namespace ventrel_lib::weather_cache
