/*
 * Makes a byte range of a remote archive present in a local data file, and prunes the cache when
 * an entry is created. Under the lock of its key, a request loads the entry's index or creates the
 * entry from a first download, fetches the blocks still absent, then saves the index. The index
 * decides which blocks count as present, so it reaches the disk only after the bytes it describes.
 * Disk work goes to the blocking pool, between the network waits. When the remote archive has
 * changed, the whole entry is dropped and the failure goes back to the caller.
 */
#include "weather_cache/block_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "common/file_io.hpp"
#include "runtime/runtime.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/span_fetch.hpp"
#include "weather_cache/weather_constants.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::weather_cache {

namespace {

namespace fs = std::filesystem;

using Outcome = Result<CacheIndex, WeatherFailure>;

// Start of the block that holds this byte: with blocks of 64 KiB, 70000 gives 65536.
std::uint64_t round_down(std::uint64_t value) { return value / WEATHER_BLOCK_SIZE_BYTES * WEATHER_BLOCK_SIZE_BYTES; }

// Ce qui s'écrit à l'octet 0 est l'en-tête d'une archive PMTiles v3, ou rien n'est gardé.
std::optional<WeatherFailure> refused_head(std::uint64_t offset, const std::string& bytes) {
    // A span that starts further on cannot show the header, and an empty body has nothing to
    // check; both pass.
    if (offset != 0 || bytes.empty() || bytes.starts_with(PMTILES_V3_MAGIC)) return std::nullopt;
    return WeatherFailure("archive météo invalide: en-tête PMTiles v3 absent");
}

// Runs disk work away from the coroutine's thread and turns its text error into a WeatherFailure,
// so that callers handle one kind of error.
template <class Fn>
runtime::Task<Result<void, WeatherFailure>> on_blocking_pool(Fn work) {
    auto done = co_await runtime::run_blocking(std::move(work));
    if (!done) co_return fail_with(WeatherFailure(std::move(done).error()));
    co_return Result<void, WeatherFailure>();
}

// Étapes 3 à 8, sous le verrou de la clé.
runtime::Task<Outcome> ensure_locked(const WeatherService& service, const std::string& key, const CachePaths& paths,
                                     std::uint64_t start, std::optional<std::uint64_t> end) {
    auto loaded = co_await load_index(paths);
    std::optional<CacheIndex> index = std::move(loaded);
    // No usable index means the entry is built from scratch: the first answer gives the total size
    // and the revision as well as the first bytes.
    if (!index) {
        const std::uint64_t aligned = round_down(start);
        std::optional<std::uint64_t> length;
        if (end) {
            // The max keeps the subtraction below from wrapping when the end lies before the
            // start. For bytes 70000 to 200000, aligned is 65536 and last_block 196608, so the
            // length is 196608: blocks 1 to 3 in full.
            const std::uint64_t last_block = round_down(std::max(*end, aligned));
            length = std::min(WEATHER_MAX_SPAN_BYTES, last_block - aligned + WEATHER_BLOCK_SIZE_BYTES);
        }
        // Sans fin, toute l'archive, rangée depuis l'octet 0.
        auto probe = co_await fetch_weather_span(service, key, length ? aligned : 0, length);
        if (!probe) co_return std::move(probe).failure();
        // Checked before any file is created, so an oversized archive leaves nothing on disk.
        if (probe->total > WEATHER_ARCHIVE_MAX_BYTES) {
            co_return fail_with(WeatherFailure("archive météo trop volumineuse: " + std::to_string(probe->total) +
                                               " octets annoncés"));
        }
        const std::uint64_t at = length ? aligned : 0;
        if (auto refused = refused_head(at, probe->body)) co_return fail_with(std::move(*refused));
        // Révision trop longue pour l'index : elle n'est pas connue, seules les tailles comptent.
        std::string revision = probe->revision.size() > 65'535 ? std::string() : std::move(probe->revision);
        auto fresh = CacheIndex::empty(probe->total, WEATHER_BLOCK_SIZE_BYTES, std::move(revision));
        // The order matters: the file is sized, the bytes are written, and the index comes last,
        // so a failure midway leaves no new index that announces missing data. The lambda borrows
        // locals of this coroutine, which waits for it just below.
        auto create = [&paths, &fresh, &probe, at]() -> Status {
            if (auto made = create_data_file(paths, fresh.total); !made) return made;
            if (auto written = write_span(paths.data, fresh, at, probe->body); !written) return written;
            return write_index(paths.index, fresh);
        };
        if (auto created = co_await on_blocking_pool(create); !created) co_return std::move(created).failure();
        if (service.root) {
            auto prune = [root = *service.root, entries = service.open_entries]() -> Status {
                // Pruning returns only a number, not the keys removed, so all open entries are
                // forgotten as soon as one is deleted. A failure of this step is ignored, since
                // the requested range does not depend on it.
                if (prune_cache(root, WEATHER_CACHE_LIMIT_BYTES) > 0) entries->forget_all();
                return success();
            };
            (void)co_await on_blocking_pool(prune);
        }
        index = std::move(fresh);
    }

    // This also stops an empty archive, for which total - 1 below would wrap around.
    if (start >= index->total) co_return fail_with(WeatherFailure("plage météo hors archive"));
    const std::uint64_t last = end ? std::min(*end, index->total - 1) : index->total - 1;
    // A new entry goes through this loop too, which fetches whatever the first download did not
    // cover. The list is computed once, before the writes change the index.
    for (const Span& span : missing_spans(*index, start, last, WEATHER_MAX_SPAN_BYTES)) {
        auto fetched = co_await fetch_weather_span(service, key, span.offset, span.length);
        if (!fetched) co_return std::move(fetched).failure();
        // Revisions are compared only when both are known; otherwise a different total size is the
        // only sign of change.
        if (fetched->total != index->total ||
            (!index->revision.empty() && !fetched->revision.empty() && fetched->revision != index->revision)) {
            co_return fail_with(WeatherFailure(WeatherFailureKind::RevisionChanged, "révision de l'archive météo modifiée"));
        }
        if (auto refused = refused_head(span.offset, fetched->body)) co_return fail_with(std::move(*refused));
        auto write = [&paths, &index, &fetched, offset = span.offset]() -> Status {
            return write_span(paths.data, *index, offset, fetched->body);
        };
        if (auto written = co_await on_blocking_pool(write); !written) co_return std::move(written).failure();
    }
    // The index is saved once, after the last span. If a download fails before that, the spans
    // already written in this call are not in the saved index and will be requested again.
    auto save = [&paths, &index]() -> Status { return write_index(paths.index, *index); };
    if (auto saved = co_await on_blocking_pool(save); !saved) co_return std::move(saved).failure();
    co_return std::move(*index);
}

}  // namespace

