#pragma once

// Index d'une entrée du cache météo (fichier NAME.idx, magie « VRLWC001 ») : taille de
// l'archive, taille des blocs, révision, un bit de présence par bloc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ventrel_lib::weather_cache {

struct CacheIndex {
    std::uint64_t total = 0;
    std::uint64_t block_size = 0;
    std::string revision;  // ETag fort, guillemets compris ; vide s'il n'est pas connu
    std::string bitmap;    // bit (i mod 8) de l'octet ⌊i/8⌋, poids faible d'abord

    // Un index neuf, tous blocs absents.
    static CacheIndex empty(std::uint64_t total, std::uint64_t block_size, std::string revision);

    // Octets du fichier ; l'appelant a borné la révision à 65 535 octets.
    std::string encode() const;
    // Rien pour un index tronqué, étranger, à blocs nuls ou suivi d'octets de trop.
    static std::optional<CacheIndex> decode(std::string_view bytes);

    std::uint64_t block_count() const;
    bool block_present(std::uint64_t block) const;
    // Octets des blocs présents, le dernier bloc court compté à sa taille.
    std::uint64_t cached_bytes() const;
    // Marque les blocs que `length` octets écrits à `offset` couvrent en entier.
    void mark_written(std::uint64_t offset, std::uint64_t length);
    // Tous les blocs de l'octet `first` à l'octet `last` (compris) sont présents.
    bool range_present(std::uint64_t first, std::uint64_t last) const;
};

// ⌈⌈total / block_size⌉ / 8⌉ ; 0 pour des blocs nuls.
std::uint64_t bitmap_length(std::uint64_t total, std::uint64_t block_size);

}  // namespace ventrel_lib::weather_cache
