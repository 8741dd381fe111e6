/*
 * Replaces the files of an installed application with those of a gzip-compressed tar archive held
 * in memory, and undoes its changes when a replacement fails. The archive is read twice: the first
 * pass validates the entries without writing, the second unpacks them into a staging folder inside
 * the application folder. Each file is then swapped with its installed counterpart by a rename,
 * and each change is recorded for a possible undo. The staging folder holds the replaced files
 * until the install ends, so it must outlive any undo.
 */
#include "app_update/linux_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_update/update_constants.hpp"
#include "common/file_descriptor.hpp"
#include "common/file_io.hpp"

namespace ventrel_lib::app_update {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// Only the gzip filter and the tar format are enabled. The reader works directly on `bytes`, which
// must stay valid as long as the reader is used.
Result<ArchiveReader> open_archive(std::string_view bytes) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return fail("install: cannot create the archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return fail(std::string("install: unreadable archive: ") + archive_error_string(reader.get()));
    }
    return reader;
}

// One validated entry. The list keeps archive order, because `unpack_into` matches it by position
// with the headers of the second pass.
struct Entry {
    fs::path relative;
    bool directory = false;
    bool executable = false;
};

// Chemin relatif propre : ni absolu, ni « .. » ; « ./ » de tête retiré. La racine « . » d'une
// archive faite par « tar -C arbre . » donne le chemin vide.
std::optional<fs::path> safe_relative_path(std::string_view name) {
    while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    if (name == ".") return fs::path();
    while (name.starts_with("./")) name.remove_prefix(2);
    if (name.empty()) return std::nullopt;
    if (name.starts_with('/') || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path path;
    std::size_t at = 0;
    // For "a/b", `at` takes the values 0 and 2, then 4 ends the loop. In "a//b" the part at 2 is
    // empty, so the name is refused.
    while (at <= name.size()) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        const std::string_view part = name.substr(at, end - at);
        if (part.empty() || part == "..") return std::nullopt;
        // Dropping "." gives "a/./b" and "a/b" the same path, which lets the duplicate check catch
        // them.
        if (part != ".") path /= std::string(part);
        at = end + 1;
    }
    return path;
}

// Premier passage, sans rien écrire : chaque entrée doit être un fichier ou un dossier à un
// chemin sûr, dans les limites de taille et de nombre ; le binaire doit être à la racine.
Result<std::vector<Entry>> checked_entries(std::string_view bytes) {
    auto reader = open_archive(bytes);
    if (!reader) return std::move(reader).failure();
    std::vector<Entry> entries;
    std::set<fs::path> seen;
    std::uint64_t unpacked = 0;
    bool has_binary = false;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A mere warning from libarchive also counts as corruption, since only ARCHIVE_OK passes.
        if (status != ARCHIVE_OK) {
            return fail(std::string("install: corrupt archive: ") + archive_error_string(reader->get()));
        }
        const char* name = archive_entry_pathname(entry);
        const std::string shown = name != nullptr ? name : "";
        const auto relative = safe_relative_path(shown);
        if (!relative) return fail("install: refused archive entry path: " + shown);
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
            return fail("install: refused link in the archive: " + shown);
        }
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) return fail("install: refused special file in the archive: " + shown);
        // An empty path stands for the archive root, which can only be a folder: as a file it
        // would target the staging folder itself.
        if (relative->empty() && type != AE_IFDIR) return fail("install: refused archive entry path: " + shown);
        if (!seen.insert(*relative).second) return fail("install: duplicate archive entry: " + shown);
        // Tested before the entry is added, so exactly MAX_ARCHIVE_ENTRIES entries are still
        // accepted.
        if (entries.size() >= MAX_ARCHIVE_ENTRIES) return fail("install: too many entries in the archive");
        const auto size = archive_entry_size(entry);
        // The running total uses the sizes declared in the headers, so an oversized archive is
        // refused before any disk space is used.
        if (size < 0 || (unpacked += static_cast<std::uint64_t>(size)) > MAX_UNPACKED_BYTES) {
            return fail("install: the unpacked archive is too large");
        }
        // Any execute bit is enough: 0744 & 0111 gives 0100, so the file is executable, while 0644
        // gives 0. The other permission bits are not carried over.
        Entry checked{*relative, type == AE_IFDIR, (archive_entry_perm(entry) & 0111) != 0};
        if (!checked.directory && *relative == APPLICATION_BINARY) has_binary = true;
        entries.push_back(std::move(checked));
        // Lire les données vérifie aussi la compression jusqu'au bout.
        if (archive_read_data_skip(reader->get()) != ARCHIVE_OK) {
            return fail(std::string("install: corrupt archive: ") + archive_error_string(reader->get()));
        }
    }
    if (!has_binary) return fail(std::string("install: the archive has no `") + APPLICATION_BINARY + "` binary");
    return entries;
}

