/*
 * Embeds the compressed world relief in the program and turns it into elevations at given points.
 * Two symbols bound the gzip bytes, which are hashed as they stand and decoded once into a grid of
 * signed 16-bit samples that is only read afterwards. Longitude gives two neighbouring columns and
 * a fraction, latitude two rows and a fraction, and the four samples are blended. Columns wrap
 * around the globe, rows stop at the edges.
 */
#include "oaci_data/world_relief.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "oaci_support_layers/gzip_text.hpp"

// Le flux compressé fait partie de l'objet : inclus tel quel par l'assembleur.
asm(".section .rodata.ventrel_world_relief,\"a\",@progbits\n"
    ".balign 16\n"
    ".global ventrel_world_relief_begin\n"
    "ventrel_world_relief_begin:\n"
    ".incbin \"" VENTREL_WORLD_RELIEF_FILE "\"\n"
    ".global ventrel_world_relief_end\n"
    "ventrel_world_relief_end:\n"
    ".previous\n");

extern "C" const char ventrel_world_relief_begin[];
extern "C" const char ventrel_world_relief_end[];

namespace ventrel_lib::oaci_data {

namespace {

// 5 bytes of “MDEM1”, then width and height on 4 bytes each.
constexpr std::size_t HEADER_BYTES = 13;
// Largest product for which 13 + 2 × product still fits in 64 bits: it then gives exactly 2^64 −
// 1.
constexpr std::uint64_t MAX_DIMENSION_PRODUCT = 0x7FFFFFFFFFFFFFF9ULL;
// Assez pour la grille attendue et un peu plus : une longueur fausse est dite avec sa valeur.
constexpr std::size_t MAX_DECODED_BYTES = 64U * 1024U * 1024U;

std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Goes from the last byte to the first: E0 10 00 00 gives 0x10E0, or 4320. The caller must
    // have checked that 4 bytes are there from this position.
    for (std::size_t i = 4; i-- > 0;) value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

std::string_view world_relief_compressed() {
    return {ventrel_world_relief_begin, static_cast<std::size_t>(ventrel_world_relief_end - ventrel_world_relief_begin)};
}

const Sha256Digest& world_relief_digest() {
    // Tableau d'octets sans destructeur : lisible par le fil de préchauffage jusqu'à la sortie.
    static const Sha256Digest digest = sha256(world_relief_compressed());
    return digest;
}

Result<WorldRelief> decode_world_relief(std::string_view compressed) {
    auto decoded = oaci_support_layers::gunzip(compressed, MAX_DECODED_BYTES);
    if (!decoded) return fail("décompression du relief mondial: " + decoded.error());
    const std::string_view bytes = *decoded;
    // At least 13 bytes are needed before the two reads below, which go up to byte 12.
    if (bytes.size() <= 12 || bytes.substr(0, 5) != "MDEM1") return fail("format du relief mondial invalide");
    const std::uint32_t width = little_u32(bytes, 5);
    const std::uint32_t height = little_u32(bytes, 9);
    if (std::uint64_t{width} * height > MAX_DIMENSION_PRODUCT) return fail("dimensions du relief mondial invalides");
    // The one accepted size is 13 + 2 × 4320 × 2160 = 18662413 bytes, so the sample loop stays
    // within the decoded bytes.
    if (width != WORLD_RELIEF_WIDTH || height != WORLD_RELIEF_HEIGHT ||
        bytes.size() != HEADER_BYTES + std::uint64_t{2} * width * height) {
        return fail("dimensions du relief mondial invalides: " + std::to_string(width) + "x" + std::to_string(height) +
                    ", " + std::to_string(bytes.size()) + " octets");
    }
    WorldRelief relief{width, height, std::vector<std::int16_t>(std::size_t{width} * height)};
    for (std::size_t k = 0; k < relief.samples.size(); ++k) {
        const auto low = static_cast<unsigned char>(bytes[HEADER_BYTES + 2 * k]);
        const auto high = static_cast<unsigned char>(bytes[HEADER_BYTES + 2 * k + 1]);
        // Low byte first: FE FF gives 0xFFFE, which becomes −2.
        relief.samples[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8U)));
    }
    return relief;
}

const Result<WorldRelief>& world_relief() {
    // Jamais détruit : un rendu encore en cours à la sortie du processus peut le lire.
    static const auto* relief = new Result<WorldRelief>(decode_world_relief(world_relief_compressed()));
    return *relief;
}

ReliefColumn relief_column(const WorldRelief& relief, double lon) {
    if (!std::isfinite(lon) || relief.width == 0 || relief.height == 0) return {};
    double u = std::fmod(lon, 360.0);
    // fmod keeps the sign of the longitude: −5 becomes 355.
    if (u < 0) u += 360.0;
    u *= 12.0;
    const double column_floor = std::floor(u);
    // The modulo matters when a tiny negative longitude rounds up to 360: position 4320 becomes
    // column 0. At 359.95 degrees the position is 4319.4, so columns 4319 and 0 are blended with
    // fraction 0.4.
    const auto c0 = static_cast<std::size_t>(column_floor) % relief.width;
    const std::size_t c1 = c0 + 1 == relief.width ? 0 : c0 + 1;
    return {true, c0, c1, u - column_floor};
}

ReliefRow relief_row(const WorldRelief& relief, double lat) {
    if (!std::isfinite(lat) || relief.width == 0 || relief.height == 0) return {};
    // The last row lies at 90 − 2159/12, just short of the pole: at −90 the position 2160 is held
    // to 2159, both rows are that one and the fraction is 0.
    const double v = std::clamp((90.0 - lat) * 12.0, 0.0, static_cast<double>(relief.height - 1));
    const auto r0 = static_cast<std::size_t>(std::floor(v));
    const std::size_t r1 = std::min<std::size_t>(r0 + 1, relief.height - 1);
    return {true, r0, r1, v - std::floor(v)};
}

double relief_elevation(const WorldRelief& relief, double lat, double lon) {
    return relief_at(relief, relief_row(relief, lat), relief_column(relief, lon));
}

double world_relief_elevation(double lat, double lon) {
    const auto& relief = world_relief();
    // A 0 from a failed decoding cannot be told from an elevation of 0.
    return relief ? relief_elevation(*relief, lat, lon) : 0.0;
}

}  // namespace ventrel_lib::oaci_data
