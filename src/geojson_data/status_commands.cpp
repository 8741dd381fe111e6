/*
 * Applies activation changes to the installed records and answers with a status rebuilt from the
 * publication sources. A command normalises the country, runs its change on the blocking pool,
 * then fetches the listing and manifest anew and builds the status on the pool. The metadata lock
 * belongs to the change alone and is released before any network wait. Within a change, the
 * metadata is read after the lock is taken and written as the last step, so an error on the way
 * leaves the stored records as they were.
 */
#include "geojson_data/status_commands.hpp"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "commands/json_text_reply.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "geojson_data/layer_download.hpp"
#include "geojson_data/published_files.hpp"
#include "oaci_data/country_removal.hpp"
#include "runtime/runtime.hpp"

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::geojson_data {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using MetadataGuard = std::optional<Result<PoisoningMutex::Guard>>;

// Tenu de la lecture jusqu'après l'écriture ; sans verrou posé (outils), rien n'est tenu.
MetadataGuard hold_metadata_lock(const app_context::DataFolders& folders) {
    // Three outcomes: empty when no lock is configured, a failure when locking failed, or a guard.
    // Callers must therefore test both levels, and keep the value alive for as long as the records
    // are in use.
    MetadataGuard held;
    if (folders.geojson_metadata_write_lock) held.emplace(folders.geojson_metadata_write_lock->lock());
    return held;
}

Status stamp_and_write(const app_context::DataFolders& folders, InstalledMetadata& metadata,
                       const std::string& country) {
    metadata.updated_at = now_iso();
    // The country last changed becomes the one stored in the metadata, which layer reading uses to
    // choose a file name when no records exist.
    metadata.country = country;
    return write_metadata(folders, metadata);
}

// La modification sous le verrou, sur le groupe bloquant, puis l'état neuf.
template <class Change>
runtime::Task<commands::CommandResult> change_then_answer(commands::CommandContext context, Change change) {
    auto folders = context.app.state().get<app_context::DataFolders>();
    if (!folders) co_return fail(json(GEOJSON_DIR_NOT_INITIALISED));
    auto country = normalize_country(context.args.text("country"));
    if (!country) co_return fail(json(country.error()));
    // The work owns copies of the change and the country code and shares the folders, so it holds
    // no reference into this coroutine.
    auto work = [folders, change, code = *country]() { return change(*folders, code); };
    auto changed = co_await runtime::run_blocking(std::move(work));
    // A failed change is answered at once, before any request to the sources.
    if (!changed) co_return fail(json(changed.error()));
    auto fresh = fresh_status(context.app, *country);
    auto status = co_await std::move(fresh);
    if (!status) co_return fail(json(status.error()));
    co_return status_reply(*status);
}

}  // namespace

