#pragma once

// Caches du relief, communs au processus. Une installation ou un retrait de pays les vide pour
// que la requête suivante ouvre ce que nomment les métadonnées.

#include <atomic>
#include <cstdint>

namespace ventrel_lib::oaci_data {

// Génération des caches : un rendu commencé sous une génération plus ancienne n'est pas gardé.
std::uint64_t terrain_cache_generation();

// Crée d'avance les caches, le tableau des rendus en cours, celui des lecteurs et la limite des
// rendus (à l'initialisation de la racine).
void create_terrain_caches();

// Avance la génération puis vide les caches déjà créés. Ne manque jamais.
void clear_terrain_caches();

}  // namespace ventrel_lib::oaci_data
