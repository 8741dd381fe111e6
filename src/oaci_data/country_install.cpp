/*
 * Brings one country's data package up to date from the published manifest, or reports that there
 * is nothing to install. The manifest is fetched and checked, compared with the recorded metadata
 * and the files on disk, and what is needed becomes a job list; package and world files are
 * downloaded to a staging folder, fonts straight to their final place. Staged files are moved into
 * place before the metadata names the new package, and replaced files are deleted only after that
 * write. A lock per country is held for the whole run, the metadata lock only while the metadata
 * is reread and rewritten.
 */
#include "oaci_data/country_install.hpp"

#include <iostream>
#include <set>
#include <system_error>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/ascii_case.hpp"
#include "common/white_space.hpp"
#include "oaci_data/artifact_download.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "oaci_data/distribution_service.hpp"
#include "oaci_data/download_runner.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/installed_package.hpp"
#include "oaci_data/manifest_fetch.hpp"
#include "oaci_data/manifest_rules.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_data/terrain_caches.hpp"
#include "runtime/runtime.hpp"

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::oaci_data {

namespace {

namespace fs = std::filesystem;

// Relative to the data root. Each country stages in its own lower-case subfolder, so FR uses
// .downloads/fr and record_install can delete that folder whole without touching another country's
// download.
constexpr const char* STAGING_DIRECTORY = ".downloads";

Status cancelled() { return fail(std::string(DOWNLOAD_CANCELLED)); }

// Lower case is refused, so callers normalise first: " fr" trimmed and upper-cased passes, "FRA"
// fails on size. The size test comes first because it guards both index accesses.
bool is_country_code(std::string_view code) {
    return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

// La liste des téléchargements, chaque cible et chaque place finale une seule fois : deux
// entrées sur un même fichier écriraient le même fichier partiel en même temps.
class JobList {
public:
    JobList(fs::path root, fs::path staging) : root_(std::move(root)), staging_(std::move(staging)) {}

    // The empty last member means there is no later move, so the target is the only path claimed
    // for a font.
    Status push_final(std::string label, const DistributedFont& font, fs::path target) {
        return push({std::move(label), font.key, font.sha256, std::move(target), font.size, std::nullopt});
    }

    // The staging path repeats the final path below the root: root/a/b becomes staging/a/b. Two
    // files that differ only by folder therefore stay apart while staged.
    Status push_staged(std::string label, const DistributedArtifact& artifact, bool is_relief) {
        auto final_path = distributed_artifact_path(root_, artifact.file, is_relief);
        if (!final_path) return final_path.failure();
        const fs::path below = final_path->lexically_relative(root_);
        // lexically_relative works on the text of the paths alone. It gives an empty path when no
        // relation exists and a leading ".." when the file lies outside the root; joined to the
        // staging folder, such a path would escape it.
        if (below.empty() || *below.begin() == "..") return fail("chemin distribué hors DATA: " + final_path->string());
        return push({std::move(label), artifact.key, artifact.sha256, staging_ / below, artifact.size, *final_path});
    }

    // Place d'un fichier qu'aucune entrée de la liste ne peut prendre (le fond mondial déjà en place).
    void reserve(const fs::path& path) { files_.insert(path); }

    // Empties the list, so it is called once, after the last push.
    std::vector<DownloadJob> take() { return std::move(jobs_); }

private:
    Status push(DownloadJob job) {
        // Une clé refusée arrête la liste avant tout téléchargement.
        if (auto url = distribution_object_url("", job.key); !url) return url.failure();
        // Both the staging path and the final path are claimed. A package file that resolves to a
        // reserved world file, or to the place of an earlier entry, is refused here. A refused job
        // may leave its first path claimed, which is harmless because callers then abandon the
        // whole list.
        for (const fs::path* path : {&job.target, job.install_to ? &*job.install_to : nullptr}) {
            if (path != nullptr && !files_.insert(*path).second) {
                return fail("deux entrées du manifeste visent le même fichier: " + path->string());
            }
        }
        jobs_.push_back(std::move(job));
        return success();
    }

    fs::path root_;
    fs::path staging_;
    std::set<fs::path> files_;
    std::vector<DownloadJob> jobs_;
};

// Keeps the manifest order, and a single refused name fails the whole list.
Result<std::vector<std::string>> safe_names(const std::vector<DistributedArtifact>& artifacts) {
    std::vector<std::string> names;
    for (const auto& artifact : artifacts) {
        auto name = safe_name(artifact.file);
        if (!name) return name.failure();
        names.push_back(std::move(name).value());
    }
    return names;
}

// An absent artifact is recorded as an empty name, the same form relief_file gives in
// install_locked, so a package without that raster still compares equal on the next run.
Result<std::string> optional_name(const std::optional<DistributedArtifact>& artifact) {
    if (!artifact) return std::string();
    return safe_name(artifact->file);
}

// Builds the metadata entry for the package. The marker stored in source_build is what a later run
// compares to decide whether this version is already installed.
Result<CountryInstall> new_install(const DistributedCountry& package, const std::string& marker) {
    CountryInstall install;
    install.source_build = marker;
    std::optional<std::string> refused;
    // Le premier nom refusé l'emporte ; les suivants ne sont plus examinés.
    const auto take = [&refused](auto named, auto& field) {
        if (refused) return;
        if (named) {
            field = std::move(named).value();
        } else {
            refused = named.error();
        }
    };
    take(safe_name(package.pmtiles.file), install.pmtiles);
    take(safe_names(package.terrain), install.terrain_files);
    take(optional_name(package.terrain_rasters.terrarium), install.terrain_terrarium);
    take(optional_name(package.terrain_rasters.hypsometric), install.terrain_hypsometric);
    take(safe_names(package.agglomerations), install.agglomeration_files);
    take(safe_name(package.peak.file), install.peak_file);
    take(safe_name(package.railway.file), install.railway_file);
    if (refused) return fail(*refused);
    return install;
}

// Holds a pointer into the manifest without owning it; the manifest must outlive it, which the
// coroutine frame of install_locked ensures.
struct WorldFile {
    const char* label;
    const DistributedArtifact* artifact;
};

// Sous le verrou des métadonnées : inscription, fichiers remplacés, dossier de préparation, caches.
Status record_install(const app_context::DataFolders& folders, const fs::path& root, const std::string& code,
                      const CountryInstall& install, const std::optional<CountryInstall>& previous,
                      const std::string& world_marker, const fs::path& staging) {
    auto held = folders.metadata_write_lock->lock();
    if (!held) return held.failure();
    // Read again under the lock rather than reusing the copy taken before the downloads: another
    // country may have been recorded meanwhile, and writing the older copy would erase its entry.
    OaciMetadata metadata = read_metadata(folders);
    metadata.countries[code] = install;
    metadata.world_build = world_marker;
    // A failed write returns before any replaced file is deleted.
    if (auto written = write_metadata(folders, metadata); !written) return written;
    // Le paquet est inscrit : un reste de l'ancienne version ne fait pas échouer l'installation.
    if (auto removed = remove_superseded_install_files(root, previous, metadata); !removed) {
        std::cerr << "[oaci] paquet " << code << " installé, ancienne donnée laissée: " << removed.error() << std::endl;
    }
    // This overload reports through the error code instead of throwing; a staging folder left
    // behind does not undo a recorded install.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    // Clears again what may have been cached from replaced files since the clearing that preceded
    // the moves.
    clear_terrain_caches();
    return success();
}

// Updates only the world marker, for the case where the package and the world files are already in
// place but the recorded world version differs.
Status record_world(const app_context::DataFolders& folders, const std::string& world_marker) {
    auto held = folders.metadata_write_lock->lock();
    if (!held) return held.failure();
    OaciMetadata metadata = read_metadata(folders);
    metadata.world_build = world_marker;
    return write_metadata(folders, metadata);
}

// Stops at the first failure, and the caller then returns without recording the package. An empty
// list succeeds.
Status install_staged_files(const std::vector<StagedFile>& staged) {
    for (const auto& file : staged) {
        const fs::path folder = file.destination.parent_path();
        std::error_code error;
        // An existing folder is not an error here.
        fs::create_directories(folder, error);
        if (error) return fail("création " + folder.string() + ": " + error.message());
        if (auto moved = install_staged_file(file.staged, file.destination); !moved) return moved;
    }
    return success();
}

// The caller must hold the install lock for this code. The reference parameters stay valid because
// the caller awaits this task while its own frame owns the objects.
runtime::Task<Result<InstallOutcome>> install_locked(const app_context::AppHandle& app, const std::string& code,
                                                     DistributionService& service, const std::string& base_url) {
    auto fetched = co_await fetch_manifest(service.client(), base_url);
    if (auto* failed = std::get_if<ManifestFailed>(&fetched)) co_return fail(failed->message);
    // An absent manifest is an outcome, not an error; only a failed fetch is reported as a
    // failure.
    if (std::holds_alternative<ManifestAbsent>(fetched)) co_return InstallOutcome::CatalogUnavailable;
    const auto& manifest = std::get<OaciDistributionManifest>(fetched);
    const auto packages = packages_by_code(manifest);
    const auto found = packages.find(code);
    if (found == packages.end()) co_return InstallOutcome::NotPublished;
    const DistributedCountry& package = *found->second;
    // Must stay ahead of the code below, which dereferences manifest.world and the world rasters
    // without testing them.
    if (auto valid = check_country_package(manifest, code, package); !valid) co_return valid.failure();

    const auto folders = app.state().get<app_context::DataFolders>();
    if (!folders || !folders->metadata_write_lock) co_return fail(DATA_ROOT_NOT_INITIALISED);
    auto root_found = data_root(*folders);
    if (!root_found) co_return root_found.failure();
    const fs::path root = *root_found;
    const fs::path staging = root / STAGING_DIRECTORY / ascii_lower(code);
    const std::string marker = std::string(DISTRIBUTION_MARKER_PREFIX) + package.version;
    const DistributedWorld& world = *manifest.world;
    const std::string world_marker = std::string(DISTRIBUTION_MARKER_PREFIX) + world.version;

    // Disk work goes to the blocking group. The captured references remain valid because this
    // frame is suspended, not destroyed, during the wait.
    auto read_installed = [&]() -> Result<OaciMetadata> { return read_metadata(*folders); };
    auto read = co_await runtime::run_blocking(std::move(read_installed));
    if (!read) co_return read.failure();
    const OaciMetadata installed = std::move(read).value();
    // Copy of the entry before this run; record_install uses it to find the files the new version
    // replaces.
    std::optional<CountryInstall> previous;
    if (auto entry = installed.countries.find(code); entry != installed.countries.end()) previous = entry->second;
    const bool world_trusted = installed.world_build == world_marker;

    const std::vector<WorldFile> world_files = {
        {"Fond mondial (zooms 0–5)", &world.pmtiles},
        {"Relief mondial Terrarium (zooms 0–5)", &*world.terrain_rasters.terrarium},
        {"Relief mondial hypsométrique (zooms 0–5)", &*world.terrain_rasters.hypsometric},
    };
    // Points into world_files, which is const and therefore never reallocates under these
    // pointers.
    std::vector<const WorldFile*> world_missing;
    JobList list(root, staging);
    for (const WorldFile& file : world_files) {
        auto path = distributed_artifact_path(root, file.artifact->file, false);
        if (!path) co_return path.failure();
        auto matches = co_await artifact_matches(*path, file.artifact->size, file.artifact->sha256, world_trusted);
        if (!matches) co_return matches.failure();
        if (*matches) {
            // A world file already in place gets no job, so its path is claimed here to keep a
            // package entry from overwriting it.
            list.reserve(*path);
        } else {
            world_missing.push_back(&file);
        }
    }

    const auto relief_file = [](const std::optional<DistributedArtifact>& artifact) {
        return artifact ? artifact->file : std::string();
    };
    // The raster names are compared as well as the version. If the entry has no Terrarium name and
    // the manifest now gives one under the same version, the shortcut is refused and the package
    // is downloaded.
    if (previous && previous->source_build == marker &&
        previous->terrain_terrarium == relief_file(package.terrain_rasters.terrarium) &&
        previous->terrain_hypsometric == relief_file(package.terrain_rasters.hypsometric) && world_missing.empty()) {
        // GCC 12 copie mal un lambda temporaire à captures dans une expression co_await : il est
        // nommé d'abord (ici et plus bas).
        auto look = [&]() -> Result<bool> { return distributed_package_present(*folders, package, manifest.fonts); };
        const auto present = co_await runtime::run_blocking(std::move(look));
        // A failed look at the disk is treated like a missing file: the run continues to the
        // download instead of returning the error.
        if (present && *present) {
            if (!world_trusted) {
                auto record = [&] { return record_world(*folders, world_marker); };
                auto recorded = co_await runtime::run_blocking(std::move(record));
                if (!recorded) co_return recorded.failure();
            }
            co_return InstallOutcome::Installed;
        }
    }

    for (const auto& font : manifest.fonts) {
        auto target = font_path(*folders, font.font, font.range);
        if (!target) co_return target.failure();
        if (auto pushed = list.push_final("Police " + font.font + " " + font.range, font, *target); !pushed) {
            co_return pushed.failure();
        }
    }
    // The labels are copies, the artifacts pointers into the manifest held by this frame.
    std::vector<std::pair<std::string, const DistributedArtifact*>> staged_entries;
    for (const WorldFile* file : world_missing) staged_entries.emplace_back(file->label, file->artifact);
    staged_entries.emplace_back("Carte vectorielle", &package.pmtiles);
    for (const auto& file : package.agglomerations) staged_entries.emplace_back("Agglomérations " + file.file, &file);
    staged_entries.emplace_back("Sommets", &package.peak);
    staged_entries.emplace_back("Voies ferrées", &package.railway);
    for (const auto& [label, artifact] : staged_entries) {
        if (auto pushed = list.push_staged(label, *artifact, false); !pushed) co_return pushed.failure();
    }
    // Only these rasters pass true for is_relief, which takes part in choosing their final path.
    for (const auto& raster : package.terrain) {
        if (auto pushed = list.push_staged("Relief " + raster.file, raster, true); !pushed) co_return pushed.failure();
    }
    if (const auto& terrarium = package.terrain_rasters.terrarium) {
        if (auto pushed = list.push_staged("Tuiles de relief Terrarium", *terrarium, false); !pushed) {
            co_return pushed.failure();
        }
    }
    if (const auto& hypsometric = package.terrain_rasters.hypsometric) {
        if (auto pushed = list.push_staged("Tuiles de relief hypsométrique", *hypsometric, false); !pushed) {
            co_return pushed.failure();
        }
    }
    std::vector<DownloadJob> jobs = list.take();

    // Summed before the jobs are moved into the runner: sizes of 10, 20 and 5 bytes announce a
    // total of 35.
    std::uint64_t bytes_total = 0;
    for (const auto& job : jobs) bytes_total += job.size;
    DistributionProgressTracker tracker(app, code, jobs.size(), bytes_total);
    tracker.emit(true);

    std::optional<std::string> failure;
    std::vector<StagedFile> staged;
    DownloadResultHandler take_result = [&](Result<FinishedDownload> result) {
        // Tested before the result, so an error that arrives after a cancellation is reported as
        // the cancellation. Each false return leaves a reason in failure, read once the runner has
        // finished.
        if (CANCEL_REQUESTED.load()) {
            failure = std::string(DOWNLOAD_CANCELLED);
            return false;
        }
        if (!result) {
            failure = result.error();
            return false;
        }
        if (result->staged) staged.push_back(*result->staged);
        tracker.complete(result->label);
        return true;
    };
    co_await run_downloads(service.client(), base_url, std::move(jobs), &tracker, std::move(take_result));
    if (failure) co_return fail(*failure);
    // Catches a cancellation that came after the last handled result. From here on the flag is not
    // read again, so the moves and the record run to their end.
    if (CANCEL_REQUESTED.load()) co_return cancelled().failure();
    clear_terrain_caches();

    auto place = [&] { return install_staged_files(staged); };
    auto moved = co_await runtime::run_blocking(std::move(place));
    if (!moved) co_return moved.failure();
    auto install = new_install(package, marker);
    if (!install) co_return install.failure();
    auto record = [&] { return record_install(*folders, root, code, *install, previous, world_marker, staging); };
    auto recorded = co_await runtime::run_blocking(std::move(record));
    if (!recorded) co_return recorded.failure();
    co_return InstallOutcome::Installed;
}

}  // namespace

runtime::Task<Result<InstallOutcome>> install_country_task(app_context::AppHandle app, std::string country) {
    const std::string code = ascii_upper(trim_white_space(country));
    if (!is_country_code(code)) co_return fail("code pays OACI invalide: " + code);
    // Obtained before app is moved away in the call below.
    auto service = distribution_service(app);
    co_return co_await install_from_distribution(std::move(app), code, service->base_url);
}

runtime::Task<Result<InstallOutcome>> install_from_distribution(app_context::AppHandle app, std::string code,
                                                                std::string base_url) {
    auto service = distribution_service(app);
    // Une seule installation d'un pays à la fois : la suivante attend, puis trouve le paquet en place.
    const auto held = co_await service->install_locks.acquire(code);
    // Awaiting here keeps the lock and the referenced arguments alive until the install has
    // finished.
    co_return co_await install_locked(app, code, *service, base_url);
}

}  // namespace ventrel_lib::oaci_data
