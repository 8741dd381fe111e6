/*
 * Keeps recently read cache entries open in a least-recently-used list, so a later lookup needs no
 * file access. find drains pending inotify events, then returns the entry, or a miss with the
 * current generation; after a miss the caller passes that generation to open, which reads the disk
 * and stores the entry only if nothing has changed since. One mutex guards the list, its key map,
 * the watch maps and the generation, while entry files are read outside it.
 */
#include "weather_cache/open_entries.hpp"

#include <fcntl.h>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/file_io.hpp"

namespace ventrel_lib::weather_cache {

namespace {

// Ce qui change ce qu'un nom désigne, ses octets, sa taille ou sa date : sans évènement, l'index
// gardé et le descripteur valent toujours.
constexpr std::uint32_t WATCHED_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                         IN_DELETE_SELF | IN_MOVE_SELF;

// « NAME.bin », « NAME.idx » ou « NAME.idx.part » : NAME, la fin de la clé ; rien pour un autre nom.
std::optional<std::string_view> entry_name(std::string_view file) {
    for (const std::string_view suffix : {".idx.part", ".idx", ".bin"}) {
        if (file.size() > suffix.size() && file.ends_with(suffix)) return file.substr(0, file.size() - suffix.size());
    }
    return std::nullopt;
}

// Keeps the slash, so prefix + name gives the key back when an event arrives: runs/r1/a gives
// runs/r1/, and a key without a slash gives an empty prefix.
std::string key_prefix(const std::string& key) {
    const auto slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
}

}  // namespace

FileIdentity identity_of(const struct stat& metadata) {
    return FileIdentity{static_cast<std::uint64_t>(metadata.st_dev), static_cast<std::uint64_t>(metadata.st_ino),
                        static_cast<std::uint64_t>(metadata.st_size), static_cast<std::int64_t>(metadata.st_mtim.tv_sec),
                        static_cast<std::int64_t>(metadata.st_mtim.tv_nsec)};
}

std::optional<OpenEntry> open_entry(const CachePaths& paths) {
    struct stat before {};
    if (::stat(paths.index.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    auto bytes = read_file_bytes(paths.index);
    if (!bytes) return std::nullopt;
    auto index = CacheIndex::decode(*bytes);
    if (!index) return std::nullopt;
    int descriptor = -1;
    do {
        // O_NONBLOCK : un tube posé à la place du fichier ne bloque pas l'ouverture.
        descriptor = ::open(paths.data.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) return std::nullopt;
    // Ownership is taken at once, so the early returns below close the descriptor.
    auto data = std::make_shared<const FileDescriptor>(descriptor);
    struct stat metadata {};
    // fstat looks at the file actually opened, which the path may no longer name.
    if (::fstat(descriptor, &metadata) != 0 || !S_ISREG(metadata.st_mode) ||
        static_cast<std::uint64_t>(metadata.st_size) != index->total) {
        return std::nullopt;
    }
    // Même index après l'ouverture : les octets lus et le descripteur sont de la même entrée.
    struct stat after {};
    if (::stat(paths.index.c_str(), &after) != 0 || !(identity_of(after) == identity_of(before))) return std::nullopt;
    return OpenEntry{std::make_shared<const CacheIndex>(std::move(*index)), identity_of(before), std::move(data),
                     static_cast<std::int64_t>(metadata.st_mtim.tv_sec)};
}

OpenEntryCache::OpenEntryCache(std::size_t capacity)
    : capacity_(capacity), notifier_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void OpenEntryCache::forget_locked(const std::string& key) {
    const auto found = slots_.find(key);
    if (found == slots_.end()) return;
    recent_.erase(found->second);
    slots_.erase(found);
}

void OpenEntryCache::forget_all_locked() {
    slots_.clear();
    recent_.clear();
}

// Lecture non bloquante de la file d'inotify : rien du disque.
void OpenEntryCache::drain_events_locked() {
    if (prefix_of_watch_.empty()) return;
    // Events vary in length and are read in place, hence the alignment; the buffer must hold at
    // least one event with the longest name, or read fails.
    alignas(inotify_event) std::array<char, 4096> events;
    for (;;) {
        const ssize_t count = ::read(notifier_.get(), events.data(), events.size());
        if (count <= 0) return;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Counted even for a name that is no entry, so an open in progress errs towards not
            // keeping its result.
            ++generation_;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Suivi perdu ou incomplet : plus rien n'est gardé ; un dossier disparu sera suivi de nouveau.
                forget_all_locked();
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    const auto watched = prefix_of_watch_.find(event->wd);
                    if (watched != prefix_of_watch_.end()) {
                        watch_of_prefix_.erase(watched->second);
                        prefix_of_watch_.erase(watched);
                    }
                    // A moved directory keeps its watch, which would go on reporting under the old
                    // prefix; after IN_IGNORED the kernel has already removed it.
                    if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(notifier_.get(), event->wd);
                }
                continue;
            }
            // An event on the directory itself carries no name, so there is no single entry to
            // forget.
            if (event->len == 0) continue;
            const auto watched = prefix_of_watch_.find(event->wd);
            const auto name = entry_name(std::string_view(event->name, ::strnlen(event->name, event->len)));
            if (watched != prefix_of_watch_.end() && name) forget_locked(watched->second + std::string(*name));
        }
    }
}

OpenEntryCache::Lookup OpenEntryCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    drain_events_locked();
    // Taken after the drain, so events already handled do not stop the coming open from keeping
    // its entry.
    Lookup lookup{std::nullopt, generation_};
    const auto found = slots_.find(key);
    if (found == slots_.end()) return lookup;
    recent_.splice(recent_.begin(), recent_, found->second);
    lookup.hit = found->second->entry;
    return lookup;
}

