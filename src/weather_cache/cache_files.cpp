/*
 * Reads and writes the two files of a cache entry: the data file, sized to the whole archive from
 * the start, and the index that tells which of its blocks are filled. Writing a span flushes the
 * data before marking it in the index in memory, and write_index then publishes that index through
 * a temporary file and a rename. Loading accepts the pair only when both agree, and otherwise
 * reports no entry, which makes the caller build it again. Spans are read and written at explicit
 * offsets, without a shared file position.
 */
#include "weather_cache/cache_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/directories.hpp"
#include "common/file_descriptor.hpp"
#include "common/file_io.hpp"
#include "runtime/runtime.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::weather_cache {

namespace {

// Read and write for the owner only.
constexpr mode_t PRIVATE_FILE_MODE = 0600;

// A signal can interrupt the opening, which is then tried again. O_CLOEXEC keeps the descriptor
// from passing to a program started by exec.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int descriptor = -1;
    do {
        descriptor = ::open(path, flags | O_CLOEXEC, mode);
    } while (descriptor == -1 && errno == EINTR);
    return descriptor;
}

// pwrite may accept fewer bytes than asked, so the loop resumes after those already written; an
// interrupted call is repeated at the same place.
Status write_all_at(int descriptor, std::string_view bytes, off_t offset) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::pwrite(descriptor, bytes.data() + written, bytes.size() - written,
                                       offset + static_cast<off_t>(written));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(system_error_text(errno));
        written += static_cast<std::size_t>(count);
    }
    return success();
}

}  // namespace

std::optional<LoadedIndex> load_index_now(const CachePaths& paths) {
    auto bytes = read_file_bytes(paths.index);
    if (!bytes) return std::nullopt;
    auto index = CacheIndex::decode(*bytes);
    if (!index) return std::nullopt;
    struct stat metadata {};
    if (::stat(paths.data.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) return std::nullopt;
    // The data file is given its full size at creation, so another length means that it does not
    // belong to this index.
    if (static_cast<std::uint64_t>(metadata.st_size) != index->total) return std::nullopt;
    return LoadedIndex{std::move(*index)};
}

// The paths are taken by value and moved into the work, which thus owns them on the other thread.
// A failure of the pool itself is treated like a missing index.
runtime::Task<std::optional<CacheIndex>> load_index(CachePaths paths) {
    auto work = [paths = std::move(paths)]() -> Result<std::optional<CacheIndex>> {
        auto loaded = load_index_now(paths);
        if (!loaded) return std::optional<CacheIndex>();
        return std::optional<CacheIndex>(std::move(loaded->index));
    };
    auto loaded = co_await runtime::run_blocking(std::move(work));
    if (!loaded) co_return std::nullopt;
    co_return std::move(*loaded);
}

// Writes the whole index beside the old one, then renames it over. A reader sees either the old
// index or the new one, and a failed write leaves the old one in place.
Status write_index(const std::filesystem::path& index_path, const CacheIndex& index) {
    const auto part = index_part_path(index_path);
    const std::string bytes = index.encode();
    {
        const int descriptor = open_retrying(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, PRIVATE_FILE_MODE);
        if (descriptor == -1) return fail("écriture index météo impossible: " + system_error_text(errno));
        FileDescriptor file(descriptor);
        if (auto written = write_all_at(descriptor, bytes, 0); !written) {
            return fail("écriture index météo impossible: " + written.error());
        }
        // Closed explicitly before the rename, because a write error may only appear at closing
        // and must prevent publication.
        if (auto closed = file.close(); !closed) return fail("écriture index météo impossible: " + closed.error());
    }
    if (::rename(part.c_str(), index_path.c_str()) != 0) {
        return fail("publication index météo impossible: " + system_error_text(errno));
    }
    return success();
}

Status create_data_file(const CachePaths& paths, std::uint64_t total) {
    if (auto made = create_private_directory_tree(paths.data.parent_path(), "création du cache météo impossible"); !made) {
        return made;
    }
    // There is no O_TRUNC: the size comes from ftruncate, and bytes already in an existing file
    // remain. They do no harm, since only blocks marked in the index count as present.
    const int descriptor = open_retrying(paths.data.c_str(), O_WRONLY | O_CREAT, PRIVATE_FILE_MODE);
    if (descriptor == -1) return fail("ouverture du cache météo impossible: " + system_error_text(errno));
    FileDescriptor file(descriptor);
    // Extending the file this way makes the new part read as zeros without writing them.
    if (::ftruncate(descriptor, static_cast<off_t>(total)) != 0) {
        return fail("dimensionnement du cache météo impossible: " + system_error_text(errno));
    }
    return success();
}

// The index passed in is changed in memory only; the caller must still save it with write_index.
Status write_span(const std::filesystem::path& data_path, CacheIndex& index, std::uint64_t offset,
                  std::string_view bytes) {
    const int descriptor = open_retrying(data_path.c_str(), O_WRONLY);
    if (descriptor == -1) return fail("ouverture du cache météo impossible: " + system_error_text(errno));
    FileDescriptor file(descriptor);
    // Without this test, the conversion to the signed off_t could give a negative position.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return fail("positionnement dans le cache météo: " + system_error_text(EINVAL));
    }
    if (auto written = write_all_at(descriptor, bytes, static_cast<off_t>(offset)); !written) {
        return fail("écriture du cache météo impossible: " + written.error());
    }
    if (::fdatasync(descriptor) != 0) return fail("vidage du cache météo impossible: " + system_error_text(errno));
    // Marked only after the flush has succeeded, so a failed write never makes a block count as
    // present.
    index.mark_written(offset, bytes.size());
    return success();
}

Result<std::string> read_span(const std::filesystem::path& data_path, std::uint64_t start, std::uint64_t end) {
    // The end is included: 10 to 19 gives 10 bytes. An end before the start reads a single byte,
    // which avoids a wrapped length.
    const std::uint64_t length = end < start ? 1 : end - start + 1;
    if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return fail("positionnement dans le cache météo: " + system_error_text(EINVAL));
    }
    const int descriptor = open_retrying(data_path.c_str(), O_RDONLY);
    if (descriptor == -1) return fail("lecture du cache météo impossible: " + system_error_text(errno));
    FileDescriptor file(descriptor);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::pread(descriptor, bytes.data() + filled, bytes.size() - filled,
                                      static_cast<off_t>(start + filled));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail("lecture du cache météo impossible: " + system_error_text(errno));
        // Reaching the end of the file is an error, not a short result: on success the text has
        // exactly the computed length.
        if (count == 0) return fail("lecture du cache météo impossible: fin de fichier atteinte");
        filled += static_cast<std::size_t>(count);
    }
    return bytes;
}

// The index is removed first, so that it does not outlive its data if the second removal fails.
// Errors are ignored, and an absent file is not one.
void remove_entry(const CachePaths& paths) {
    std::error_code ignored;
    std::filesystem::remove(paths.index, ignored);
    std::filesystem::remove(paths.data, ignored);
}

}  // namespace ventrel_lib::weather_cache