// Groups neighbouring absent blocks into runs, then cuts each run. With blocks of 100, a total of
// 350, bytes 50 to 349, block 1 present and a largest of 100, the result is {0,100}, {200,100},
// {300,50}.
std::vector<Span> missing_spans(const CacheIndex& index, std::uint64_t first, std::uint64_t last, std::uint64_t largest) {
    std::vector<Span> spans;
    const std::uint64_t size = index.block_size;
    if (size == 0 || largest == 0 || first > last) return spans;
    auto cut = [&](std::uint64_t from, std::uint64_t to) {
        // The last step is shortened to what remains, so the position lands exactly on the end of
        // the run.
        for (std::uint64_t at = from; at < to; at += std::min(largest, to - at)) {
            spans.push_back({at, std::min(largest, to - at)});
        }
    };
    std::optional<std::uint64_t> run_start;
    const std::uint64_t last_block = last / size;
    for (std::uint64_t block = first / size; block <= last_block; ++block) {
        if (!index.block_present(block)) {
            if (!run_start) run_start = block;
        } else if (run_start) {
            cut(*run_start * size, std::min(index.total, block * size));
            run_start.reset();
        }
    }
    // Closes a run that reaches the last block; the min trims that block to the real end of the
    // archive.
    if (run_start) cut(*run_start * size, std::min(index.total, (last_block + 1) * size));
    return spans;
}

