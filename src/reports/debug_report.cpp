/*
 * Writes a debug report into a private per-user folder and returns its path. The name and size are
 * checked before the disk is touched; then the folder is opened and verified, and the file is
 * replaced and written relative to that open descriptor. Since later steps use the descriptor and
 * not the path, swapping the folder after the check does not redirect the write. Each step returns
 * a Status or Result, and the first failure ends the call.
 */
#include "reports/debug_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/ascii_case.hpp"
#include "common/directories.hpp"
#include "common/file_descriptor.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "reports/report_constants.hpp"

namespace ventrel_lib::reports {

namespace {

bool allowed_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Accepts names such as "trace-1.log" and refuses "a/b.log", ".log" or "a..txt".
Status check_name(std::string_view name) {
    // Length comes first, since the messages below quote the name and this keeps them short.
    if (name.empty() || name.size() > DEBUG_REPORT_MAX_NAME_BYTES) {
        return fail("Nom de rapport invalide: longueur hors limites");
    }
    const std::string invalid = "Nom de rapport invalide: " + std::string(name);
    for (const char c : name) {
        if (!allowed_name_character(c)) return fail(invalid);
    }
    if (name.starts_with('.') || name.find("..") != std::string_view::npos) return fail(invalid);
    // Sans « / » ni nom fait de points, le nom est un seul composant de chemin.
    const std::string_view::size_type dot = name.rfind('.');
    // Only the last extension counts, in any case: "run.1.LOG" gives "log". A name without a dot
    // gives an empty extension and is refused.
    const std::string extension = dot == std::string_view::npos ? std::string() : ascii_lower(name.substr(dot + 1));
    if (extension != "log" && extension != "txt" && extension != "json") {
        return fail("Extension de rapport non autorisée: " + extension);
    }
    return success();
}

// Reads errno, so it must be called right after the failing system call.
std::string system_text() { return system_error_text(errno); }

// Le dossier des rapports ouvert sans suivre de lien : créé en 0o700, ou déjà là, à nous et fermé
// aux autres. Un dossier d'un autre utilisateur, ou un lien planté à sa place, est refusé.
Status open_private_folder(const std::filesystem::path& folder, std::optional<FileDescriptor>& opened) {
    if (auto parents = create_private_directory_tree(folder.parent_path(), "dossier des rapports"); !parents) {
        return parents;
    }
    // An existing entry is not an error here; the open and the checks that follow decide whether
    // it is acceptable.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_text());
    FileDescriptor& fd = opened.emplace(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open()) {
        // These codes mean a link or something other than a folder is in the way, which deserves a
        // clearer message than the system's.
        if (errno == ELOOP || errno == ENOTDIR) return fail("Dossier des rapports inattendu: " + folder.string());
        return fail(system_text());
    }
    struct stat metadata {};
    if (::fstat(fd.get(), &metadata) != 0) return fail(system_text());
    // Ownership is tested before the mode, so permissions are only ever changed on a folder of
    // ours.
    if (metadata.st_uid != ::geteuid()) return fail("Dossier des rapports inattendu: " + folder.string());
    // For example 0755 & 077 = 055, so the folder is closed to 0700; a folder already at 0700 is
    // left alone.
    if ((metadata.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return fail(system_text());
    return success();
}

// write may accept less than asked: if 4096 of 10000 bytes go through, the loop resumes with the
// remaining 5904. A call interrupted by a signal is simply retried.
Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_text());
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

// An unset, empty or relative value gives an empty path, which callers read as "try the next one".
std::filesystem::path absolute_from_environment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value != '/') return {};
    return value;
}

}  // namespace

// Prefers the runtime folder, then the cache folder, then .cache under the home, with "/" as the
// last resort when HOME is unusable.
std::filesystem::path debug_report_folder() {
    if (auto runtime = absolute_from_environment("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime / DEBUG_REPORT_FOLDER;
    if (auto cache = absolute_from_environment("XDG_CACHE_HOME"); !cache.empty()) return cache / DEBUG_REPORT_FOLDER;
    auto home = absolute_from_environment("HOME");
    if (home.empty()) home = "/";
    return home / ".cache" / DEBUG_REPORT_FOLDER;
}

Result<std::filesystem::path> write_debug_report_file(const std::filesystem::path& folder, std::string_view raw_name,
                                                      std::string_view content) {
    const std::string_view name = trim_white_space(raw_name);
    if (auto checked = check_name(name); !checked) return checked.failure();
    if (content.size() > DEBUG_REPORT_MAX_BYTES) {
        return fail("Rapport trop volumineux: " + std::to_string(content.size()) + " octets (maximum " +
                    std::to_string(DEBUG_REPORT_MAX_BYTES) + ")");
    }
    // Stays open until the function returns, because the calls below resolve the file name against
    // it.
    std::optional<FileDescriptor> directory;
    if (auto opened = open_private_folder(folder, directory); !opened) return opened.failure();
    const std::string file_name(name);
    struct stat existing {};
    // Links are not followed, so a link counts as a non-regular file and is refused rather than
    // replaced. When nothing is there, the creation below goes ahead directly.
    if (::fstatat(directory->get(), file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) return fail("Destination de rapport inattendue");
        // A file that vanished in the meantime is fine: its removal was the goal.
        if (::unlinkat(directory->get(), file_name.c_str(), 0) != 0 && errno != ENOENT) return fail(system_text());
    }
    // Création exclusive : ce qui serait apparu entre-temps (lien, autre fichier) fait échouer.
    FileDescriptor file(::openat(directory->get(), file_name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open()) return fail(system_text());
    if (auto written = write_all(file.get(), content); !written) return written.failure();
    // Closed explicitly because a write error may surface only at close, and a destructor could
    // not return it.
    if (auto closed = file.close(); !closed) return closed.failure();
    return folder / file_name;
}

// Command entry point: the folder comes from the environment, never from the arguments, and a
// failure is returned as a JSON string.
commands::CommandResult write_debug_report(commands::CommandContext& context) {
    auto written = write_debug_report_file(debug_report_folder(), context.args.text("name"), context.args.text("content"));
    if (!written) return fail_with(nlohmann::json(written.error()));
    // A path may hold bytes that are not UTF-8, which the JSON library refuses to serialise by
    // default.
    return nlohmann::json(repair_utf8(written->string()));
}

}  // namespace ventrel_lib::reports
