/*
 * Carries out the page's weather commands: it reads a JSON object, describes the cache, fills it
 * ahead of use and removes files from it. Each command obtains the shared service from the
 * application handle, and the ones that walk or read cache files hand that work to the blocking
 * group with copies of what it needs. The two that delete files then make the service forget its
 * open entries, in that order. Failures reach the page as plain JSON strings through failed.
 */
#include "weather_cache/weather_commands.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "commands/json_text_reply.hpp"
#include "common/directories.hpp"
#include "common/file_io.hpp"
#include "common/white_space.hpp"
#include "loopback/loopback_constants.hpp"
#include "runtime/runtime.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/block_cache.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/json_fetch.hpp"
#include "weather_cache/weather_constants.hpp"
#include "weather_cache/weather_service.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::weather_cache {

namespace {

namespace fs = std::filesystem;

// The error is a bare JSON string, not an object with fields.
commands::CommandResult failed(std::string message) { return fail_with(nlohmann::json(std::move(message))); }

// Dumping straight to text keeps the members in insertion order; a plain nlohmann::json object
// would sort them by name.
commands::CommandResult ordered_reply(const nlohmann::ordered_json& value) {
    return commands::json_text_reply(value.dump());
}

// Un NAME.bin compte pour les octets que son index dit présents, pas pour sa longueur creuse.
std::uint64_t archive_bytes(const fs::path& data_path, std::uint64_t length) {
    // For NAME.bin this reads NAME.idx beside it. The file length is only the fallback when the
    // index is absent, unreadable or does not decode, so the index must still exist when this is
    // called.
    fs::path index_path = data_path;
    index_path.replace_extension(".idx");
    if (auto bytes = read_file_bytes(index_path)) {
        if (auto index = CacheIndex::decode(*bytes)) return index->cached_bytes();
    }
    return length;
}

// The text is relative to the cache root with "/" between segments, the same form as the prefix it
// is compared with.
std::string relative_text(const fs::path& root, const fs::path& path) {
    return path.lexically_relative(root).generic_string();
}

// Works through one directory level and calls itself only for directories that lie on the way to
// the prefix. Whatever starts with the prefix stays, anything else is removed and its size added
// to freed. The comparison is on text, not on whole segments: the prefix "v1" keeps "v12" too.
void remove_outside(const fs::path& root, const fs::path& directory, const std::string& prefix, std::uint64_t& freed) {
    std::error_code error;
    // The listing is complete before anything is deleted, so removals cannot disturb the walk, and
    // the entries can be reordered first.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator walk(directory, error), end; !error && walk != end; walk.increment(error)) {
        entries.push_back(*walk);
    }
    // Les NAME.bin d'abord : leur taille se lit dans l'index voisin, encore là.
    // Forme à itérateurs : clang 14 ne compile pas les sous-plages de la libstdc++ 12.
    std::stable_partition(entries.begin(), entries.end(), [](const fs::directory_entry& entry) {
        return entry.path().extension() == ".bin";
    });
    for (const auto& entry : entries) {
        const std::string relative = relative_text(root, entry.path());
        if (relative.starts_with(prefix)) continue;
        std::error_code status_error;
        // The link itself is examined, not its target. A symbolic link to a directory is thus
        // removed as a link and never walked into.
        const auto status = entry.symlink_status(status_error);
        if (status_error) continue;
        if (fs::is_directory(status)) {
            // With the prefix "v2/fr", the directory "v2" does not start with it but contains it,
            // so it is entered. The added "/" stops a directory named "v" from passing for a
            // parent of "v2/fr".
            if (prefix.starts_with(relative + "/")) {
                remove_outside(root, entry.path(), prefix, freed);
                continue;
            }
            // The sizes are summed before the deletion, while the archives are still there to be
            // counted.
            std::uint64_t sum = 0;
            for (const auto& archive : collect_entries(entry.path())) sum += archive.cached_bytes;
            std::error_code removal;
            fs::remove_all(entry.path(), removal);
            // A removal that reports an error adds nothing to the total, even if part of the tree
            // is gone.
            if (!removal) freed += sum;
            continue;
        }
        std::error_code size_error;
        const std::uint64_t length = fs::is_regular_file(status) ? entry.file_size(size_error) : 0;
        const std::uint64_t counted =
            entry.path().extension() == ".bin" ? archive_bytes(entry.path(), size_error ? 0 : length) : (size_error ? 0 : length);
        std::error_code removal;
        // remove returns true only when it actually deleted something, so an entry that has
        // already vanished is not counted.
        if (fs::remove(entry.path(), removal)) freed += counted;
    }
}

}  // namespace

runtime::Task<commands::CommandResult> weather_fetch_json(commands::CommandContext context) {
    const auto service = weather_service(context.app);
    auto value = co_await fetch_weather_json(*service, context.args.text("key"));
    if (!value) co_return failed(std::move(value).error());
    co_return ordered_reply(*value);
}