runtime::Task<Result<CacheIndex, WeatherFailure>> ensure_weather_range(const WeatherService& service,
                                                                        const std::string& key, std::uint64_t start,
                                                                        std::optional<std::uint64_t> end) {
    if (!service.root) co_return fail_with(WeatherFailure("cache météo non initialisé"));
    auto paths = cache_paths(*service.root, key);
    if (!paths) co_return fail_with(WeatherFailure(std::move(paths).error()));
    // Held until this coroutine returns, so the removal below is also covered and the next caller
    // for the key finds the entry already gone.
    auto held = co_await service.key_locks->acquire(key);
    auto outcome = co_await ensure_locked(service, key, *paths, start, end);
    if (!outcome && outcome.error().kind == WeatherFailureKind::RevisionChanged) {
        // Jamais les octets de deux révisions servis ensemble : toute l'entrée part.
        auto drop = [paths = *paths, entries = service.open_entries, key]() -> Status {
            remove_entry(paths);
            entries->forget(key);
            return success();
        };
        (void)co_await on_blocking_pool(drop);
    }
    // The revision failure is returned even though the entry was removed: nothing is retried here,
    // and a new call starts a fresh entry.
    co_return outcome;
}

std::vector<CacheEntry> collect_entries(const fs::path& directory) {
    std::vector<CacheEntry> entries;
    std::error_code error;
    fs::recursive_directory_iterator walk(directory, fs::directory_options::skip_permission_denied, error);
    // An error while walking ends the loop, and the entries gathered so far are still returned.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::path& path = walk->path();
        std::error_code status_error;
        if (!walk->is_regular_file(status_error) || path.extension() != ".bin") continue;
        struct stat metadata {};
        if (::stat(path.c_str(), &metadata) != 0) continue;
        // The length is only a fallback: the data file is sized to the whole archive at creation,
        // so it overstates an entry with few blocks. The index below gives the bytes really
        // cached.
        CacheEntry entry{path, static_cast<std::uint64_t>(metadata.st_size), metadata.st_mtim.tv_sec,
                         metadata.st_mtim.tv_nsec};
        fs::path index_path = path;
        index_path.replace_extension(".idx");
        if (auto bytes = read_file_bytes(index_path)) {
            if (auto index = CacheIndex::decode(*bytes)) entry.cached_bytes = index->cached_bytes();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::size_t prune_cache(const fs::path& root, std::uint64_t limit) {
    auto entries = collect_entries(root);
    std::uint64_t sum = 0;
    for (const auto& entry : entries) sum += entry.cached_bytes;
    std::size_t removed = 0;
    if (sum <= limit) return removed;
    // Oldest data file first, with nanoseconds separating files of the same second.
    std::ranges::sort(entries, [](const CacheEntry& a, const CacheEntry& b) {
        return std::tie(a.modified_s, a.modified_ns) < std::tie(b.modified_s, b.modified_ns);
    });
    // Dividing first avoids overflow, at the cost of rounding down: 1005 gives 800. Going below
    // the limit leaves room before the next pruning.
    const std::uint64_t target = limit / 10 * 8;
    for (const auto& entry : entries) {
        if (sum <= target) break;
        fs::path index_path = entry.data;
        index_path.replace_extension(".idx");
        std::error_code ignored;
        // The index goes first: if the data file then cannot be removed, the entry is no longer
        // seen as usable.
        fs::remove(index_path, ignored);
        std::error_code removal;
        if (fs::remove(entry.data, removal)) {
            // Only an actual removal lowers the sum, and the min keeps it from wrapping below
            // zero.
            sum -= std::min(sum, entry.cached_bytes);
            ++removed;
        }
    }
    return removed;
}

}  // namespace ventrel_lib::weather_cache
