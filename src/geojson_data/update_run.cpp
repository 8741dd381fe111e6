/*
 * Updates one country by installing its chart package and its layer files side by side, then
 * recording the result and answering with a status. The chart part runs detached and reports
 * through a channel. The layer part fetches the publication lists, decides on the blocking pool
 * which files are outdated, starts one download for each and gathers the results through a shared
 * queue before merging them into the metadata. A global cancel flag, cleared at the start of a
 * run, links the cancel command to both. The chart result is awaited before the answer, even when
 * the layers fail.
 */
#include "geojson_data/update_run.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <variant>
#include <vector>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "airac/airac_cycle.hpp"
#include "common/file_io.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/layer_download.hpp"
#include "geojson_data/published_files.hpp"
#include "geojson_data/status_commands.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/country_install.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/runtime.hpp"

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::geojson_data {

namespace {

namespace asio = runtime::asio;
namespace fs = std::filesystem;
using oaci_data::CANCEL_REQUESTED;
using nlohmann::json;

// Un réveil manqué entre deux fils ne coûte que ce délai au ramassage.
constexpr std::chrono::milliseconds COLLECT_POLL{50};

using ChartResult = Result<oaci_data::InstallOutcome>;
using ChartChannel = runtime::OneShot<ChartResult>;

// Runs detached, where an escaping exception would go unnoticed; turning it into a failure lets
// the waiting side learn the cause.
runtime::Task<void> run_chart_install(app_context::AppHandle app, std::string country, ChartChannel::Sender sender) {
    try {
        auto install = oaci_data::install_country_task(std::move(app), std::move(country));
        sender.send(co_await std::move(install));
    } catch (const std::exception& error) {
        sender.send(fail(std::string(CHART_TASK_BROKEN) + error.what()));
    }
}

// Une tâche de téléchargement qui casse sans issue.
struct TaskBreakdown {
    std::string description;
};
using Finished = std::variant<LayerDownload, TaskBreakdown>;

// Issues des téléchargements dans l'ordre où ils finissent.
class Collector : public std::enable_shared_from_this<Collector> {
public:
    explicit Collector(asio::any_io_executor executor) : wake_(executor) {}

    // May be called from any thread. The result is queued before the wake-up is posted, so a woken
    // reader finds it. The timer is cancelled on its own executor because a timer object does not
    // support concurrent use.
    void push(Finished finished) {
        {
            std::lock_guard guard(mutex_);
            done_.push_back(std::move(finished));
        }
        // Le ramasseur peut être parti avant ce réveil : le réveil tient le ramasseur.
        asio::post(wake_.get_executor(), [self = shared_from_this()] { self->wake_.cancel(); });
    }

    // The queue is checked before any wait, so a result that arrived earlier is returned at once.
    // Expiry and cancellation both just lead to another check. Meant for one reader at a time,
    // since setting the timer again cancels a wait already pending on it.
    runtime::Task<Finished> next() {
        for (;;) {
            {
                // The scope ends before the wait below: the mutex must not stay locked while the
                // coroutine is suspended.
                std::lock_guard guard(mutex_);
                if (!done_.empty()) {
                    Finished finished = std::move(done_.front());
                    done_.pop_front();
                    co_return finished;
                }
            }
            wake_.expires_after(COLLECT_POLL);
            // Being woken completes the wait with an "aborted" error; redirecting it here keeps it
            // from being thrown.
            boost::system::error_code ignored;
            co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    }

private:
    std::mutex mutex_;
    std::deque<Finished> done_;
    asio::steady_timer wake_;
};

// Arguments are taken by value or shared because the download is detached and may outlive the run
// that started it.
runtime::Task<void> download_into(std::shared_ptr<Collector> collector, AeroSources sources,
                                  std::shared_ptr<app_context::DataFolders> folders, std::string country,
                                  std::string key, std::string file, DownloadSource source) {
    try {
        auto download = download_layer_file(*sources.client, *folders, std::move(country), std::move(key),
                                            std::move(file), std::move(source));
        collector->push(co_await std::move(download));
    } catch (const std::exception& error) {
        // An exception also produces a queue entry. The reader expects one entry per started
        // download and would go on polling for a missing one.
        collector->push(TaskBreakdown{error.what()});
    }
}

// Ce que la planification décide d'un fichier publié, calculé d'un coup sur le groupe bloquant.
struct FilePlan {
    PublishedFile file;
    // Starts as a failure, so a plan that was not filled in cannot lead to a download.
    Result<DownloadSource> source = fail(std::string());
    bool current = false;
};

// With the data part requested, plans holds one entry per published file in the same order, and
// run_layers relies on that position. Otherwise it is empty.
struct PlanReading {
    fs::path folder;
    InstalledIndex index;
    std::vector<FilePlan> plans;
};

Result<PlanReading> read_plan(const app_context::DataFolders& folders, const std::string& country,
                              const std::vector<PublishedFile>& published, const AeroManifest* manifest,
                              const SourceAddresses& addresses, const std::string& cycle, bool data_part) {
    auto folder = geojson_dir(folders);
    if (!folder) return folder.failure();
    auto records = read_synced_metadata(folders);
    if (!records) return records.failure();
    PlanReading reading{*folder, installed_index(records->files), {}};
    // Folder and index are returned even without the data part, because recording the run needs
    // both.
    if (!data_part) return reading;
    for (const auto& file : published) {
        // A source that cannot be determined is stored in the plan, not returned, so the other
        // files can still be updated.
        FilePlan plan{file, download_source(country, file, manifest, cycle, addresses), false};
        const std::string id = index_text(country, file.key);
        const fs::path path = *folder / file.file;
        // A record alone is not enough: if its file is missing from disk, the plan stays "not
        // current" and the file is downloaded again.
        if (plan.source && regular_file_exists(path)) {
            const auto found = reading.index.find(id);
            // Null for a file found on disk without a record; the file's modification time is
            // passed along for determining its cycle.
            const InstalledFileMeta* record = found != reading.index.end() ? &found->second : nullptr;
            const auto installed_cycle = cycle_of_installed(record, modified_time_text(path));
            plan.current = installed_file_is_current(record ? record->source : std::nullopt, installed_cycle,
                                                     reading.index, id, *folder, file, *plan.source, cycle);
        }
        reading.plans.push_back(std::move(plan));
    }
    return reading;
}

// Sous le verrou : les enregistrements du pays tels qu'ils sont au moment d'écrire l'emportent
// pour tout ce que la mise à jour n'a pas téléchargé (un calque éteint ou un pays retiré pendant
// la mise à jour le reste), et un fichier téléchargé de nouveau garde l'activation choisie.
Status record_run(const app_context::DataFolders& folders, const fs::path& folder, const std::string& country,
                  const InstalledIndex& before, const InstalledIndex& after, const std::set<std::string>& downloaded) {
    // Three views of the country meet here: before is the state at planning, after adds the
    // downloads to it, and latest is what the metadata says now. Locking before the read keeps
    // other holders of this lock from writing in between.
    std::optional<Result<PoisoningMutex::Guard>> held;
    if (folders.geojson_metadata_write_lock) {
        held.emplace(folders.geojson_metadata_write_lock->lock());
        if (!*held) return held->failure();
    }
    InstalledMetadata metadata = read_metadata(folders);
    InstalledIndex latest;
    // Must come before the removal below, which drops the country's rows from the metadata so they
    // can be rebuilt. Rows of other countries stay where they are.
    for (const auto& record : metadata.files) {
        const auto code = country_for_installed(record);
        if (code == country) latest.insert_or_assign(index_text(country, record.key), record);
    }
    std::erase_if(metadata.files, [&](const InstalledFileMeta& record) { return country_for_installed(record) == country; });

    for (const auto& [id, record] : after) {
        if (country_for_installed(record) != country) continue;
        const auto now = latest.find(id);
        if (downloaded.contains(id)) {
            // The new record replaces the old one except for its activation, taken from the
            // current row, else from the one at planning, else from the download itself. If a
            // layer is switched off while its file downloads, the current row says false and the
            // new row is stored as false.
            InstalledFileMeta row = record;
            if (now != latest.end()) {
                row.active = now->second.active;
            } else if (const auto old = before.find(id); old != before.end()) {
                row.active = old->second.active;
            }
            metadata.files.push_back(std::move(row));
        } else if (now != latest.end()) {
            metadata.files.push_back(now->second);
        } else if (regular_file_exists(folder / record.file)) {
            // Known at planning but gone from the metadata since: the row returns only if its file
            // still exists, so a country removed during the run does not reappear through rows it
            // no longer has files for.
            metadata.files.push_back(record);
        }
        // Done last, as the branches above still read this entry. What remains in latest
        // afterwards are rows the run did not know about.
        if (now != latest.end()) latest.erase(now);
    }
    // Enregistrements apparus pendant la mise à jour (remise en accord, autre mise à jour).
    for (auto& [id, record] : latest) metadata.files.push_back(std::move(record));

    // The sort is stable, so rows that compare equal keep the order in which they were added.
    std::stable_sort(metadata.files.begin(), metadata.files.end(), installed_file_order);
    metadata.country = country;
    metadata.updated_at = now_iso();
    return write_metadata(folders, metadata);
}

std::string joined_errors(const std::vector<std::string>& errors) {
    std::string text;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0) text += " ; ";
        text += errors[i];
    }
    return text;
}

// Errors can outnumber failed downloads, since files whose source could not be determined add a
// message without being counted as started.
struct Counters {
    std::size_t started = 0;
    std::size_t installed = 0;
    std::size_t not_published = 0;
    std::vector<std::string> errors;
};

// The tests go from specific to general, so their order matters. Reaching the last line means
// nothing was installed, failed or reported missing, as when all files were already current.
PartOutcome data_outcome(const std::string& country, bool data_part, bool nothing_published, const Counters& counts) {
    constexpr const char* DASH = " \u2014 ";
    if (!data_part) return {"skipped", std::nullopt};
    if (nothing_published) return {"no-data", country + ": aucune donnée aéronautique publiée"};
    // A file the source does not publish is no error, so it does not turn a successful run into a
    // partial one.
    if (counts.installed > 0 && counts.errors.empty()) return {"ok", std::nullopt};
    if (counts.installed > 0) {
        // With four downloads started, three installed, one failed and one further file without a
        // usable source, this reads "3/4" followed by two messages.
        return {"partial", country + ": " + std::to_string(counts.installed) + "/" + std::to_string(counts.started) +
                               " fichiers installés" + DASH + joined_errors(counts.errors)};
    }
    if (!counts.errors.empty()) {
        return {"error", country + ": aucune donnée aéronautique installée" + DASH + joined_errors(counts.errors)};
    }
    if (counts.not_published > 0) return {"no-data", country + ": aucune donnée aéronautique publiée"};
    return {"ok", std::nullopt};
}

// L'annulation se lit sur le drapeau au moment où l'installation a fini, jamais dans son texte.
PartOutcome chart_outcome(const std::string& country, const std::optional<ChartResult>& result) {
    using oaci_data::InstallOutcome;
    // The channel closed without delivering a result, which is distinct from an installation that
    // reported a failure.
    if (!result) {
        const std::string message = std::string(CHART_TASK_BROKEN) + "tâche abandonnée sans résultat";
        return {CANCEL_REQUESTED.load() ? "cancelled" : "error", message};
    }
    if (!*result) return {CANCEL_REQUESTED.load() ? "cancelled" : "error", result->error()};
    switch (**result) {
        case InstallOutcome::Installed:
            return {"installed", std::nullopt};
        case InstallOutcome::NotPublished:
            return {"not-published",
                    country + ": données aéronautiques installées, fond de carte hors-ligne pas encore publié"};
        case InstallOutcome::CatalogUnavailable:
            return {"catalog-unavailable",
                    country + ": données aéronautiques installées, catalogue des fonds de carte injoignable"};
    }
    // Reached if the value matches none of the cases above; the switch has no default.
    return {"error", std::string(CHART_TASK_BROKEN) + "issue inconnue"};
}

struct LayerRun {
    PublicationSources sources;
    std::map<std::string, std::string> outcomes;
    PartOutcome data;
};

// Tout ce qui suit le lancement des cartes jusqu'à l'inscription des métadonnées.
runtime::Task<Result<LayerRun>> run_layers(app_context::AppHandle app, std::string country, bool data_part) {
    // Taken once, so all files are judged against the same cycle even if it changes during the
    // run.
    const std::string cycle = airac::cycle_id(std::chrono::system_clock::now());
    const AeroSources sources = aero_sources(app);
    LayerRun run;
    auto joined = join_listing_and_manifest(sources);
    run.sources = co_await std::move(joined);
    // Both pointers refer into run, which stays in place until this coroutine returns.
    const ExportIndex* index = run.sources.index ? &*run.sources.index : nullptr;
    const AeroManifest* manifest = run.sources.manifest ? &*run.sources.manifest : nullptr;
    const auto published = collect_file_statuses(country, manifest, index);

    auto folders = app.state().get<app_context::DataFolders>();
    if (!folders) co_return fail(GEOJSON_DIR_NOT_INITIALISED);
    // Capturing by reference is possible because the coroutine stays suspended, with its variables
    // alive, until the work has finished.
    auto read = [&] { return read_plan(*folders, country, published, manifest, sources.addresses, cycle, data_part); };
    auto planned = co_await runtime::run_blocking(std::move(read));
    if (!planned) co_return planned.failure();
    PlanReading& plan = *planned;
    // A copy, because plan.index receives the new records below while recording needs the state
    // from before.
    const InstalledIndex before = plan.index;

    // Un jeton par fichier publié : tous se téléchargent en même temps, aucune attente de jeton.
    const auto executor = co_await asio::this_coro::executor;
    auto collector = std::make_shared<Collector>(executor);
    Counters counts;
    for (std::size_t i = 0; i < published.size(); ++i) {
        // Checked for each file, also when only charts were requested. Downloads already started
        // own or share what they use, so returning here leaves them without dangling references.
        if (CANCEL_REQUESTED.load()) co_return fail(std::string(oaci_data::DOWNLOAD_CANCELLED));
        if (!data_part) continue;
        FilePlan& file = plan.plans[i];
        const std::string& key = file.file.key;
        if (!file.source) {
            // Reported against this file alone; the remaining files go on.
            counts.errors.push_back(file.source.error());
            run.outcomes[key] = file.source.error();
            continue;
        }
        if (file.current) {
            run.outcomes[key] = "OK: inchangé";
            continue;
        }
        // Must match the number of downloads launched exactly: the loop below waits for that many
        // results.
        ++counts.started;
        asio::co_spawn(executor, download_into(collector, sources, folders, country, key, file.file.file, *file.source),
                       asio::detached);
    }

    std::set<std::string> downloaded;
    for (std::size_t received = 0; received < counts.started; ++received) {
        Finished finished = co_await collector->next();
        // A broken task ends the run before anything is recorded, whereas an ordinary download
        // failure is noted and the others still count.
        if (auto* broken = std::get_if<TaskBreakdown>(&finished)) {
            co_return fail(std::string(DATA_TASK_BROKEN) + broken->description);
        }
        auto& done = std::get<LayerDownload>(finished);
        if (auto* installed = std::get_if<FileInstalled>(&done.outcome)) {
            ++counts.installed;
            run.outcomes[done.key] = "OK: installé";
            const std::string id = index_text(country, done.key);
            // The new record goes into the index and its id into the set; together they tell
            // record_run which rows are fresh and which were merely carried along.
            plan.index.insert_or_assign(id, std::move(installed->record));
            downloaded.insert(id);
        } else if (std::holds_alternative<FileNotPublished>(done.outcome)) {
            ++counts.not_published;
            run.outcomes[done.key] = "OK: non publié";
        } else {
            const std::string& message = std::get<FileFailed>(done.outcome).message;
            counts.errors.push_back(message);
            run.outcomes[done.key] = message;
        }
    }

    // Runs even when nothing was downloaded, so the metadata still gets its country and time.
    auto write = [&] { return record_run(*folders, plan.folder, country, before, plan.index, downloaded); };
    auto written = co_await runtime::run_blocking(std::move(write));
    if (!written) co_return written.failure();
    run.data = data_outcome(country, data_part, published.empty(), counts);
    co_return run;
}

}  // namespace