// Writes the data of the entry whose header `archive_read_next_header` has just returned. O_EXCL
// makes an existing path an error instead of overwriting it, and the umask may narrow the mode.
Status write_entry_data(archive* reader, const fs::path& target, bool executable) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             executable ? 0755 : 0644));
    if (!fd.is_open()) return fail("install: cannot create " + target.string() + ": " + system_error_text(errno));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return fail(std::string("install: corrupt archive: ") + archive_error_string(reader));
        // Les trous d'un fichier creux restent des zéros : le fichier est écrit à ses positions.
        if (offset != written && ::lseek(fd.get(), offset, SEEK_SET) < 0) {
            return fail("install: write " + target.string() + ": " + system_error_text(errno));
        }
        const char* data = static_cast<const char*>(block);
        // `write` may accept less than asked: if 600 of 1000 bytes are taken, the next turn writes
        // the remaining 400 from `data + 600`. An interrupted call is simply repeated.
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd.get(), data + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail("install: write " + target.string() + ": " + system_error_text(errno));
            }
            done += static_cast<size_t>(n);
        }
        written = offset + static_cast<la_int64_t>(size);
    }
    // The contents are flushed before the rename, so that the installed name does not come to
    // designate data that has not reached the disk.
    if (::ftruncate(fd.get(), written) != 0 || ::fsync(fd.get()) != 0) {
        return fail("install: write " + target.string() + ": " + system_error_text(errno));
    }
    return {};
}

// Second passage : l'arbre entier dans le dossier de transit.
Status unpack_into(std::string_view bytes, const fs::path& staging, const std::vector<Entry>& entries) {
    // Reading only goes forward and the first pass consumed its reader, so this pass opens a new
    // one on the same bytes.
    auto reader = open_archive(bytes);
    if (!reader) return std::move(reader).failure();
    archive_entry* entry = nullptr;
    for (const Entry& checked : entries) {
        if (archive_read_next_header(reader->get(), &entry) != ARCHIVE_OK) {
            return fail(std::string("install: corrupt archive: ") + archive_error_string(reader->get()));
        }
        // The root is the staging folder, which already exists; its header still had to be read to
        // keep both sequences aligned.
        if (checked.relative.empty()) continue;
        const fs::path target = staging / checked.relative;
        std::error_code error;
        // An archive may list a file before its folder, or never list the folder, so parents are
        // created on demand. A folder that already exists is not an error.
        fs::create_directories(checked.directory ? target : target.parent_path(), error);
        if (error) return fail("install: cannot create " + target.string() + ": " + error.message());
        if (checked.directory) continue;
        if (auto written = write_entry_data(reader->get(), target, checked.executable); !written) return written;
    }
    return {};
}

// Owns a temporary folder and deletes it with its contents on destruction. After a successful
// install those contents include the replaced files; after an undo, the new ones.
class StagingDir {
public:
    static Result<StagingDir> create(const fs::path& install_dir) {
        // Placed inside the application folder to stay on the same file system, since a rename
        // cannot cross from one to another. `mkdtemp` writes the chosen name over the X
        // characters, hence the mutable string.
        std::string pattern = (install_dir / ".ventrel-update-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return fail("install: cannot create a staging folder in " + install_dir.string() + ": " +
                        system_error_text(errno));
        }
        return StagingDir(pattern);
    }
    // The source is emptied explicitly, because only an empty path tells its destructor to delete
    // nothing.
    StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    StagingDir(const StagingDir&) = delete;
    ~StagingDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    explicit StagingDir(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// A file put in place, with what `undo` needs to reverse it. When there was no old file, `staged`
// no longer exists after the move.
struct Swap {
    fs::path staged;
    fs::path target;
    bool replaced = false;  // un ancien fichier est maintenant à la place de `staged`
};

// Ce que l'installation a changé dans le dossier de l'application, pour le défaire.
struct Changes {
    std::vector<Swap> swaps;
    std::vector<fs::path> created_folders;  // dans l'ordre de création
};

// Crée les dossiers manquants jusqu'à `folder`, en notant chacun.
Status make_folders(const fs::path& folder, Changes& changes) {
    std::vector<fs::path> missing;
    std::error_code error;
    // Climbs to the first existing ancestor, deepest folder first. For "app/a/b" where only "app"
    // exists, `missing` holds "app/a/b" then "app/a", and the reverse walk below creates "app/a"
    // first.
    for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) missing.push_back(at);
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (!fs::create_directory(*at, error) && error) {
            return fail("install: cannot create " + at->string() + ": " + error.message());
        }
        // Noted as soon as it is created, so that a failure on a deeper folder still lets `undo`
        // remove this one.
        changes.created_folders.push_back(*at);
    }
    return {};
}

