/*
 * Tracks which blocks of a cached archive are present, one bit each, and turns that state into
 * file bytes and back. An index starts from empty or decode, mark_written sets bits as spans are
 * written, and block_present is the bit test behind cached_bytes and range_present. encode and
 * decode share one layout, so a change in one needs the same change in the other.
 */
#include "weather_cache/cache_index.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "weather_cache/weather_constants.hpp"

namespace ventrel_lib::weather_cache {

namespace {

// Magic 8, total 8, block size 8, revision length 2: 26 bytes before the revision and the bitmap.
constexpr std::size_t HEADER_BYTES = 26;

void put_le(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller checks that at + width fits. The cast to unsigned char stops a byte of 0x80 or more
// from spreading its sign over the higher bits.
std::uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])) << (8 * i);
    }
    return value;
}

// Rounds up without computing value + by - 1, which could wrap near the top of the range; by must
// not be zero.
std::uint64_t ceil_div(std::uint64_t value, std::uint64_t by) { return value / by + (value % by != 0 ? 1 : 0); }

}  // namespace

std::uint64_t bitmap_length(std::uint64_t total, std::uint64_t block_size) {
    if (block_size == 0) return 0;
    return ceil_div(ceil_div(total, block_size), 8);
}

CacheIndex CacheIndex::empty(std::uint64_t total, std::uint64_t block_size, std::string revision) {
    CacheIndex index;
    index.total = total;
    index.block_size = block_size;
    index.revision = std::move(revision);
    index.bitmap.assign(static_cast<std::size_t>(bitmap_length(total, block_size)), '\0');
    return index;
}

std::string CacheIndex::encode() const {
    std::string out;
    out.reserve(HEADER_BYTES + revision.size() + bitmap.size());
    out.append(WEATHER_INDEX_MAGIC);
    put_le(out, total, 8);
    put_le(out, block_size, 8);
    put_le(out, revision.size(), 2);
    out.append(revision);
    out.append(bitmap);
    return out;
}

std::optional<CacheIndex> CacheIndex::decode(std::string_view bytes) {
    if (bytes.size() < HEADER_BYTES || bytes.substr(0, 8) != WEATHER_INDEX_MAGIC) return std::nullopt;
    CacheIndex index;
    index.total = get_le(bytes, 8, 8);
    index.block_size = get_le(bytes, 16, 8);
    const std::size_t revision_length = static_cast<std::size_t>(get_le(bytes, 24, 2));
    if (index.block_size == 0 || bytes.size() < HEADER_BYTES + revision_length) return std::nullopt;
    const std::string_view rest = bytes.substr(HEADER_BYTES + revision_length);
    if (rest.size() != bitmap_length(index.total, index.block_size)) return std::nullopt;
    index.revision = repair_utf8(bytes.substr(HEADER_BYTES, revision_length));
    index.bitmap.assign(rest);
    return index;
}

std::uint64_t CacheIndex::block_count() const { return block_size == 0 ? 0 : ceil_div(total, block_size); }

bool CacheIndex::block_present(std::uint64_t block) const {
    const std::uint64_t byte = block / 8;
    if (byte >= bitmap.size()) return false;
    return (static_cast<unsigned char>(bitmap[static_cast<std::size_t>(byte)]) >> (block % 8) & 1u) != 0;
}

std::uint64_t CacheIndex::cached_bytes() const {
    if (block_size == 0 || total == 0) return 0;
    std::uint64_t sum = 0;
    // Unused bits at the end of the last bitmap byte are left out: 4 blocks still take 8 bits.
    const std::uint64_t blocks = std::min<std::uint64_t>(block_count(), static_cast<std::uint64_t>(bitmap.size()) * 8);
    for (std::uint64_t block = 0; block < blocks; ++block) {
        // With total 1000 and blocks of 300, block 3 counts 1000 - 900 = 100 bytes.
        if (block_present(block)) sum += std::min(total, (block + 1) * block_size) - block * block_size;
    }
    return sum;
}

// With blocks of 300 and total 1000, writing 500 bytes at 100 gives end 600: block 0 starts before
// the write and stays as it was, block 1 (300 to 600) is marked.
void CacheIndex::mark_written(std::uint64_t offset, std::uint64_t length) {
    if (length == 0 || block_size == 0) return;
    // Octets écrits au-delà de l'archive : ils ne marquent rien, et l'addition ne déborde pas.
    if (offset >= total) return;
    const std::uint64_t end = offset + std::min(length, total - offset);
    for (std::uint64_t block = offset / block_size; block <= (end - 1) / block_size; ++block) {
        const std::uint64_t block_start = block * block_size;
        // Cut to total so the short last block can be marked once the write reaches the end of the
        // archive.
        const std::uint64_t block_end = std::min(total, block_start + block_size);
        const std::uint64_t byte = block / 8;
        if (block_start >= offset && end >= block_end && byte < bitmap.size()) {
            bitmap[static_cast<std::size_t>(byte)] =
                static_cast<char>(static_cast<unsigned char>(bitmap[static_cast<std::size_t>(byte)]) | (1u << (block % 8)));
        }
    }
}

bool CacheIndex::range_present(std::uint64_t first, std::uint64_t last) const {
    if (block_size == 0 || first > last) return false;
    // The first absent block ends the loop, so a last far past the archive stops at the end of the
    // bitmap at the latest.
    for (std::uint64_t block = first / block_size; block <= last / block_size; ++block) {
        if (!block_present(block)) return false;
    }
    return true;
}

}  // namespace ventrel_lib::weather_cache