// Records without a derivable country are left out, and of two with the same country and key the
// later one stays.
InstalledIndex installed_index(const std::vector<InstalledFileMeta>& records) {
    InstalledIndex index;
    for (const auto& record : records) {
        if (auto country = country_for_installed(record)) index.insert_or_assign(index_text(*country, record.key), record);
    }
    return index;
}

// The common key of the indexes and the set of downloads: "FR" and "act" give "FR:act". All of
// them must be built through this function for lookups to match.
std::string index_text(std::string_view country, std::string_view key) {
    return std::string(country) + ":" + std::string(key);
}

bool installed_file_is_current(const std::optional<std::string>& installed_source,
                               const std::optional<std::string>& installed_cycle, const InstalledIndex& index,
                               const std::string& id, const fs::path& folder, const PublishedFile& file,
                               const DownloadSource& source, const std::string& cycle) {
    if (source.source == "SIA") {
        // The cycle must be equal, not merely recent enough: a file from a later cycle than the
        // source offers is replaced too.
        if (installed_source != "SIA" || !installed_cycle || *installed_cycle != source.cycle) return false;
        // Without a published digest, matching source and cycle are sufficient.
        if (!source.sha256) return true;
        const auto found = index.find(id);
        // Once a digest is published it decides, so a file reissued within the same cycle is
        // downloaded again. If the installed digest cannot be obtained, the file counts as
        // outdated.
        const auto digest = installed_sha256(found != index.end() ? &found->second : nullptr, folder / file.file);
        return digest && same_digest(*digest, *source.sha256);
    }
    // A text comparison, which orders identifiers of equal length correctly. Against "2405", an
    // installed "2404" is outdated while "2405" and "2406" are kept; an unknown cycle is outdated.
    return installed_cycle && !(*installed_cycle < cycle);
}

