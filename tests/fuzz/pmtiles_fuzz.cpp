// Archives PMTiles v3 : en-tête, répertoires (racine et feuilles, bruts ou gzip), tuiles, bloc
// de métadonnées ; et le flux gzip seul.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.hpp"
#include "oaci_data/terrain_pmtiles.hpp"
#include "oaci_support_layers/gzip_text.hpp"
#include "oaci_support_layers/pmtiles_support_layer.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

// 1 << 20 is 1,048,576 bytes. A small gzip stream can expand enormously, so this cap bounds the
// memory spent on one input.
constexpr std::size_t MAX_GUNZIP_BYTES = 1 << 20;

// The member order matters, because TILES fills it by position and check_archive unpacks it the
// same way. Level z has 2^z columns and rows, numbered from 0: at level 14 the last index is
// 16383, and at level 3 it is 7.
struct TileAddress {
    std::uint8_t z;
    std::uint32_t x;
    std::uint32_t y;
};
// Un par niveau utile, sur la France, et les bords de la grille.
constexpr std::array<TileAddress, 9> TILES{{{0, 0, 0}, {1, 1, 0}, {5, 16, 11}, {8, 132, 90}, {10, 527, 364},
                                            {12, 2108, 1458}, {14, 8434, 5835}, {14, 16383, 16383}, {3, 0, 7}}};

// Asks for each tile twice, once as a position and once as bytes, and requires the same outcome:
// an error, no tile, or a tile. The shared string is kept at hand so that the bytes can be
// compared with the source.
void check_archive(const std::shared_ptr<const std::string>& bytes) {
    auto archive = oaci_data::PmtilesArchive::from_bytes(bytes);
    if (!archive) {
        require_utf8(archive.error(), "message d'archive hors UTF-8");
        return;
    }
    for (const auto& [z, x, y] : TILES) {
        auto range = (*archive)->tile_range(z, x, y);
        auto tile = (*archive)->tile(z, x, y);
        require(range.ok() == tile.ok(), "position et octets d'une tuile en désaccord");
        if (!range) {
            require_utf8(range.error(), "message de tuile hors UTF-8");
            continue;
        }
        require(range->has_value() == tile->has_value(), "tuile présente d'un côté seulement");
        // A missing tile is an ordinary answer, and it has no position to check.
        if (!*range) continue;
        const auto& [offset, length] = **range;
        // The offset is tested first so that the subtraction cannot wrap. Adding offset and length
        // instead could overflow and let a huge length through.
        require(offset <= bytes->size() && length <= bytes->size() - offset, "tuile hors du fichier");
        require(**tile == std::string_view(*bytes).substr(offset, length), "octets de tuile hors de leur position");
    }
}

// Le lecteur de métadonnées prend un chemin : un fichier en mémoire le lui donne.
void check_metadata(std::string_view bytes) {
    // One memory file serves the whole process, which avoids creating a descriptor for each input.
    static const int fd = memfd_create("pmtiles-fuzz", 0);
    // Truncating to zero comes first, or a short input would keep the tail of a longer one before
    // it. If the file cannot be prepared, the check is skipped without stopping the run.
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return;
    }
    // The memory file has no name in a directory; on Linux this path lets a reader open it through
    // the descriptor.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto metadata = oaci_support_layers::read_pmtiles_metadata(path); !metadata) {
        require_utf8(metadata.error(), "message de métadonnées hors UTF-8");
    }
    (void)oaci_support_layers::pmtiles_has_support_layer(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = ventrel_fuzz::as_text(data, size);
    // The archive is built from a shared string, so the input is copied once here.
    check_archive(std::make_shared<const std::string>(bytes));
    check_metadata(bytes);
    if (auto inflated = oaci_support_layers::gunzip(bytes, MAX_GUNZIP_BYTES)) {
        require(inflated->size() <= MAX_GUNZIP_BYTES, "gzip au-delà de sa borne");
    } else {
        require_utf8(inflated.error(), "message gzip hors UTF-8");
    }
    return 0;
}
