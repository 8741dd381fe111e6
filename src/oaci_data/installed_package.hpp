#pragma once

// Paquet d'un pays sur le disque : est-il déjà complet à sa place, et quels fichiers de la
// version précédente plus aucun pays installé ne nomme. Longueurs et noms seulement : aucun
// contenu n'est lu ici.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"
#include "oaci_data/distribution_manifest.hpp"
#include "oaci_data/installed_metadata.hpp"

namespace ventrel_lib::oaci_data {

// Vrai quand chaque fichier du paquet et chaque police du manifeste est à sa place avec la
// taille annoncée. Un chemin impossible à construire compte comme un fichier absent.
bool distributed_package_present(const app_context::DataFolders& folders, const DistributedCountry& package,
                                 const std::vector<DistributedFont>& fonts);

// Fichiers que nomme un pays installé ; les noms vides ou qui ne sont pas de simples noms de
// fichier sont laissés de côté.
std::set<std::filesystem::path> install_file_paths(const std::filesystem::path& root, const CountryInstall& install);

// Supprime les fichiers de l'installation précédente que ne nomme plus aucun pays des nouvelles
// métadonnées ; rend le nombre de fichiers supprimés. Un fichier déjà absent est passé sans bruit.
Result<std::uint64_t> remove_superseded_install_files(const std::filesystem::path& root,
                                                      const std::optional<CountryInstall>& previous,
                                                      const OaciMetadata& metadata);

}  // namespace ventrel_lib::oaci_data
