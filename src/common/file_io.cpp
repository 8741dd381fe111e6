/*
 * Reads whole files and replaces file contents in one step. A replacement goes through a sibling
 * file: the producer writes into a sink over its descriptor, the data is synced and closed, and
 * only then does a rename put it over the target. Errors travel as system text, to which the
 * replacing function adds the caller's step. The only state shared between calls is an atomic
 * counter that keeps temporary names apart.
 */
#include "common/file_io.hpp"

#include <fcntl.h>

#include <atomic>
#include <string>
#include <system_error>

#include "common/file_descriptor.hpp"

namespace ventrel_lib {

namespace {

// Un nom déjà pris (reste d'un processus tué qui avait le même numéro) fait passer au suivant.
constexpr int MAX_TEMPORARY_NAME_ATTEMPTS = 100;

std::atomic<unsigned long> temporary_counter{0};

// « .oaci-data.json.{pid}-{n}.tmp » : le numéro du processus et un compteur propre à chaque appel.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    // Relaxed order is enough: only the uniqueness of the number matters, and it orders no other
    // memory.
    const unsigned long n = temporary_counter.fetch_add(1, std::memory_order_relaxed);
    // Same folder as the target, because rename cannot cross file systems.
    return target.parent_path() /
           ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
}

// Descripteur du fichier temporaire créé (O_EXCL : à un nom que personne d'autre n'a pris) ;
// -1 avec errno.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < MAX_TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = temporary_sibling(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another try; for other failures errno from open is left for
        // the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Produit le contenu, le pousse sur le disque et ferme ; l'échec de la fermeture compte.
Status fill_durably(FileDescriptor& file, const ContentProducer& produce) {
    ReplacementSink sink(file.get());
    if (auto produced = produce(sink); !produced) return produced;
    // Synced before the rename: otherwise a crash could leave the target's name on data that never
    // reached the disk.
    if (::fsync(file.get()) != 0) return fail(system_error_text(errno));
    return file.close();
}

}  // namespace

void sync_directory(const std::filesystem::path& directory) {
    // A bare file name has an empty parent path, which stands for the current folder.
    FileDescriptor folder(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.is_open()) ::fsync(folder.get());
}

bool regular_file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return fail(system_error_text(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

Status ReplacementSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        // write may take fewer bytes than asked: if 4 of 10 are written, the next turn sends the
        // other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Status replace_file_contents(const std::filesystem::path& target, std::string_view contents, std::string_view step) {
    return replace_file_from(target, [contents](ReplacementSink& sink) { return sink.write(contents); }, step);
}

Status replace_file_from(const std::filesystem::path& target, const ContentProducer& produce, std::string_view step) {
    const auto with_step = [step](const std::string& message) {
        return fail(step.empty() ? message : std::string(step) + ": " + message);
    };
    std::filesystem::path temporary;
    FileDescriptor file(create_temporary(target, temporary));
    if (!file.is_open()) return with_step(system_error_text(errno));
    auto written = fill_durably(file, produce);
    // The rename is tried only after a successful close, and its errno becomes text before unlink
    // can overwrite it.
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = fail(system_error_text(errno));
    if (!written) {
        ::unlink(temporary.c_str());
        return with_step(written.error());
    }
    sync_directory(target.parent_path());
    return success();
}

}  // namespace ventrel_lib
