#include "asset_packing.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <array>

namespace ventrel_tools {

using ventrel_lib::fail;
using ventrel_lib::Result;

namespace {

// Mesuré sur une page de 47 Mo : la qualité 9 gagne 0,4 % de taille mais quintuple la durée.
constexpr int BROTLI_QUALITY = 8;

// Fenêtre à la taille du fichier : le codeur dimensionne ses tables de hachage sur elle, et la
// fenêtre par défaut coûterait des millisecondes d'initialisation à chacun des petits fichiers.
int window_bits(std::size_t size) {
    int bits = BROTLI_MIN_WINDOW_BITS;
    // Une fenêtre de n bits couvre 2^n - 16 octets.
    while (bits < BROTLI_DEFAULT_WINDOW && (std::size_t{1} << bits) - 16 < size) ++bits;
    return bits;
}

}  // namespace

Result<std::string> compress_brotli(std::string_view bytes) {
    std::string compressed(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = compressed.size();
    const auto* input = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (BrotliEncoderCompress(BROTLI_QUALITY, window_bits(bytes.size()), BROTLI_MODE_GENERIC, bytes.size(), input,
                              &size, reinterpret_cast<std::uint8_t*>(compressed.data())) == BROTLI_FALSE) {
        return fail("compression Brotli impossible");
    }
    compressed.resize(size);
    return compressed;
}

bool is_script_key(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

Result<std::string> script_hash_source(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1) {
        return fail("empreinte SHA-256 impossible");
    }
    // 4 caractères par groupe de 3 octets, plus le zéro final qu'écrit EVP_EncodeBlock.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length)) +
           "'";
}

}  // namespace ventrel_tools
