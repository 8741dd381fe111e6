#pragma once

// Caches du relief, communs au processus. Une installation ou un retrait de pays les vide pour
// que la requête suivante ouvre ce que nomment les métadonnées.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace ventrel_lib::oaci_data {

// Génération des caches : un rendu commencé sous une génération plus ancienne n'est pas gardé.
std::uint64_t terrain_cache_generation();

// Crée d'avance les caches, le tableau des rendus en cours, celui des lecteurs et la limite des
// rendus (à l'initialisation de la racine).
void create_terrain_caches();

// Avance la génération puis vide les caches déjà créés. Ne manque jamais.
void clear_terrain_caches();

// Valeur tirée des métadonnées (pays installés), gardée pour une seule génération : la suivante
// la fait relire. Une valeur, de la taille des pays installés.
template <class T>
class PerTerrainGeneration {
public:
    // La valeur de la génération courante, si elle a déjà été lue.
    std::optional<T> cached() {
        std::lock_guard lock(mutex_);
        if (generation_ != terrain_cache_generation()) return std::nullopt;
        return value_;
    }

    // Lue à nouveau par `read` (hors verrou) ; la génération est prise avant la lecture, si bien
    // qu'un vidage pendant la lecture la laisse périmée.
    template <class Read>
    T refresh(Read read) {
        const std::uint64_t generation = terrain_cache_generation();
        T fresh = read();
        std::lock_guard lock(mutex_);
        generation_ = generation;
        value_ = fresh;
        return fresh;
    }

    template <class Read>
    T get(Read read) {
        if (auto known = cached()) return std::move(*known);
        return refresh(std::move(read));
    }

private:
    std::mutex mutex_;
    std::optional<std::uint64_t> generation_;
    T value_{};
};

}  // namespace ventrel_lib::oaci_data
