#pragma once

// Entrées du cache météo gardées ouvertes d'une lecture à l'autre : l'index décodé et le
// descripteur du fichier de données. Une plage entièrement en cache y est servie sans passer par
// le groupe bloquant ni relire l'index. L'identité du fichier d'index (périphérique, inœud,
// taille, date de modification) est vérifiée à l'ouverture, une fois le dossier de l'entrée suivi
// par inotify ; ses évènements, lus avant chaque recherche, font oublier une entrée dont l'index
// ou les données ont été remplacés, réécrits, retouchés ou retirés.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/file_descriptor.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/cache_index.hpp"

namespace ventrel_lib::weather_cache {

// Autant d'entrées gardées au plus ; la moins récemment lue part la première.
constexpr std::size_t OPEN_WEATHER_ENTRIES = 64;

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_s = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& metadata);

// Partagée avec les réponses en cours : le dernier qui la lâche ferme le descripteur.
struct OpenEntry {
    std::shared_ptr<const CacheIndex> index;
    FileIdentity index_identity;
    std::shared_ptr<const FileDescriptor> data;
    // Date de modification des données à l'ouverture ; la retoucher fait oublier l'entrée.
    std::int64_t data_modified_s = 0;
};

// Bloquant : l'index lu et décodé, le fichier de données ouvert en lecture et long de `total`
// octets. Rien quand un fichier manque ou ne concorde pas, ou quand l'index a changé pendant la
// lecture ou l'ouverture (ses octets et le descripteur sont alors de la même entrée : l'index
// part avant les données à la suppression).
std::optional<OpenEntry> open_entry(const CachePaths& paths);

class OpenEntryCache {
public:
    explicit OpenEntryCache(std::size_t capacity = OPEN_WEATHER_ENTRIES);
    OpenEntryCache(const OpenEntryCache&) = delete;
    OpenEntryCache& operator=(const OpenEntryCache&) = delete;

    struct Lookup {
        std::optional<OpenEntry> hit;
        // À rendre à open : un évènement ou un oubli entre-temps empêche de garder l'entrée ouverte.
        std::uint64_t generation = 0;
    };

    // Sans toucher au disque : les évènements des dossiers suivis lus (une lecture non
    // bloquante), puis l'entrée gardée.
    Lookup find(const std::string& key);

    // Depuis le groupe bloquant : ouvre l'entrée, et la garde quand rien n'a bougé depuis la
    // recherche. La première fois pour un dossier, pose son suivi puis revérifie l'identité de
    // l'index : un changement d'avant le suivi ne passe pas inaperçu.
    std::optional<OpenEntry> open(const std::string& key, const CachePaths& paths, std::uint64_t generation);

    // Après une suppression sur le disque (révision changée, élagage, purge, vidage) : les
    // descripteurs d'entrées supprimées ne gardent pas leur place sur le disque.
    void forget(const std::string& key);
    void forget_all();

    std::size_t size();

private:
    struct Slot {
        std::string key;
        OpenEntry entry;
    };

    void drain_events_locked();
    void forget_locked(const std::string& key);
    void forget_all_locked();

    const std::size_t capacity_;
    std::mutex mutex_;
    FileDescriptor notifier_;
    std::uint64_t generation_ = 0;
    std::unordered_map<int, std::string> prefix_of_watch_;  // « runs/r1/tiles/ », « » à la racine
    std::unordered_map<std::string, int> watch_of_prefix_;
    std::list<Slot> recent_;
    std::unordered_map<std::string, std::list<Slot>::iterator> slots_;
};

}  // namespace ventrel_lib::weather_cache
