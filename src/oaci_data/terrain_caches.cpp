#include "oaci_data/terrain_caches.hpp"

#include <mutex>

#include "oaci_data/rendered_terrain.hpp"
#include "oaci_data/terrain_pmtiles.hpp"
#include "oaci_data/terrain_raster.hpp"

namespace ventrel_lib::oaci_data {

namespace {

std::atomic<std::uint64_t> TERRAIN_CACHE_GENERATION{0};

}  // namespace

std::uint64_t terrain_cache_generation() { return TERRAIN_CACHE_GENERATION.load(std::memory_order_seq_cst); }

void create_terrain_caches() {
    terrain_raster_cache();
    create_rendered_terrain_statics();
    create_terrain_readers();
}

void clear_terrain_caches() {
    TERRAIN_CACHE_GENERATION.fetch_add(1, std::memory_order_seq_cst);
    // Un verrou à la fois ; les rendus en cours finissent sans remplir le cache (génération périmée).
    {
        auto& rasters = terrain_raster_cache();
        std::lock_guard lock(rasters.mutex);
        rasters.cache.clear();
    }
    clear_rendered_terrain_cache();
    clear_terrain_readers();
}

}  // namespace ventrel_lib::oaci_data
