/*
 * Maps a tile coordinate to a byte range inside a PMTiles v3 archive, and shares opened archives
 * by file name. Opening checks the four sections named in the header against the file size, then
 * decodes the root directory. A lookup turns z, x, y into a Hilbert number and descends from the
 * root through leaf directories until an entry covers it. Decoded leaves go to a separate cache
 * under the archive's serial, so an archive does not change once parsed. The reader map and the
 * leaf cache each have their own mutex, and neither is held while a file is opened or a directory
 * is decompressed.
 */
#include "oaci_data/terrain_pmtiles.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "common/file_descriptor.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_support_layers/gzip_text.hpp"

namespace ventrel_lib::oaci_data {

namespace {

// parse checks this length once, which covers its later fixed reads, the last being byte 97.
constexpr std::size_t HEADER_BYTES = 127;
constexpr unsigned char COMPRESSION_NONE = 1;
constexpr unsigned char COMPRESSION_GZIP = 2;
// Un répertoire décompressé au-delà est refusé (bombe gzip).
constexpr std::size_t MAX_DIRECTORY_BYTES = 64U * 1024U * 1024U;
// Counts the directories searched, root included, which leaves three for leaves. It also ends a
// chain of leaves that refer back to one another.
constexpr int MAX_DIRECTORY_DEPTH = 4;

// Reads from the highest byte down, so bytes 01 02 followed by six zeros give 0x0201, or 513. The
// caller must have checked that eight bytes exist at `at`.
std::uint64_t little_u64(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Vrai quand [offset, offset + length) tient dans `size`, sans débordement.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // The first test keeps the subtraction from wrapping. With size 100, offset 90 and length 20,
    // the second test compares 20 with 10 and refuses.
    return offset <= size && length <= size - offset;
}

// Each byte carries seven bits, lowest group first, and its high bit says that another byte
// follows: AC 02 gives 44 + (2 << 7) = 300. The reader holds only a view, so the bytes must
// outlive it.
class VarintReader {
public:
    explicit VarintReader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> next() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= std::uint64_t{byte & 0x7FU} << shift;
            if ((byte & 0x80U) == 0) return value;
        }
        // Reached when the bytes end in the middle of a number, or when ten bytes in a row all
        // announce a successor.
        return std::nullopt;
    }
    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// A directory is stored by column: all number deltas, then all run lengths, all lengths, all
// offsets. The four loops share one reader and must stay in this order.
Result<PmtilesDirectory> decode_directory(std::string_view bytes) {
    constexpr const char* UNREADABLE = "répertoire PMTiles illisible";
    VarintReader reader(bytes);
    const auto count = reader.next();
    // Chaque entrée prend au moins quatre octets.
    if (!count || *count > reader.remaining() / 4) return fail(UNREADABLE);
    // Tested before the vector is allocated. With 24-byte entries the ceiling is 33,554,432 / 24 =
    // 1,398,101.
    if (*count > MAX_PMTILES_DIRECTORY_ENTRIES) return fail("répertoire PMTiles démesuré");
    PmtilesDirectory entries(static_cast<std::size_t>(*count));
    std::uint64_t id = 0;
    for (auto& entry : entries) {
        const auto delta = reader.next();
        // Refusing a sum that would wrap keeps the numbers in non-decreasing order, which the
        // binary search in find_entry relies on. Deltas 5, 2, 10 give 5, 7, 17.
        if (!delta || *delta > UINT64_MAX - id) return fail(UNREADABLE);
        id += *delta;
        entry.tile_id = id;
    }
    for (auto& entry : entries) {
        const auto run = reader.next();
        // Run lengths and lengths are kept in 32 bits, so a larger value is refused rather than
        // truncated by the cast.
        if (!run || *run > UINT32_MAX) return fail(UNREADABLE);
        entry.run_length = static_cast<std::uint32_t>(*run);
    }
    for (auto& entry : entries) {
        const auto length = reader.next();
        if (!length || *length > UINT32_MAX) return fail(UNREADABLE);
        entry.length = static_cast<std::uint32_t>(*length);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto offset = reader.next();
        if (!offset) return fail(UNREADABLE);
        // 0 : à la suite de l'entrée précédente.
        if (*offset == 0 && i > 0) {
            entries[i].offset = entries[i - 1].offset + entries[i - 1].length;
        } else if (*offset == 0) {
            // The first entry has no predecessor to follow, so the marker 0 means nothing there.
            return fail(UNREADABLE);
        } else {
            // Offsets are stored plus one to leave 0 free as the marker: a stored 1 means offset
            // 0.
            entries[i].offset = *offset - 1;
        }
    }
    return entries;
}

// Takes the last entry whose number is not above id, then checks that its run reaches id. With an
// entry at 5 of run 3 and the next at 10, id 7 matches (2 < 3) but id 8 does not. A leaf
// reference, run 0, covers everything up to the next entry. The pointer returned lives only as
// long as the directory.
const PmtilesEntry* find_entry(const PmtilesDirectory& entries, std::uint64_t id) {
    const auto after = std::upper_bound(entries.begin(), entries.end(), id,
                                        [](std::uint64_t value, const PmtilesEntry& e) { return value < e.tile_id; });
    // Either id comes before the first entry or the directory is empty; std::prev would step out
    // of the vector.
    if (after == entries.begin()) return nullptr;
    const auto& candidate = *std::prev(after);
    if (candidate.run_length == 0 || id - candidate.tile_id < candidate.run_length) return &candidate;
    return nullptr;
}

struct Readers {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const PmtilesArchive>, std::less<>> map;
};

// Allocated once and never freed, so the map stays usable while other statics are being destroyed
// at exit.
Readers& readers() {
    static auto* shared = new Readers();
    return *shared;
}

// Une feuille refusée coûte son message : elle reste gardée pour ne pas être redécompressée.
std::uint64_t leaf_cost(const Result<PmtilesDirectory>& leaf) {
    constexpr std::uint64_t ENTRY_OVERHEAD_BYTES = 96;
    // The fixed part makes even an empty or failed leaf count towards the limit. A leaf of 100
    // entries of 24 bytes costs 96 + 2400 = 2496.
    return ENTRY_OVERHEAD_BYTES + (leaf ? leaf->size() * sizeof(PmtilesEntry) : leaf.error().size());
}

// Only uniqueness matters, so relaxed increments are enough.
std::atomic<std::uint64_t> NEXT_ARCHIVE_SERIAL{1};

}  // namespace

