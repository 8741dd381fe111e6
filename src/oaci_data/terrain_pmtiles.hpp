#pragma once

// Lecteur d'archives PMTiles version 3 du relief précalculé : le fichier est projeté en mémoire,
// jamais lu en entier ; en-tête, répertoires en varints (bruts ou gzip), numéros de Hilbert. Les
// lecteurs ouverts sont partagés par nom de fichier jusqu'au prochain vidage des caches ; les
// répertoires feuilles décodés le sont par un cache du processus borné à 32 Mio.

#include <cstdint>
#include <filesystem>
#include <compare>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/file_descriptor.hpp"
#include "common/result.hpp"
#include "oaci_data/byte_bounded_lru.hpp"

namespace ventrel_lib::oaci_data {

// Numéro PMTiles d'une tuile : celles des niveaux inférieurs, puis la courbe de Hilbert du niveau.
std::uint64_t pmtiles_tile_id(std::uint8_t z, std::uint32_t x, std::uint32_t y);

// Position d'une tuile dans le fichier de l'archive.
struct PmtilesTileRange {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

struct PmtilesEntry {
    std::uint64_t tile_id = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t run_length = 0;  // 0 : renvoi vers un répertoire feuille
};

using PmtilesDirectory = std::vector<PmtilesEntry>;

inline constexpr std::uint64_t TERRAIN_LEAF_CACHE_LIMIT = 33'554'432;
// Un répertoire de plus d'entrées ne tiendrait pas dans le cache des feuilles : refusé.
inline constexpr std::uint64_t MAX_PMTILES_DIRECTORY_ENTRIES = TERRAIN_LEAF_CACHE_LIMIT / sizeof(PmtilesEntry);

// Feuille d'une archive ouverte : numéro propre à l'ouverture (une archive rouverte ne reprend
// jamais les feuilles d'une autre), position dans la zone des feuilles.
struct PmtilesLeafKey {
    std::uint64_t archive = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    auto operator<=>(const PmtilesLeafKey&) const = default;
};

// Feuilles décodées, ou leur échec : une feuille illisible n'est décompressée qu'une fois.
// Verrou interne ; le moins récemment lu part le premier.
class PmtilesLeafCache {
public:
    explicit PmtilesLeafCache(std::uint64_t limit) : leaves_(limit) {}
    std::shared_ptr<const Result<PmtilesDirectory>> find(const PmtilesLeafKey& key);
    void keep(const PmtilesLeafKey& key, std::shared_ptr<const Result<PmtilesDirectory>> leaf);
    void clear();
    std::uint64_t bytes();
    std::size_t size();

private:
    std::mutex mutex_;
    ByteBoundedLru<PmtilesLeafKey, Result<PmtilesDirectory>> leaves_;
};

// Le cache du processus (jamais détruit), vidé avec les autres caches du relief.
PmtilesLeafCache& terrain_leaf_cache();

class PmtilesArchive {
public:
    // Sur une projection ouverte par `open` ou sur des octets tenus par l'appelant (essais, qui
    // peuvent donner leur propre cache des feuilles).
    static Result<std::shared_ptr<const PmtilesArchive>> open(const std::filesystem::path& path);
    static Result<std::shared_ptr<const PmtilesArchive>> from_bytes(std::shared_ptr<const std::string> bytes,
                                                                    PmtilesLeafCache& leaves = terrain_leaf_cache());

    PmtilesArchive(const PmtilesArchive&) = delete;
    PmtilesArchive& operator=(const PmtilesArchive&) = delete;
    ~PmtilesArchive();

    // Les octets stockés de la tuile, rien si l'archive ne l'a pas ; échec : un répertoire ou une
    // tuile hors du fichier, un répertoire illisible.
    Result<std::optional<std::string_view>> tile(std::uint8_t z, std::uint32_t x, std::uint32_t y) const;
    // La même, par sa position : une archive à un seul répertoire ne lit pas la projection.
    Result<std::optional<PmtilesTileRange>> tile_range(std::uint8_t z, std::uint32_t x, std::uint32_t y) const;
    // La même sans rien décompresser (fil d'entrées-sorties) : rien quand une feuille à lire
    // n'est pas dans le cache, la recherche passe alors par le groupe bloquant.
    std::optional<Result<std::optional<PmtilesTileRange>>> cached_tile_range(std::uint8_t z, std::uint32_t x,
                                                                             std::uint32_t y) const;
    // Les octets d'une position rendue par l'archive.
    std::string_view bytes_at(const PmtilesTileRange& range) const;
    // Le fichier ouvert (absent pour des octets en mémoire), pour envoyer une tuile sans copie.
    const std::shared_ptr<const FileDescriptor>& file() const { return file_; }

private:
    struct Sections;
    PmtilesArchive() = default;
    static Result<std::shared_ptr<const PmtilesArchive>> parse(std::unique_ptr<PmtilesArchive> archive);
    Result<PmtilesDirectory> directory(std::uint64_t offset, std::uint64_t length) const;
    std::optional<Result<std::optional<PmtilesTileRange>>> find_range(std::uint8_t z, std::uint32_t x,
                                                                      std::uint32_t y, bool may_inflate) const;

    std::string_view bytes_;
    void* mapping_ = nullptr;
    std::size_t mapping_length_ = 0;
    std::shared_ptr<const std::string> owned_;
    std::shared_ptr<const FileDescriptor> file_;
    PmtilesLeafCache* leaves_ = nullptr;
    std::uint64_t serial_ = 0;
    std::uint64_t leaf_offset_ = 0;
    std::uint64_t leaf_length_ = 0;
    std::uint64_t data_offset_ = 0;
    std::uint64_t data_length_ = 0;
    unsigned char internal_compression_ = 0;
    PmtilesDirectory root_;
};

// Lecteur partagé de l'archive `name` (nom de fichier simple) de la racine DATA. Échecs :
// « dossier DATA OACI non initialisé », « nom de fichier DATA invalide: {nom} »,
// « ouverture {chemin}: {détail} », « lecture {chemin}: {détail} » ; jamais retenus.
Result<std::shared_ptr<const PmtilesArchive>> open_terrain_pmtiles(const app_context::DataFolders& folders,
                                                                   const std::string& name);

// Le lecteur déjà ouvert sous ce nom, sans rien ouvrir.
std::shared_ptr<const PmtilesArchive> cached_terrain_pmtiles(const std::string& name);

// Crée la table des lecteurs et le cache des feuilles ; les vide (les lecteurs et feuilles encore
// tenus vivent jusqu'à leur abandon).
void create_terrain_readers();
void clear_terrain_readers();

}  // namespace ventrel_lib::oaci_data