runtime::Task<Result<GeojsonDataStatus>> update_country_data(app_context::AppHandle app,
                                                             std::optional<std::string> country,
                                                             std::optional<commands::UpdateScope> scope) {
    // Clears a cancellation left from an earlier run, which would otherwise stop this one at its
    // first file.
    CANCEL_REQUESTED.store(false);
    auto code = normalize_country(country);
    if (!code) co_return code.failure();
    const std::string cc = *code;
    // Les deux à faux valent les deux à vrai.
    const bool both = !scope || scope->data == scope->map;
    // When the scope is absent, both is true and the scope is not dereferenced. Data true with map
    // false gives the data part alone; false with false gives both parts.
    const bool data_part = both || scope->data;
    const bool chart_part = both || scope->map;

    // Exécuteur pris à part : GCC 12 détruit deux fois les temporaires d'une expression qui
    // contient un co_await.
    const auto executor = co_await asio::this_coro::executor;
    std::optional<ChartChannel> chart;
    if (chart_part) {
        chart.emplace();
        // Launched before the layers are awaited, so the two parts overlap.
        asio::co_spawn(executor, run_chart_install(app, cc, chart->sender()), asio::detached);
    }
    auto layer_task = run_layers(app, cc, data_part);
    auto layers = co_await std::move(layer_task);
    // Même sur une fin anticipée, l'installation des cartes finit avant la réponse : une reprise
    // après annulation n'en fait jamais tourner deux pour le même pays.
    std::optional<std::optional<ChartResult>> chart_result;
    // The outer level tells whether charts were requested, the inner one whether their task
    // delivered a result.
    if (chart) chart_result = co_await chart->receive();
    // Tested after the wait above on purpose; returning earlier would leave the chart installation
    // running behind the answer.
    if (!layers) co_return layers.failure();
    const PartOutcome oaci = chart_result ? chart_outcome(cc, *chart_result) : PartOutcome{"skipped", std::nullopt};

    auto folders = app.state().get<app_context::DataFolders>();
    if (!folders) co_return fail(GEOJSON_DIR_NOT_INITIALISED);
    // Shared so that the pointers handed to the status builder stay valid wherever the work is
    // moved.
    auto run = std::make_shared<LayerRun>(std::move(layers).value());
    auto build = [folders, run, addresses = aero_sources(app).addresses, cc, oaci]() {
        StatusInputs inputs;
        inputs.country = cc;
        inputs.index = run->sources.index ? &*run->sources.index : nullptr;
        inputs.manifest = run->sources.manifest ? &*run->sources.manifest : nullptr;
        // One message per layer key, for the files this run handled.
        inputs.messages = run->outcomes;
        inputs.data = run->data;
        inputs.oaci = oaci;
        return build_status(*folders, addresses, inputs);
    };
    co_return co_await runtime::run_blocking(std::move(build));
}

runtime::Task<commands::CommandResult> update_geojson_data(commands::CommandContext context) {
    auto run = update_country_data(context.app, context.args.optional_text("country"),
                                   context.args.optional_scope("scope"));
    // A failed download does not end up here as an error: it appears inside the status. This
    // failure means the run itself could not finish.
    auto status = co_await std::move(run);
    if (!status) co_return fail(json(status.error()));
    co_return status_reply(*status);
}

// Raises the flag and returns without waiting. The running update notices it at its next check, so
// its own answer arrives later.
commands::CommandResult cancel_geojson_update(commands::CommandContext&) {
    CANCEL_REQUESTED.store(true);
    return json(nullptr);
}

}  // namespace ventrel_lib::geojson_data
