#include "weather_cache/cache_root.hpp"

#include "common/directories.hpp"
#include "common/set_once.hpp"
#include "app_context/app_handle.hpp"

namespace ventrel_lib::weather_cache {

namespace {
SetOnce<std::filesystem::path>& root_cell() {
    static SetOnce<std::filesystem::path> cell;
    return cell;
}
}  // namespace

Status init_weather_cache(const app_context::AppHandle& app) {
    auto directory = app.application_data_directory();
    if (!directory) return directory.failure();
    const auto root = *directory / WEATHER_CACHE_DIRECTORY;
    if (auto made = create_directory_tree(root, "création du cache météo impossible"); !made) return made;
    root_cell().set(root);
    return success();
}

Result<std::filesystem::path> weather_cache_root() {
    const auto* root = root_cell().get();
    if (root == nullptr) return fail(WEATHER_CACHE_NOT_INITIALISED);
    return *root;
}

}  // namespace ventrel_lib::weather_cache
