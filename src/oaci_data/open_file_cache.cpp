#include "oaci_data/open_file_cache.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace ventrel_lib::oaci_data {

namespace {

// Ce qui change ce qu'un nom désigne (création, retrait, renommage, nombre de liens) ou la taille
// gardée (écriture, troncature) : sans évènement, le descripteur et sa taille valent toujours.
constexpr std::uint32_t WATCHED_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                         IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

OpenFileCache::OpenFileCache(std::filesystem::path root, std::size_t capacity)
    : root_(std::move(root)), capacity_(capacity), notifier_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void OpenFileCache::forget_locked(std::string_view name) {
    const auto found = index_.find(name);
    if (found == index_.end()) return;
    const auto entry = found->second;
    index_.erase(found);
    recent_.erase(entry);
}

void OpenFileCache::forget_all_locked() {
    index_.clear();
    recent_.clear();
}

// Lecture non bloquante de la file d'inotify : rien du disque.
void OpenFileCache::drain_events_locked() {
    if (watch_ < 0) return;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t count = ::read(notifier_.get(), events, sizeof events);
        if (count <= 0) return;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            ++generation_;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Suivi perdu ou incomplet : plus rien n'est gardé, et le suivi sera reposé.
                forget_all_locked();
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    ::inotify_rm_watch(notifier_.get(), watch_);
                    watch_ = -1;
                    return;
                }
            } else if (event->len > 0) {
                forget_locked(std::string_view(event->name, ::strnlen(event->name, event->len)));
            }
        }
    }
}

OpenFileCache::Lookup OpenFileCache::find(std::string_view name) {
    std::lock_guard lock(mutex_);
    drain_events_locked();
    Lookup lookup{std::nullopt, generation_};
    const auto found = index_.find(name);
    if (found == index_.end()) return lookup;
    const auto entry = found->second;
    recent_.splice(recent_.begin(), recent_, entry);
    lookup.hit = entry->opened;
    return lookup;
}

void OpenFileCache::keep(const std::string& name, const CachedFile& opened, std::uint64_t generation) {
    if (!notifier_.is_open() || capacity_ == 0) return;
    {
        std::lock_guard lock(mutex_);
        if (watch_ >= 0) {
            drain_events_locked();
            if (watch_ >= 0 && generation == generation_) {
                forget_locked(name);
                recent_.push_front(Entry{name, opened});
                index_.emplace(recent_.front().name, recent_.begin());
                if (recent_.size() > capacity_) {
                    index_.erase(recent_.back().name);
                    recent_.pop_back();
                }
            }
            return;
        }
    }
    // Résout le chemin du dossier : hors du verrou, sur le fil du groupe bloquant.
    const int watch = ::inotify_add_watch(notifier_.get(), root_.c_str(), WATCHED_EVENTS | IN_ONLYDIR);
    if (watch < 0) return;
    std::lock_guard lock(mutex_);
    watch_ = watch;
    ++generation_;
}

std::size_t OpenFileCache::size() {
    std::lock_guard lock(mutex_);
    return recent_.size();
}

}  // namespace ventrel_lib::oaci_data
