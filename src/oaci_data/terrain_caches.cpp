#include "oaci_data/terrain_caches.hpp"

namespace ventrel_lib::oaci_data {

namespace {

std::atomic<std::uint64_t> TERRAIN_CACHE_GENERATION{0};

}  // namespace

std::uint64_t terrain_cache_generation() { return TERRAIN_CACHE_GENERATION.load(std::memory_order_acquire); }

void clear_terrain_caches() {
    TERRAIN_CACHE_GENERATION.fetch_add(1, std::memory_order_acq_rel);
    // Les caches des rasters, des tuiles rendues et des lecteurs d'archives viendront avec le rendu du relief.
}

}  // namespace ventrel_lib::oaci_data
