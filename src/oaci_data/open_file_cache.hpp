#pragma once

// Descripteurs ouverts des fichiers de la racine DATA, gardés d'une requête à l'autre : une
// requête trouvée ici ne passe pas par le groupe bloquant. Le dossier est suivi par inotify, dont
// les évènements sont lus avant chaque recherche : un fichier remplacé (renommé par-dessus),
// déplacé, retiré ou réécrit n'est plus servi par son ancien descripteur dès la requête suivante.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/file_descriptor.hpp"

namespace ventrel_lib::oaci_data {

// Autant de fichiers gardés ouverts au plus ; le moins récemment servi part le premier.
constexpr std::size_t OPEN_FILE_CACHE_ENTRIES = 16;

// Un fichier d'au plus autant d'octets est aussi lu en mémoire à l'ouverture : sa réponse part en
// une écriture (en-tête et corps) au lieu d'un envoi puis d'un sendfile. Au plus
// OPEN_FILE_CACHE_ENTRIES × SMALL_FILE_IN_MEMORY_BYTES octets gardés.
constexpr std::uint64_t SMALL_FILE_IN_MEMORY_BYTES = 16 * 1024;

// Partagé entre les réponses en cours : le dernier qui le lâche le ferme, même après l'éviction.
struct CachedFile {
    std::shared_ptr<const FileDescriptor> file;
    std::uint64_t length = 0;
    // Les `length` octets lus à l'ouverture, pour un petit fichier ; oubliés avec le descripteur
    // au premier évènement du dossier qui le touche.
    std::shared_ptr<const std::string> bytes;
};

class OpenFileCache {
public:
    explicit OpenFileCache(std::filesystem::path root, std::size_t capacity = OPEN_FILE_CACHE_ENTRIES);
    OpenFileCache(const OpenFileCache&) = delete;
    OpenFileCache& operator=(const OpenFileCache&) = delete;

    struct Lookup {
        std::optional<CachedFile> hit;
        // À rendre à keep : un changement du dossier entre-temps empêche de garder ce qui a été ouvert.
        std::uint64_t generation = 0;
    };

    // Sans toucher au disque : les évènements du dossier lus (une lecture non bloquante), puis le
    // descripteur gardé et sa taille.
    Lookup find(std::string_view name);

    // Depuis le groupe bloquant, pour un fichier ordinaire (pas un lien) ouvert sous la racine.
    // La première fois, pose seulement le suivi du dossier : ce qui a changé avant lui est inconnu.
    void keep(const std::string& name, const CachedFile& opened, std::uint64_t generation);

    std::size_t size();

private:
    struct Entry {
        std::string name;
        CachedFile opened;
    };

    void drain_events_locked();
    void forget_locked(std::string_view name);
    void forget_all_locked();

    const std::filesystem::path root_;
    const std::size_t capacity_;
    std::mutex mutex_;
    FileDescriptor notifier_;
    int watch_ = -1;
    std::uint64_t generation_ = 0;
    std::list<Entry> recent_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace ventrel_lib::oaci_data