// Défait les échanges faits, du dernier au premier : chaque ancien fichier revient en place, puis
// les dossiers créés (vides de nouveau) disparaissent.
void undo(const Changes& changes) {
    for (auto swap = changes.swaps.rbegin(); swap != changes.swaps.rend(); ++swap) {
        // Exchanging the same two paths again restores the old file. Without an old file, the new
        // one goes back to staging, which empties its folder for the removal below.
        if (swap->replaced) ::renameat2(AT_FDCWD, swap->staged.c_str(), AT_FDCWD, swap->target.c_str(), RENAME_EXCHANGE);
        else ::rename(swap->target.c_str(), swap->staged.c_str());
    }
    std::error_code ignored;
    for (auto folder = changes.created_folders.rbegin(); folder != changes.created_folders.rend(); ++folder) {
        // Not recursive: a folder that holds anything else stays in place.
        fs::remove(*folder, ignored);
    }
}

}  // namespace

// Nothing already installed is touched until the whole archive has been checked and unpacked.
// `install_dir` must already exist, since the staging folder is created in it.
Status install_update(const fs::path& install_dir, std::string_view archive, InstallFaults faults) {
    if (install_dir.empty()) return fail("install: unknown application folder");
    auto entries = checked_entries(archive);
    if (!entries) return std::move(entries).failure();
    // Un fichier de l'archive qui tomberait sur un dossier en place, ou l'inverse : refusé avant tout.
    for (const Entry& entry : *entries) {
        if (entry.relative.empty()) continue;
        std::error_code error;
        // Does not follow links, so a symbolic link at this path is seen as such and refused, even
        // when it leads to a folder.
        const auto status = fs::symlink_status(install_dir / entry.relative, error);
        if (error || status.type() == fs::file_type::not_found) continue;
        const bool is_directory = status.type() == fs::file_type::directory;
        if (entry.directory != is_directory || status.type() == fs::file_type::symlink) {
            return fail("install: " + (install_dir / entry.relative).string() + " is in the way");
        }
    }

    // Lives until the function returns, so each `undo` below runs while the old files are still
    // there.
    auto staging = StagingDir::create(install_dir);
    if (!staging) return std::move(staging).failure();
    if (auto unpacked = unpack_into(archive, staging->path(), *entries); !unpacked) return unpacked;

    Changes changes;
    for (const Entry& entry : *entries) {
        if (entry.relative.empty()) continue;
        const fs::path target = install_dir / entry.relative;
        // Un fichier dont l'archive ne nomme pas le dossier : le dossier est créé comme pour une entrée.
        if (auto made = make_folders(entry.directory ? target : target.parent_path(), changes); !made) {
            undo(changes);
            return made;
        }
        if (entry.directory) continue;
        Swap swap{staging->path() / entry.relative, target};
        int status = 0;
        // Simulates a disk error once that many swaps have succeeded: with a value of 2, two files
        // are replaced and the third fails.
        if (faults.fail_swap_at && changes.swaps.size() == *faults.fail_swap_at) {
            status = -1;
            errno = EIO;
        } else {
            // The exchange is atomic: the name designates the complete old file or the complete
            // new one, with no moment when it is missing.
            status = ::renameat2(AT_FDCWD, swap.staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
            swap.replaced = status == 0;
            // An exchange needs both paths to exist, so ENOENT is expected for a file new to this
            // version. RENAME_NOREPLACE then moves it without overwriting anything that appeared
            // meanwhile.
            if (status != 0 && errno == ENOENT) {
                status = ::renameat2(AT_FDCWD, swap.staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
            }
        }
        if (status != 0) {
            // Saved first, because the system calls made by `undo` may change `errno`.
            const int number = errno;
            undo(changes);
            return fail("install: cannot replace " + target.string() + ": " + system_error_text(number) +
                        " (previous version kept)");
        }
        // Recorded only after success, so `undo` leaves the failed swap alone. The size of this
        // list is also the index compared with `fail_swap_at`.
        changes.swaps.push_back(std::move(swap));
    }
    // Reached only when all the files are in place; a folder that received several files is passed
    // once for each.
    for (const Swap& swap : changes.swaps) sync_directory(swap.target.parent_path());
    return {};
}

}  // namespace ventrel_lib::app_update
