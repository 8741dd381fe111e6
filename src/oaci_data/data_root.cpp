#include "oaci_data/data_root.hpp"

#include "common/directories.hpp"
#include "common/set_once.hpp"
#include "app_context/app_handle.hpp"

namespace ventrel_lib::oaci_data {

namespace {

SetOnce<std::filesystem::path>& data_root_cell() {
    static SetOnce<std::filesystem::path> cell;
    return cell;
}

}  // namespace

Status init_root(const std::filesystem::path& root) {
    if (auto made = create_directory_tree(root / TERRAIN_DIRECTORY, "création dossier DATA"); !made) return made;
    if (auto made = create_directory_tree(root / FONTS_DIRECTORY, "création dossier polices OACI"); !made) return made;
    data_root_cell().set(root);
    return success();
}

Result<std::filesystem::path> data_root() {
    const auto* root = data_root_cell().get();
    if (root == nullptr) return fail(DATA_ROOT_NOT_INITIALISED);
    return *root;
}

Status init(const app_context::AppHandle& app) {
    auto directory = app.application_data_directory();
    if (!directory) return directory.failure();
    return init_root(*directory / DATA_ROOT_DIRECTORY);
}

}  // namespace ventrel_lib::oaci_data
