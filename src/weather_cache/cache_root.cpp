/*
 * Creates the cache root under the application directory, and separately hands back the root
 * recorded in the data folders, or a fixed error when there is none; storing the created path is
 * left to the caller.
 */
#include "weather_cache/cache_root.hpp"

#include "common/directories.hpp"

namespace ventrel_lib::weather_cache {

Result<std::filesystem::path> init_weather_cache(const std::filesystem::path& application_directory) {
    auto root = application_directory / WEATHER_CACHE_DIRECTORY;
    if (auto made = create_private_directory_tree(root, "création du cache météo impossible"); !made) {
        return made.failure();
    }
    // Un cache laissé ouvert par une version antérieure redevient privé.
    std::error_code ignored;
    // A failed mode change is ignored: the root is still returned.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    return root;
}

Result<std::filesystem::path> weather_cache_root(const app_context::DataFolders& folders) {
    if (!folders.weather_cache) return fail(WEATHER_CACHE_NOT_INITIALISED);
    return *folders.weather_cache;
}

}  // namespace ventrel_lib::weather_cache