std::optional<OpenEntry> OpenEntryCache::open(const std::string& key, const CachePaths& paths,
                                              std::uint64_t generation) {
    auto opened = open_entry(paths);
    // Without room or a working notifier the entry is served but not kept, since nothing would
    // report a change to it.
    if (!opened || capacity_ == 0 || !notifier_.is_open()) return opened;
    const std::string prefix = key_prefix(key);
    bool watched = false;
    {
        std::lock_guard lock(mutex_);
        // Les évènements d'abord : un dossier supprimé puis refait n'a plus son ancien suivi.
        drain_events_locked();
        watched = watch_of_prefix_.contains(prefix);
    }
    if (!watched) {
        // Adding a directory that is already watched returns the same watch number, so two threads
        // that both get here store the same pair.
        const int watch = ::inotify_add_watch(notifier_.get(), paths.index.parent_path().c_str(), WATCHED_EVENTS | IN_ONLYDIR);
        if (watch < 0) return opened;
        {
            std::lock_guard lock(mutex_);
            prefix_of_watch_[watch] = prefix;
            watch_of_prefix_[prefix] = watch;
        }
        struct stat metadata {};
        if (::stat(paths.index.c_str(), &metadata) != 0 || !(identity_of(metadata) == opened->index_identity)) {
            return opened;
        }
    }
    std::lock_guard lock(mutex_);
    drain_events_locked();
    // If find returned generation 7 and an event or a forget has since made it 8, the entry may be
    // stale: the caller still gets it, but it is not kept.
    if (generation != generation_ || !watch_of_prefix_.contains(prefix)) return opened;
    // Another open may have stored the same key; emplace would then leave the old iterator in
    // place and the new node would have no map entry.
    forget_locked(key);
    recent_.push_front(Slot{key, *opened});
    slots_.emplace(key, recent_.begin());
    if (recent_.size() > capacity_) {
        // The map goes first: its key is read from the node that pop_back destroys.
        slots_.erase(recent_.back().key);
        recent_.pop_back();
    }
    return opened;
}

void OpenEntryCache::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Raised even when the key is not held, so an open already under way cannot keep an entry it
    // read before the removal.
    ++generation_;
    forget_locked(key);
}

void OpenEntryCache::forget_all() {
    std::lock_guard lock(mutex_);
    ++generation_;
    forget_all_locked();
}

std::size_t OpenEntryCache::size() {
    std::lock_guard lock(mutex_);
    return recent_.size();
}

}  // namespace ventrel_lib::weather_cache
