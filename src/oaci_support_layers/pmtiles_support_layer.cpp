/*
 * Reads the JSON metadata of a PMTiles v3 archive and looks in it for the support layer. The fixed
 * header gives the block's offset, length and compression; the block is then read, inflated if
 * needed, checked as UTF-8 and parsed. Each step passes its failure up, and the yes-or-no query
 * turns a failure into no. Sizes are checked before memory is taken for them, since they come from
 * the archive.
 */
#include "oaci_support_layers/pmtiles_support_layer.hpp"

#include <fcntl.h>

#include <array>
#include <limits>
#include <string>

#include "common/file_descriptor.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "oaci_support_layers/gzip_text.hpp"

namespace ventrel_lib::oaci_support_layers {

namespace {

constexpr std::string_view MAGIC = "PMTiles";
constexpr unsigned char SPEC_VERSION = 3;
// Positions of header fields, the first two being 8-byte little-endian numbers; the 127 bytes read
// cover them all.
constexpr std::size_t METADATA_OFFSET_AT = 24;
constexpr std::size_t METADATA_LENGTH_AT = 32;
constexpr std::size_t INTERNAL_COMPRESSION_AT = 97;
constexpr unsigned char COMPRESSION_NONE = 1;
constexpr unsigned char COMPRESSION_GZIP = 2;

// Exactement `length` octets à partir de `offset` ; un fichier plus court est une erreur.
Result<std::string> read_exactly(const FileDescriptor& file, std::uint64_t offset, std::size_t length) {
    // off_t is signed: a larger offset would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail("position hors du fichier");
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        // pread may return fewer bytes than asked, so the loop resumes after those already filled;
        // 0 means the end of the file.
        const ssize_t count =
            ::pread(file.get(), bytes.data() + filled, length - filled, static_cast<off_t>(offset + filled));
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (count == 0) return fail("fin de fichier avant " + std::to_string(length) + " octets");
        filled += static_cast<std::size_t>(count);
    }
    return bytes;
}

std::uint64_t little_endian_u64(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
        // higher ones. 00 01 followed by six zero bytes gives 256.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

Result<std::string> decoded_metadata(std::string bytes, unsigned char compression) {
    if (compression == COMPRESSION_GZIP) {
        auto inflated = gunzip(bytes, MAX_INFLATED_METADATA_BYTES);
        if (!inflated) return inflated;
        bytes = std::move(inflated).value();
    } else if (compression != COMPRESSION_NONE) {
        return fail("compression interne " + std::to_string(compression) + " non gérée");
    }
    if (!is_valid_utf8(bytes)) return fail("métadonnées qui ne sont pas de l'UTF-8");
    return bytes;
}

bool names_support_layer(const nlohmann::json& layer) {
    if (!layer.is_object()) return false;
    const auto id = layer.find("id");
    // The type is tested first because get_ref throws on a value that is not a string.
    return id != layer.end() && id->is_string() && id->get_ref<const std::string&>() == SUPPORT_LAYER_ID;
}

}  // namespace

Result<nlohmann::json> read_pmtiles_metadata(const std::filesystem::path& archive) {
    const FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return fail(system_error_text(errno));
    auto header = read_exactly(file, 0, PMTILES_HEADER_BYTES);
    if (!header) return header.failure();
    // The version byte directly follows the 7 letters of the magic.
    if (!header->starts_with(MAGIC) || static_cast<unsigned char>((*header)[MAGIC.size()]) != SPEC_VERSION) {
        return fail("en-tête PMTiles v3 attendu");
    }
    const std::uint64_t length = little_endian_u64(*header, METADATA_LENGTH_AT);
    // Must precede the read, which allocates the whole length at once.
    if (length > MAX_METADATA_BYTES) return fail("métadonnées démesurées");
    auto bytes = read_exactly(file, little_endian_u64(*header, METADATA_OFFSET_AT), static_cast<std::size_t>(length));
    if (!bytes) return bytes.failure();
    auto text =
        decoded_metadata(std::move(bytes).value(), static_cast<unsigned char>((*header)[INTERNAL_COMPRESSION_AT]));
    if (!text) return text.failure();
    return parse_json_text(*text);
}

bool pmtiles_has_support_layer(const std::filesystem::path& archive) {
    const auto metadata = read_pmtiles_metadata(archive);
    if (!metadata || !metadata->is_object()) return false;
    const auto layers = metadata->find("vector_layers");
    if (layers == metadata->end() || !layers->is_array()) return false;
    for (const auto& layer : *layers) {
        // One match is enough, and entries of another shape are passed over rather than ending the
        // search.
        if (names_support_layer(layer)) return true;
    }
    return false;
}

}  // namespace ventrel_lib::oaci_support_layers