// The shared pointer keeps the leaf alive for the caller even if it is evicted once the lock is
// released.
std::shared_ptr<const Result<PmtilesDirectory>> PmtilesLeafCache::find(const PmtilesLeafKey& key) {
    std::lock_guard lock(mutex_);
    return leaves_.get(key);
}

void PmtilesLeafCache::keep(const PmtilesLeafKey& key, std::shared_ptr<const Result<PmtilesDirectory>> leaf) {
    // Must come before the move below, which empties `leaf`.
    const std::uint64_t cost = leaf_cost(*leaf);
    std::lock_guard lock(mutex_);
    leaves_.insert(key, std::move(leaf), cost);
}

void PmtilesLeafCache::clear() {
    std::lock_guard lock(mutex_);
    leaves_.clear();
}

std::uint64_t PmtilesLeafCache::bytes() {
    std::lock_guard lock(mutex_);
    return leaves_.bytes();
}

std::size_t PmtilesLeafCache::size() {
    std::lock_guard lock(mutex_);
    return leaves_.size();
}

// Never destroyed, because archives keep a plain pointer to it.
PmtilesLeafCache& terrain_leaf_cache() {
    static auto* shared = new PmtilesLeafCache(TERRAIN_LEAF_CACHE_LIMIT);
    return *shared;
}

// Needs x and y below 2^z, and z at most 31 for the final shift to stay defined; find_range stops
// at 26. For z 1, x 1, y 1, the single pass adds 1 * (3 ^ 1) = 2 and the lower level adds 1,
// giving 3.
std::uint64_t pmtiles_tile_id(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    const std::uint64_t size = std::uint64_t{1} << z;
    std::uint64_t column = x;
    std::uint64_t row = y;
    std::uint64_t position = 0;
    for (std::uint64_t half = size / 2; half >= 1; half /= 2) {
        const std::uint64_t right = (column & half) != 0 ? 1 : 0;
        const std::uint64_t low = (row & half) != 0 ? 1 : 0;
        // Numbers the quadrants in curve order: (right, low) of (0,0), (0,1), (1,1), (1,0) give 0,
        // 1, 2, 3. Each quadrant skipped holds half * half tiles.
        position += half * half * ((3 * right) ^ low);
        if (low == 0) {
            // The curve is turned in the two upper quadrants, so the coordinates are mirrored and
            // swapped to match before the next, smaller square. Bits already handled may change
            // too, but they are not tested again.
            if (right == 1) {
                column = size - 1 - column;
                row = size - 1 - row;
            }
            std::swap(column, row);
        }
    }
    // Number of tiles in all lower levels, 1 + 4 + 16 and so on: for z 2, (16 - 1) / 3 = 5.
    return ((std::uint64_t{1} << (2 * z)) - 1) / 3 + position;
}

PmtilesArchive::~PmtilesArchive() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapping_length_);
}