commands::CommandResult status_reply(const GeojsonDataStatus& status) {
    // Compact output with accented letters left unescaped. Invalid UTF-8 is replaced by U+FFFD,
    // where the default handler would throw.
    return commands::json_text_reply(status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

runtime::Task<Result<GeojsonDataStatus>> fresh_status(app_context::AppHandle app, std::string country) {
    auto folders = app.state().get<app_context::DataFolders>();
    if (!folders) co_return fail(GEOJSON_DIR_NOT_INITIALISED);
    const AeroSources sources = aero_sources(app);
    auto joined = join_listing_and_manifest(sources);
    // Shared so that the sources keep one address while the work is copied or moved: the inputs
    // hold pointers into them.
    auto published = std::make_shared<PublicationSources>(co_await std::move(joined));
    auto build = [folders, published, addresses = sources.addresses, country]() {
        StatusInputs inputs;
        inputs.country = country;
        // A null pointer tells the status builder that this source could not be obtained, which
        // differs from an empty listing.
        inputs.index = published->index ? &*published->index : nullptr;
        inputs.manifest = published->manifest ? &*published->manifest : nullptr;
        return build_status(*folders, addresses, inputs);
    };
    co_return co_await runtime::run_blocking(std::move(build));
}

// The two directions are not symmetrical. Activating sets the flag on existing records;
// deactivating deletes the files and records, so going back requires a new download.
Status set_country_active(const app_context::DataFolders& folders, const std::string& country, bool active) {
    auto held = hold_metadata_lock(folders);
    if (held && !*held) return held->failure();
    InstalledMetadata metadata = read_metadata(folders);
    if (active) {
        bool found = false;
        for (auto& record : metadata.files) {
            if (country_for_installed(record) != country) continue;
            // Applies to every layer of the country, including those that had been switched off
            // one by one.
            record.active = true;
            found = true;
        }
        // Only layer records count here: a country with nothing but a chart package cannot be
        // activated.
        if (!found) return fail(country + NOTHING_INSTALLED);
        return stamp_and_write(folders, metadata, country);
    }

    auto folder = geojson_dir(folders);
    if (!folder) return folder.failure();
    std::vector<InstalledFileMeta> kept;
    bool removed = false;
    for (const auto& record : metadata.files) {
        if (country_for_installed(record) != country) {
            // Records of other countries, and those whose country cannot be derived, are carried
            // over unchanged.
            kept.push_back(record);
            continue;
        }
        auto path = safe_geojson_file_path(*folder, record.file);
        if (!path) return path.failure();
        std::error_code error;
        fs::remove(*path, error);
        // A file that is already gone counts as removed. As the records are written last, a
        // removal that stopped halfway can be requested again and passes over the files it had
        // deleted.
        if (error && error != std::errc::no_such_file_or_directory) {
            return fail("suppression " + record.file + ": " + error.message());
        }
        removed = true;
    }
    metadata.files = std::move(kept);
    // Verrou des cartes pris pendant que celui des données aéronautiques est tenu, jamais l'inverse.
    auto chart_removed = oaci_data::remove_country(folders, country);
    if (!chart_removed) return chart_removed.failure();
    // Either part is enough for success: a country with a chart package and no layers can be
    // removed. The error is kept for when neither had anything.
    if (!removed && !*chart_removed) return fail(country + NOTHING_INSTALLED);
    return stamp_and_write(folders, metadata, country);
}

// Changes the flag alone and leaves the file in place, so a layer can be switched back on without
// downloading. If several records share the country and key, all of them change.
Status set_layer_active(const app_context::DataFolders& folders, const std::string& country, const std::string& key,
                        bool active) {
    auto held = hold_metadata_lock(folders);
    if (held && !*held) return held->failure();
    InstalledMetadata metadata = read_metadata(folders);
    bool found = false;
    for (auto& record : metadata.files) {
        if (record.key != key || country_for_installed(record) != country) continue;
        record.active = active;
        found = true;
    }
    if (!found) return fail(country + " " + key + LAYER_NOT_IMPORTED);
    return stamp_and_write(folders, metadata, country);
}

runtime::Task<commands::CommandResult> check_geojson_updates(commands::CommandContext context) {
    // The country is optional here, unlike in the two commands that change something.
    auto country = normalize_country(context.args.optional_text("country"));
    if (!country) co_return fail(json(country.error()));
    auto fresh = fresh_status(context.app, *country);
    auto status = co_await std::move(fresh);
    if (!status) co_return fail(json(status.error()));
    co_return status_reply(*status);
}

runtime::Task<commands::CommandResult> set_geojson_country_active(commands::CommandContext context) {
    // Read before the context is moved into change_then_answer below.
    const bool active = context.args.boolean("active");
    // Lambda nommée : GCC 12 détruit deux fois une lambda temporaire d'une expression co_await.
    auto change = [active](const app_context::DataFolders& folders, const std::string& country) {
        return set_country_active(folders, country, active);
    };
    co_return co_await change_then_answer(std::move(context), std::move(change));
}

runtime::Task<commands::CommandResult> set_geojson_data_active(commands::CommandContext context) {
    const bool active = context.args.boolean("active");
    const std::string key = context.args.text("key");
    // Flag and key are captured by value because the change runs later, on a pool thread.
    auto change = [active, key](const app_context::DataFolders& folders, const std::string& country) {
        return set_layer_active(folders, country, key, active);
    };
    co_return co_await change_then_answer(std::move(context), std::move(change));
}

}  // namespace ventrel_lib::geojson_data
