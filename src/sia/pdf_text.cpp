/*
 * Runs the extractor in a child process and turns the way it ends into text or an error message.
 * The PDF goes in through a memory file, while one loop drains both output pipes so that neither
 * can fill up and stall the child. A single deadline, started after the spawn, covers both the
 * reading and the wait for exit. A child stopped early is killed and reaped first; the answer then
 * depends on the stop reason, and after that on the wait status.
 */
#include "sia/pdf_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "common/file_descriptor.hpp"
#include "common/white_space.hpp"

extern char** environ;

namespace ventrel_lib::sia {

namespace {

constexpr std::string_view IMPOSSIBLE = "Lecture du PDF impossible : ";
constexpr std::string_view UNSUPPORTED = "Lecture du PDF impossible (format non pris en charge).";
constexpr std::size_t MAX_ERROR_BYTES = 4096;
// Code de sortie de posix_spawn quand l'exécution du programme échoue.
constexpr int EXEC_FAILED = 127;

Failure<std::string> impossible(std::string_view reason) { return fail(std::string(IMPOSSIBLE) + std::string(reason)); }

// Reads errno, so it must be called straight after the failing step, before another call can
// overwrite it.
Failure<std::string> launch_failure(std::string_view step) {
    return impossible("lancement de l'extracteur impossible (" + std::string(step) + " : " + system_error_text(errno) +
                      ")");
}

// A write may accept only part of the bytes, so the loop drops what was taken and continues; an
// interrupted write is retried.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Returns the raw wait status, to be read with the W* macros, or -1 if the child cannot be waited
// for.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

enum class Stop { None, Deadline, TooMuchText };

}  // namespace

std::filesystem::path pdf_text_program_beside_executable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // The fallback is a bare name, which posix_spawn resolves against the current directory, as it
    // does not search PATH.
    if (error) return PDF_TEXT_PROGRAM;
    return executable.parent_path() / PDF_TEXT_PROGRAM;
}

