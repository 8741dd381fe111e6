/*
 * Swaps a file's contents by writing a sibling under a fresh name, flushing it to disk, then
 * renaming it over the target. The helpers hand back errno values, and replace_file_contents keeps
 * the first fault and turns it into a message. The order matters: renaming before the fsync could
 * leave the target's name on incomplete data after a crash.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace ventrel_lib {

namespace {

// Un nom déjà pris (reste d'un processus tué qui avait le même numéro) fait passer au suivant.
constexpr int MAX_TEMPORARY_NAME_ATTEMPTS = 100;

// Shared by all threads; relaxed order is enough because only distinct numbers are needed.
std::atomic<unsigned long> temporary_counter{0};

Failure<std::string> system_fault(std::string_view step, int error) {
    return fail(std::string(step) + ": " + std::error_code(error, std::generic_category()).message());
}

// The name stays in the target's directory because rename cannot cross file systems. For
// conf/a.json, process 412 and counter 0, it is conf/.a.json.412-0.tmp.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    const unsigned long n = temporary_counter.fetch_add(1, std::memory_order_relaxed);
    return target.parent_path() /
           ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
}

// Descripteur du fichier temporaire créé, ou -1 avec errno.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < MAX_TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = temporary_sibling(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses an existing name; only that fault earns another number, the others return
        // at once with errno kept.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// 0, ou le errno de la faute.
int write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take only a part: if 4 bytes of 10 went out, the next pass sends the last 6.
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Rend le renommage durable ; un dossier qu'on ne peut synchroniser n'annule pas l'écriture faite.
void sync_directory(const std::filesystem::path& directory) {
    // A bare file name has an empty parent, which stands for the current directory.
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Status replace_file_contents(const std::filesystem::path& target, std::string_view contents, std::string_view step) {
    std::filesystem::path temporary;
    const int fd = create_temporary(target, temporary);
    if (fd < 0) return system_fault(step, errno);
    int error = write_all(fd, contents);
    // The descriptor is closed even after a failed write, but a close fault does not hide an
    // earlier one.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return system_fault(step, error);
    }
    sync_directory(target.parent_path());
    return success();
}

}  // namespace ventrel_lib