Result<std::shared_ptr<const PmtilesArchive>> PmtilesArchive::open(const std::filesystem::path& path) {
    const auto opening = [&](const std::string& detail) { return fail("ouverture " + path.string() + ": " + detail); };
    int descriptor = -1;
    do {
        // O_NONBLOCK keeps the call from waiting for a writer when the path is a FIFO, which the
        // file type test then refuses.
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) return opening(system_error_text(errno));
    auto file = std::make_shared<const FileDescriptor>(descriptor);
    struct stat metadata {};
    if (::fstat(descriptor, &metadata) != 0) return opening(system_error_text(errno));
    if (!S_ISREG(metadata.st_mode)) return opening("pas un fichier ordinaire");
    std::unique_ptr<PmtilesArchive> archive(new PmtilesArchive());
    archive->file_ = file;
    archive->leaves_ = &terrain_leaf_cache();
    const auto length = static_cast<std::size_t>(metadata.st_size);
    // mmap refuses a zero length. An empty file therefore skips it and fails in parse for lack of
    // a header.
    if (length > 0) {
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) return opening(system_error_text(errno));
        // Recorded before parsing so that the destructor releases the mapping if parse fails.
        archive->mapping_ = mapped;
        archive->mapping_length_ = length;
        archive->bytes_ = {static_cast<const char*>(mapped), length};
    }
    auto parsed = parse(std::move(archive));
    if (!parsed) return fail("lecture " + path.string() + ": " + parsed.error());
    return parsed;
}

// `bytes` must not be null, and `leaves` must outlive the archive, which keeps only its address.
Result<std::shared_ptr<const PmtilesArchive>> PmtilesArchive::from_bytes(std::shared_ptr<const std::string> bytes,
                                                                         PmtilesLeafCache& leaves) {
    std::unique_ptr<PmtilesArchive> archive(new PmtilesArchive());
    archive->leaves_ = &leaves;
    // The view is taken before the pointer is moved; it stays valid because the string itself does
    // not move.
    archive->bytes_ = *bytes;
    archive->owned_ = std::move(bytes);
    return parse(std::move(archive));
}

Result<std::shared_ptr<const PmtilesArchive>> PmtilesArchive::parse(std::unique_ptr<PmtilesArchive> archive) {
    const std::string_view bytes = archive->bytes_;
    if (bytes.size() < HEADER_BYTES || bytes.substr(0, 7) != "PMTiles" || bytes[7] != 3) {
        return fail("en-tête PMTiles v3 attendu");
    }
    const std::uint64_t size = bytes.size();
    // Each section is an offset at `at` followed by its length eight bytes further: the root's are
    // at 8 and 16.
    const struct {
        std::size_t at;
        const char* name;
    } sections[] = {{8, "répertoire racine"}, {24, "métadonnées"}, {40, "répertoires feuilles"}, {56, "données des tuiles"}};
    for (const auto& section : sections) {
        if (!inside(little_u64(bytes, section.at), little_u64(bytes, section.at + 8), size)) {
            return fail(std::string("archive PMTiles: ") + section.name + " hors du fichier");
        }
    }
    archive->leaf_offset_ = little_u64(bytes, 40);
    archive->leaf_length_ = little_u64(bytes, 48);
    archive->data_offset_ = little_u64(bytes, 56);
    archive->data_length_ = little_u64(bytes, 64);
    archive->internal_compression_ = static_cast<unsigned char>(bytes[97]);
    archive->serial_ = NEXT_ARCHIVE_SERIAL.fetch_add(1, std::memory_order_relaxed);
    // Depends on internal_compression_ set above. The root's range has already been checked
    // against the file.
    auto root = archive->directory(little_u64(bytes, 8), little_u64(bytes, 16));
    if (!root) return root.failure();
    archive->root_ = std::move(*root);
    return std::shared_ptr<const PmtilesArchive>(std::move(archive));
}

// The caller must have checked the range, since substr throws when the offset is past the end.
Result<PmtilesDirectory> PmtilesArchive::directory(std::uint64_t offset, std::uint64_t length) const {
    const auto raw = bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (internal_compression_ == COMPRESSION_NONE) return decode_directory(raw);
    if (internal_compression_ != COMPRESSION_GZIP) return fail("compression des répertoires PMTiles non prise en charge");
    auto inflated = oaci_support_layers::gunzip(raw, MAX_DIRECTORY_BYTES);
    if (!inflated) return fail("répertoire PMTiles: " + inflated.error());
    return decode_directory(*inflated);
}

Result<std::optional<std::string_view>> PmtilesArchive::tile(std::uint8_t z, std::uint32_t x, std::uint32_t y) const {
    const auto range = tile_range(z, x, y);
    if (!range) return range.failure();
    if (!range->has_value()) return std::optional<std::string_view>();
    return std::optional(bytes_at(**range));
}

std::string_view PmtilesArchive::bytes_at(const PmtilesTileRange& range) const {
    return bytes_.substr(static_cast<std::size_t>(range.offset), range.length);
}

