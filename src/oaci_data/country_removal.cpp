#include "oaci_data/country_removal.hpp"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/ascii_case.hpp"
#include "common/white_space.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/installed_package.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_data/terrain_caches.hpp"

namespace ventrel_lib::oaci_data {

namespace {

namespace fs = std::filesystem;

// Fichiers de l'entrée dans l'ordre du retrait ; un nom qui n'est pas un simple nom est passé.
std::vector<fs::path> removal_order(const fs::path& root, const CountryInstall& entry) {
    std::vector<fs::path> paths;
    const auto add = [&](const fs::path& folder, const std::string& name) {
        if (!name.empty() && safe_name(name)) paths.push_back(folder / name);
    };
    add(root, entry.pmtiles);
    for (const auto& name : entry.agglomeration_files) add(root, name);
    add(root, entry.peak_file);
    add(root, entry.railway_file);
    for (const auto& name : entry.terrain_files) add(root / TERRAIN_DIRECTORY, name);
    add(root, entry.terrain_terrarium);
    add(root, entry.terrain_hypsometric);
    return paths;
}

}  // namespace

Result<bool> remove_country(const app_context::DataFolders& folders, std::string_view country) {
    const std::string code = ascii_upper(trim_white_space(country));
    if (!folders.metadata_write_lock) return fail(DATA_ROOT_NOT_INITIALISED);
    auto held = folders.metadata_write_lock->lock();
    if (!held) return held.failure();
    OaciMetadata metadata = read_metadata(folders);
    const auto found = metadata.countries.find(code);
    if (found == metadata.countries.end()) return false;
    const CountryInstall removed = found->second;
    metadata.countries.erase(found);
    clear_terrain_caches();
    auto root = data_root(folders);
    if (!root) return root.failure();

    // Un fichier qu'un pays restant nomme encore reste, quel que soit son rôle chez lui.
    std::set<fs::path> kept;
    for (const auto& [other, entry] : metadata.countries) kept.merge(install_file_paths(*root, entry));
    // Jamais retirés avec un pays, même si une entrée les nomme.
    for (const char* name : WORLD_FILES) kept.insert(*root / name);
    for (const fs::path& path : removal_order(*root, removed)) {
        if (kept.contains(path)) continue;
        // unlink : un dossier à la place du fichier n'est jamais retiré ; un échec est passé.
        ::unlink(path.c_str());
    }
    if (auto written = write_metadata(folders, metadata); !written) return written.failure();
    clear_terrain_caches();
    return true;
}

}  // namespace ventrel_lib::oaci_data
