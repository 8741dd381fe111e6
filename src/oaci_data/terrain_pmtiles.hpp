#pragma once

// Lecteur d'archives PMTiles version 3 du relief précalculé : le fichier est projeté en mémoire,
// jamais lu en entier ; en-tête, répertoires en varints (bruts ou gzip), numéros de Hilbert. Les
// lecteurs ouverts sont partagés par nom de fichier jusqu'au prochain vidage des caches.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/data_folders.hpp"
#include "common/file_descriptor.hpp"
#include "common/result.hpp"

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

class PmtilesArchive {
public:
    // Sur une projection ouverte par `open` ou sur des octets tenus par l'appelant (essais).
    static Result<std::shared_ptr<const PmtilesArchive>> open(const std::filesystem::path& path);
    static Result<std::shared_ptr<const PmtilesArchive>> from_bytes(std::shared_ptr<const std::string> bytes);

    PmtilesArchive(const PmtilesArchive&) = delete;
    PmtilesArchive& operator=(const PmtilesArchive&) = delete;
    ~PmtilesArchive();

    // Les octets stockés de la tuile, rien si l'archive ne l'a pas ; échec : un répertoire ou une
    // tuile hors du fichier, un répertoire illisible.
    Result<std::optional<std::string_view>> tile(std::uint8_t z, std::uint32_t x, std::uint32_t y) const;
    // La même, par sa position : une archive à un seul répertoire ne lit pas la projection.
    Result<std::optional<PmtilesTileRange>> tile_range(std::uint8_t z, std::uint32_t x, std::uint32_t y) const;
    // Le fichier ouvert (absent pour des octets en mémoire), pour envoyer une tuile sans copie.
    const std::shared_ptr<const FileDescriptor>& file() const { return file_; }

private:
    struct Sections;
    PmtilesArchive() = default;
    static Result<std::shared_ptr<const PmtilesArchive>> parse(std::unique_ptr<PmtilesArchive> archive);
    Result<std::vector<PmtilesEntry>> directory(std::uint64_t offset, std::uint64_t length) const;

    std::string_view bytes_;
    void* mapping_ = nullptr;
    std::size_t mapping_length_ = 0;
    std::shared_ptr<const std::string> owned_;
    std::shared_ptr<const FileDescriptor> file_;
    std::uint64_t leaf_offset_ = 0;
    std::uint64_t leaf_length_ = 0;
    std::uint64_t data_offset_ = 0;
    std::uint64_t data_length_ = 0;
    unsigned char internal_compression_ = 0;
    std::vector<PmtilesEntry> root_;
};

// Lecteur partagé de l'archive `name` (nom de fichier simple) de la racine DATA. Échecs :
// « dossier DATA OACI non initialisé », « nom de fichier DATA invalide: {nom} »,
// « ouverture {chemin}: {détail} », « lecture {chemin}: {détail} » ; jamais retenus.
Result<std::shared_ptr<const PmtilesArchive>> open_terrain_pmtiles(const app_context::DataFolders& folders,
                                                                   const std::string& name);

// Le lecteur déjà ouvert sous ce nom, sans rien ouvrir.
std::shared_ptr<const PmtilesArchive> cached_terrain_pmtiles(const std::string& name);

// Crée la table des lecteurs ; la vide (les lecteurs encore tenus vivent jusqu'à leur abandon).
void create_terrain_readers();
void clear_terrain_readers();

}  // namespace ventrel_lib::oaci_data