Result<std::optional<PmtilesTileRange>> PmtilesArchive::tile_range(std::uint8_t z, std::uint32_t x,
                                                                   std::uint32_t y) const {
    // Dereferencing is valid because find_range returns an empty outer optional only when it may
    // not inflate.
    return *find_range(z, x, y, true);
}

std::optional<Result<std::optional<PmtilesTileRange>>> PmtilesArchive::cached_tile_range(std::uint8_t z,
                                                                                         std::uint32_t x,
                                                                                         std::uint32_t y) const {
    return find_range(z, x, y, false);
}

// Three answers are nested: an empty outer optional means a leaf would have to be decompressed, a
// failure means a bad archive, and an empty inner optional means the tile is absent.
std::optional<Result<std::optional<PmtilesTileRange>>> PmtilesArchive::find_range(std::uint8_t z, std::uint32_t x,
                                                                                  std::uint32_t y,
                                                                                  bool may_inflate) const {
    using Found = Result<std::optional<PmtilesTileRange>>;
    // The test on z comes first so that the shifts stay defined. At z 2, x 5 gives 5 >> 2 = 1 and
    // is treated as an absent tile, not an error.
    if (z > 26 || (std::uint64_t{x} >> z) != 0 || (std::uint64_t{y} >> z) != 0) return Found(std::optional<PmtilesTileRange>());
    const std::uint64_t id = pmtiles_tile_id(z, x, y);
    // Tient la feuille parcourue : le cache peut l'évincer pendant la recherche.
    std::shared_ptr<const Result<PmtilesDirectory>> leaf;
    const PmtilesDirectory* entries = &root_;
    for (int depth = 0; depth < MAX_DIRECTORY_DEPTH; ++depth) {
        const PmtilesEntry* entry = find_entry(*entries, id);
        if (entry == nullptr) return Found(std::optional<PmtilesTileRange>());
        if (entry->run_length > 0) {
            if (!inside(entry->offset, entry->length, data_length_)) return Found(fail("archive PMTiles: tuile hors du fichier"));
            // Entry offsets are relative to the data section: 200 in a section starting at 1000
            // becomes 1200. All tiles of a run share this same range.
            return Found(std::optional(PmtilesTileRange{data_offset_ + entry->offset, entry->length}));
        }
        if (!inside(entry->offset, entry->length, leaf_length_)) {
            return Found(fail("archive PMTiles: répertoire feuille hors du fichier"));
        }
        const PmtilesLeafKey key{serial_, entry->offset, entry->length};
        auto next = leaves_->find(key);
        if (!next) {
            if (!may_inflate) return std::nullopt;
            // Runs without the cache lock, so two threads may decode the same leaf; both obtain
            // the same content.
            next = std::make_shared<const Result<PmtilesDirectory>>(directory(leaf_offset_ + entry->offset, entry->length));
            leaves_->keep(key, next);
        }
        if (!*next) return Found(next->failure());
        // This may free the previous leaf, into which `entry` still points, so `entry` must not be
        // used after this line.
        leaf = std::move(next);
        entries = &leaf->value();
    }
    return Found(fail("archive PMTiles: répertoires trop profonds"));
}

Result<std::shared_ptr<const PmtilesArchive>> open_terrain_pmtiles(const app_context::DataFolders& folders,
                                                                   const std::string& name) {
    auto& shared = readers();
    {
        std::lock_guard lock(shared.mutex);
        if (const auto found = shared.map.find(name); found != shared.map.end()) return found->second;
    }
    const auto root = data_root(folders);
    if (!root) return root.failure();
    const auto bare = safe_name(name);
    // A name that safe_name would alter is refused, not corrected, so the map key is exactly the
    // name of the file opened.
    if (!bare || *bare != name) return fail("nom de fichier DATA invalide: " + name);
    auto opened = PmtilesArchive::open(*root / *bare);
    if (!opened) return opened.failure();
    std::lock_guard lock(shared.mutex);
    // Un autre a ouvert la même archive entre-temps : la sienne est gardée.
    const auto [position, inserted] = shared.map.emplace(name, *opened);
    return position->second;
}

std::shared_ptr<const PmtilesArchive> cached_terrain_pmtiles(const std::string& name) {
    auto& shared = readers();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.map.find(name);
    return found == shared.map.end() ? nullptr : found->second;
}

// Calling both functions builds their statics now instead of during a first request.
void create_terrain_readers() {
    readers();
    terrain_leaf_cache();
}

void clear_terrain_readers() {
    {
        auto& shared = readers();
        std::lock_guard lock(shared.mutex);
        shared.map.clear();
    }
    terrain_leaf_cache().clear();
}

}  // namespace ventrel_lib::oaci_data
