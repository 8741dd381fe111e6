/*
 * Creates the folders and terrain caches that the map data relies on, and hands out the root path
 * held by DataFolders.
 */
#include "oaci_data/data_root.hpp"

#include "common/directories.hpp"
#include "oaci_data/terrain_caches.hpp"

namespace ventrel_lib::oaci_data {

Status init_root(const std::filesystem::path& root) {
    if (auto made = create_directory_tree(root / TERRAIN_DIRECTORY, "création dossier DATA"); !made) return made;
    if (auto made = create_directory_tree(root / FONTS_DIRECTORY, "création dossier polices OACI"); !made) return made;
    // Reached only when both folder calls succeeded: a failure above returns first.
    create_terrain_caches();
    return success();
}

Result<std::filesystem::path> data_root(const app_context::DataFolders& folders) {
    if (!folders.data) return fail(DATA_ROOT_NOT_INITIALISED);
    return *folders.data;
}

}  // namespace ventrel_lib::oaci_data
