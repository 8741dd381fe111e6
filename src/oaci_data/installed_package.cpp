/*
 * Compares a country package with the disk, and deletes the files an update has left behind. The
 * presence check resolves the path of each announced file and compares its length, ending at the
 * first mismatch. The cleanup turns install records into sets of paths and removes those of the
 * previous record that are not in the set to keep.
 */
#include "oaci_data/installed_package.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "oaci_data/data_root.hpp"
#include "oaci_data/paths.hpp"

namespace ventrel_lib::oaci_data {

namespace {

namespace fs = std::filesystem;

// Suit les liens, comme une lecture des métadonnées du fichier.
bool has_size(const Result<fs::path>& path, std::uint64_t size) {
    if (!path) return false;
    std::error_code error;
    const auto found = fs::file_size(*path, error);
    // The error is tested first because file_size returns a meaningless size when it fails.
    return !error && found == size;
}

bool artifact_present(const fs::path& root, const DistributedArtifact& artifact, bool is_relief) {
    return has_size(distributed_artifact_path(root, artifact.file, is_relief), artifact.size);
}

void add_named(std::set<fs::path>& paths, const fs::path& folder, std::string_view name) {
    // Joining an absolute name would replace the folder entirely, and these paths may later be
    // unlinked, so names are filtered before the join.
    if (!name.empty() && safe_name(name)) paths.insert(folder / name);
}

}  // namespace

bool distributed_package_present(const app_context::DataFolders& folders, const DistributedCountry& package,
                                 const std::vector<DistributedFont>& fonts) {
    const auto root = data_root(folders);
    if (!root) return false;
    if (!artifact_present(*root, package.pmtiles, false)) return false;
    for (const auto& raster : package.terrain) {
        if (!artifact_present(*root, raster, true)) return false;
    }
    // An archive the package does not announce is skipped; one it does announce must be there.
    for (const auto& archive : {package.terrain_rasters.terrarium, package.terrain_rasters.hypsometric}) {
        if (archive && !artifact_present(*root, *archive, false)) return false;
    }
    for (const auto& agglomeration : package.agglomerations) {
        if (!artifact_present(*root, agglomeration, false)) return false;
    }
    if (!artifact_present(*root, package.peak, false) || !artifact_present(*root, package.railway, false)) return false;
    for (const auto& font : fonts) {
        if (!has_size(font_path(folders, font.font, font.range), font.size)) return false;
    }
    return true;
}

std::set<fs::path> install_file_paths(const fs::path& root, const CountryInstall& install) {
    std::set<fs::path> paths;
    add_named(paths, root, install.pmtiles);
    for (const auto& name : install.agglomeration_files) add_named(paths, root, name);
    for (const auto* name : {&install.peak_file, &install.railway_file, &install.terrain_terrarium,
                             &install.terrain_hypsometric}) {
        add_named(paths, root, *name);
    }
    for (const auto& name : install.terrain_files) add_named(paths, root / TERRAIN_DIRECTORY, name);
    return paths;
}

// Expects metadata that already holds the new install, since whatever it does not name may be
// deleted. If the previous entry names a.pmtiles and peaks.json and the new one b.pmtiles and
// peaks.json, with no other country using them, only a.pmtiles goes and the result is 1.
Result<std::uint64_t> remove_superseded_install_files(const fs::path& root,
                                                      const std::optional<CountryInstall>& previous,
                                                      const OaciMetadata& metadata) {
    if (!previous) return std::uint64_t{0};
    std::set<fs::path> keep;
    // Files shared between countries are kept as long as one entry still names them.
    for (const auto& [code, install] : metadata.countries) keep.merge(install_file_paths(root, install));
    std::uint64_t removed = 0;
    // Le fond mondial et ses reliefs ne sont à aucun pays, même si une vieille entrée les nomme.
    for (const char* world : WORLD_FILES) keep.insert(root / world);
    for (const auto& path : install_file_paths(root, *previous)) {
        if (keep.contains(path)) continue;
        // unlink et non remove : un dossier posé à la place d'un fichier n'est jamais supprimé.
        if (::unlink(path.c_str()) == 0) {
            // Counts real deletions only; a file already gone falls to the ENOENT case and adds
            // nothing.
            ++removed;
        } else if (errno != ENOENT) {
            const std::error_code error(errno, std::generic_category());
            // Stops at the first failure without restoring earlier deletions. A later run with the
            // same arguments passes over those files as absent.
            return fail("suppression de l'ancienne donnée " + path.string() + ": " + error.message());
        }
    }
    return removed;
}

}  // namespace ventrel_lib::oaci_data
