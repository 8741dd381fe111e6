#pragma once

// Retrait d'un pays : ses fichiers (sauf ceux qu'un autre pays installé nomme encore), son
// entrée de « oaci-data.json », puis les caches du relief. Le fond mondial et les polices restent.

#include <string_view>

#include "app_context/data_folders.hpp"
#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

// Vrai : le pays était inscrit et a été retiré ; faux : il ne l'était pas, rien n'a changé.
Result<bool> remove_country(const app_context::DataFolders& folders, std::string_view country);

}  // namespace ventrel_lib::oaci_data