Result<std::string> extract_pdf_text(std::string_view pdf_bytes, const std::filesystem::path& program,
                                     const PdfTextLimits& limits) {
    if (::access(program.c_str(), X_OK) != 0) return impossible("extracteur absent (" + program.string() + ")");

    // L'entrée dans un fichier anonyme en mémoire : sans chemin, et l'enfant lit à son rythme
    // sans qu'aucun tube plein ne bloque le parent.
    FileDescriptor input(::memfd_create("ventrel-pdf", MFD_CLOEXEC));
    if (!input.is_open()) return launch_failure("fichier d'entrée");
    // The child's descriptor shares this file offset; without the rewind it would start at the end
    // and read nothing.
    if (!write_all(input.get(), pdf_bytes) || ::lseek(input.get(), 0, SEEK_SET) != 0) {
        return launch_failure("écriture de l'entrée");
    }
    std::array<int, 2> out_pipe{-1, -1};
    std::array<int, 2> err_pipe{-1, -1};
    // Each pair gets its owners right after creation, so a later failure closes the ends already
    // open. Close-on-exec keeps them out of other programs launched meanwhile.
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return launch_failure("tube de sortie");
    FileDescriptor out_read(out_pipe[0]);
    FileDescriptor out_write(out_pipe[1]);
    if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return launch_failure("tube d'erreurs");
    FileDescriptor err_read(err_pipe[0]);
    FileDescriptor err_write(err_pipe[1]);

    // Sans shell, sans autre descripteur que les trois flux, masque et gestionnaires de signaux
    // remis à zéro ; l'extracteur pose lui-même ses limites avant de lire (posix_spawn n'a pas de
    // crochet entre fork et exec, et évite de dupliquer la mémoire du processus).
    std::string path = program.string();
    std::vector<std::string> args = {path, PDF_TEXT_LIMITS_FLAG, std::to_string(limits.address_space_bytes),
                                     std::to_string(limits.cpu_seconds)};
    // These pointers borrow the strings in args, which must stay unchanged until the spawn. With
    // the default limits the child sees --limites 1073741824 30.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
    // Runs after the three dup2 actions, which still need the higher descriptors as sources.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // Default handling also lets SIGXCPU end the child, which the CPU-time message below relies
    // on.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // posix_spawn returns its error code, whereas launch_failure reads errno.
        errno = spawned;
        return launch_failure("posix_spawn");
    }

    (void)out_write.close();
    (void)err_write.close();
    // Keeps a read from blocking beyond the deadline if poll reports data that is no longer there.
    set_non_blocking(out_read.get());
    set_non_blocking(err_read.get());

    std::string text;
    std::string errors;
    Stop stop = Stop::None;
    const auto deadline = std::chrono::steady_clock::now() + limits.wall_time;
    std::array<pollfd, 2> watched{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
    std::array<char, 65536> buffer{};
    // Runs until both streams have ended. The end of a stream can only show because the parent
    // closed its own write ends above.
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than one millisecond left truncates to 0 and counts as expired.
        if (left.count() <= 0) {
            stop = Stop::Deadline;
            break;
        }
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                // End of stream and a real read error both retire the entry; poll ignores negative
                // descriptors.
                watched[i].fd = -1;
                continue;
            }
            if (i == 0) {
                text.append(buffer.data(), static_cast<std::size_t>(got));
                // Tested after the append, so text may exceed the limit by up to one buffer before
                // the stop. With the default, 16777216 bytes pass and one more does not.
                if (text.size() > limits.max_text_bytes) stop = Stop::TooMuchText;
            } else if (errors.size() < MAX_ERROR_BYTES) {
                // Beyond the cap, errors are still read but thrown away, so a talkative child
                // never blocks on a full pipe.
                errors.append(buffer.data(), static_cast<std::size_t>(got));
            }
        }
        if (stop != Stop::None) break;
    }
    // Sorties fermées ne veut pas dire fini : l'attente reste bornée par le délai.
    int status = -1;
    while (stop == Stop::None) {
        int reaped = 0;
        const pid_t done = ::waitpid(pid, &reaped, WNOHANG);
        if (done == pid) {
            status = reaped;
            break;
        }
        // Leaves status at -1, which is reported below as an unsupported format.
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            stop = Stop::Deadline;
            break;
        }
        ::usleep(2000);
    }
    // L'enfant est toujours récolté, quel que soit le chemin de sortie.
    if (stop != Stop::None) {
        ::kill(pid, SIGKILL);
        // This blocking wait is short, since SIGKILL cannot be caught or ignored.
        status = wait_for(pid);
    }

    if (stop == Stop::Deadline) {
        // Whole seconds only: 30000 ms prints 30, and 1500 ms prints 1.
        return impossible("délai de " + std::to_string(limits.wall_time.count() / 1000) + " s dépassé.");
    }
    if (stop == Stop::TooMuchText) {
        return impossible("texte extrait trop volumineux (plus de " + std::to_string(limits.max_text_bytes) +
                          " octets).");
    }
    if (status < 0) return fail(std::string(UNSUPPORTED));
    // The kernel sends SIGXCPU at the soft CPU limit, so this case is told apart from other
    // crashes.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        return impossible("temps de calcul de " + std::to_string(limits.cpu_seconds) + " s dépassé.");
    }
    if (!WIFEXITED(status)) return fail(std::string(UNSUPPORTED));
    switch (WEXITSTATUS(status)) {
    case 0:
        return text;
    case PDF_TEXT_REFUSED: {
        // Keeps the first line only; without a newline, find returns npos and substr keeps
        // everything.
        const auto line = errors.substr(0, errors.find('\n'));
        return impossible(trim_white_space(line));
    }
    case EXEC_FAILED:
        return impossible("extracteur non exécutable (" + program.string() + ")");
    default:
        return fail(std::string(UNSUPPORTED));
    }
}

}  // namespace ventrel_lib::sia
