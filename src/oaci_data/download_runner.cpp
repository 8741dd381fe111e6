/*
 * Downloads a list of jobs through a bounded set of coroutines that draw from one shared Run,
 * passing outcomes to a handler as they arrive. run_downloads fills the Run, spawns the workers
 * detached, then sleeps on a timer used as a signal until the worker count reaches zero. When the
 * handler returns false, stopped keeps workers from taking new jobs and abandon is raised for the
 * transfers still under way.
 */
#include "oaci_data/download_runner.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include <boost/asio/redirect_error.hpp>

#include "oaci_data/artifact_download.hpp"
#include "oaci_data/distribution_constants.hpp"

namespace ventrel_lib::oaci_data {

namespace {

namespace asio = runtime::asio;

// Partagé par les ouvriers ; tous reprennent sur le seul fil de l'exécution (WORKER_THREADS).
struct Run {
    Run(const http::HttpClient& c, std::string base, std::vector<DownloadJob> list, DistributionProgressTracker* t,
        DownloadResultHandler handler, asio::any_io_executor executor)
        : client(c),
          base_url(std::move(base)),
          jobs(std::move(list)),
          tracker(t),
          on_result(std::move(handler)),
          all_done(executor, asio::steady_timer::time_point::max()) {}

    // Held by reference, so the caller keeps the client alive until run_downloads has finished.
    const http::HttpClient& client;
    std::string base_url;
    std::vector<DownloadJob> jobs;
    DistributionProgressTracker* tracker;
    DownloadResultHandler on_result;
    std::size_t next = 0;
    std::size_t workers = 0;
    bool stopped = false;
    http::AbandonFlag abandon = std::make_shared<std::atomic<bool>>(false);
    // Expires at the largest time point, so in practice only cancel() ends a wait on it.
    asio::steady_timer all_done;
};

runtime::Task<void> worker(std::shared_ptr<Run> run) {
    while (!run->stopped && run->next < run->jobs.size()) {
        // No suspension lies between the bound check and this increment, so two workers cannot
        // take the same job.
        const DownloadJob& job = run->jobs[run->next++];
        auto downloaded = co_await download_artifact(run->client, run->base_url, job.key, job.sha256, job.target,
                                                     job.size, run->tracker, run->abandon);
        // The handler may have refused another result while this download was suspended; this
        // outcome is then dropped, even if it succeeded.
        if (run->stopped) break;
        Result<FinishedDownload> result = fail(std::string());
        if (downloaded) {
            FinishedDownload finished{job.label, std::nullopt};
            if (job.install_to) finished.staged = StagedFile{job.target, *job.install_to};
            result = std::move(finished);
        } else {
            result = std::move(downloaded).failure();
        }
        if (!run->on_result(std::move(result))) {
            run->stopped = true;
            run->abandon->store(true);
        }
    }
    if (--run->workers == 0) run->all_done.cancel();
}

}  // namespace

runtime::Task<void> run_downloads(const http::HttpClient& client, std::string base_url, std::vector<DownloadJob> jobs,
                                  DistributionProgressTracker* tracker, DownloadResultHandler on_result) {
    auto executor = co_await asio::this_coro::executor;
    auto run = std::make_shared<Run>(client, std::move(base_url), std::move(jobs), tracker, std::move(on_result),
                                     executor);
    // Two jobs start two workers at most; an empty list starts none, and the wait below is
    // skipped.
    const std::size_t count = std::min(MAX_PARALLEL_DOWNLOADS, run->jobs.size());
    run->workers = count;
    for (std::size_t i = 0; i < count; ++i) asio::co_spawn(executor, worker(run), asio::detached);
    // Un ouvrier peut finir avant la première attente : le compte décide, le réveil ne fait que hâter.
    while (run->workers > 0) {
        boost::system::error_code ignored;
        // A cancelled wait completes with an error, which redirect_error stores instead of
        // throwing.
        co_await run->all_done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

}  // namespace ventrel_lib::oaci_data