commands::CommandResult weather_cache_status(commands::CommandContext& context) {
    const auto service = weather_service(context.app);
    nlohmann::ordered_json status;
    status["available"] = service->root.has_value();
    status["baseUrl"] = service->base_url;
    status["blockSize"] = WEATHER_BLOCK_SIZE_BYTES;
    status["proxyUrl"] = "http://" + std::string(loopback::LISTEN_HOST) + ":" + std::to_string(loopback::LOOPBACK_PORT) +
                         WEATHER_PROXY_PATH;
    return ordered_reply(status);
}

runtime::Task<commands::CommandResult> weather_cache_coverage(commands::CommandContext context) {
    const auto service = weather_service(context.app);
    // Root and keys are copied into the closure because it runs on the blocking group. A missing
    // root is not an error here, it just leaves each row at its defaults.
    auto work = [root = service->root, keys = context.args.text_list("keys")]() -> Result<nlohmann::ordered_json> {
        auto reply = nlohmann::ordered_json::array();
        for (const auto& raw : keys) {
            auto key = sanitized_key(raw);
            // An invalid key gets no row, so the reply can be shorter than the list asked for;
            // rows are to be matched by their "key" member, not by position.
            if (!key) continue;
            nlohmann::ordered_json entry;
            entry["key"] = *key;
            entry["ready"] = false;
            entry["cachedBytes"] = 0;
            entry["totalBytes"] = 0;
            if (root) {
                if (auto paths = cache_paths(*root, *key)) {
                    if (auto loaded = load_index_now(*paths)) {
                        // Ready means that the first block, bytes 0 to 65,535, is on disk, not
                        // that the archive is complete. Comparing cachedBytes with totalBytes
                        // tells the latter.
                        entry["ready"] = loaded->index.block_present(0);
                        entry["cachedBytes"] = loaded->index.cached_bytes();
                        entry["totalBytes"] = loaded->index.total;
                    }
                }
            }
            reply.push_back(std::move(entry));
        }
        return reply;
    };
    auto reply = co_await runtime::run_blocking(std::move(work));
    if (!reply) co_return failed(std::move(reply).error());
    co_return ordered_reply(*reply);
}

runtime::Task<commands::CommandResult> weather_cache_warm(commands::CommandContext context) {
    const auto service = weather_service(context.app);
    // The minimum of 1 keeps bytes - 1 below from wrapping around when 0 is given. The default of
    // 65,536 asks for bytes 0 to 65,535, exactly one block.
    const std::uint64_t bytes = std::max<std::uint64_t>(1, context.args.optional_integer("bytes").value_or(WEATHER_BLOCK_SIZE_BYTES));
    std::uint64_t warmed = 0;
    for (const auto& raw : context.args.text_list("keys")) {
        auto key = sanitized_key(raw);
        if (!key) continue;
        // Keys are warmed one after another. A failure does not stop the loop, it only leaves that
        // key out of the count returned.
        auto ensured = co_await ensure_weather_range(*service, *key, 0, bytes - 1);
        if (ensured) ++warmed;
    }
    co_return nlohmann::json(warmed);
}

runtime::Task<commands::CommandResult> weather_cache_retain(commands::CommandContext context) {
    const auto service = weather_service(context.app);
    if (!service->root) co_return failed("cache météo non initialisé");
    std::string_view prefix = trim_white_space(context.args.text("prefix"));
    while (prefix.starts_with('/')) prefix.remove_prefix(1);
    // An empty prefix is refused because every path starts with it, so nothing would be selected
    // for removal. ".." and a NUL byte have no place in a path relative to the root.
    if (prefix.empty() || prefix.find("..") != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
        co_return failed("préfixe de révision météo invalide");
    }
    auto work = [root = *service->root, prefix = std::string(prefix)]() -> Result<std::uint64_t> {
        return remove_outside_prefix(root, prefix);
    };
    auto freed = co_await runtime::run_blocking(std::move(work));
    // Après la suppression : une entrée ouverte avant elle n'est plus gardée.
    service->open_entries->forget_all();
    if (!freed) co_return failed("purge du cache météo impossible: " + freed.error());
    co_return nlohmann::json(*freed);
}

runtime::Task<commands::CommandResult> weather_cache_clear(commands::CommandContext context) {
    const auto service = weather_service(context.app);
    if (!service->root) co_return failed("cache météo non initialisé");
    auto work = [root = *service->root]() -> Status {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        (void)create_private_directory_tree(root, "vidage du cache météo impossible");
        return success();
    };
    auto cleared = co_await runtime::run_blocking(std::move(work));
    // Descriptors opened earlier could still read the deleted files, so the entries are dropped
    // once the deletion has run.
    service->open_entries->forget_all();
    if (!cleared) co_return failed("vidage du cache météo impossible: " + cleared.error());
    co_return nlohmann::json(nullptr);
}

std::uint64_t remove_outside_prefix(const fs::path& root, const std::string& prefix) {
    std::uint64_t freed = 0;
    // The root serves as both base and first directory. Only what lies beneath it is examined, so
    // the root itself is never removed.
    remove_outside(root, root, prefix, freed);
    return freed;
}

}  // namespace ventrel_lib::weather_cache
