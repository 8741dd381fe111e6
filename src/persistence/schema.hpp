#pragma once

#include "common/result.hpp"
#include "persistence/sqlite.hpp"

namespace ventrel_lib::persistence {

// Crée les tables manquantes, ajoute les colonnes des versions antérieures, puis les index.
Status prepare_schema(const Connection& connection);

}  // namespace ventrel_lib::persistence
