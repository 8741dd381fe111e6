/*
 * Decompresses a whole Brotli buffer in memory by running the streaming decoder with a fixed
 * output chunk and gathering each piece in a string. The loop goes on only while the decoder asks
 * for more output room.
 */
#include "common/brotli_decoder.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <memory>

namespace ventrel_lib {

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// Lets unique_ptr release the decoder on every return path, failures included.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::string> decompress_brotli(std::string_view compressed) {
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return fail("décompression Brotli impossible: décodeur indisponible");

    std::string bytes;
    std::array<std::uint8_t, CHUNK_BYTES> chunk{};
    std::size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    for (;;) {
        // The output window is reset on each pass, while available_in and next_in keep the
        // decoder's progress. A result of 150,000 bytes therefore needs at least three passes.
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the last piece arrives together with the
        // success code.
        bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return bytes;
        // Toute l'entrée est donnée d'un coup : « besoin de plus » signifie un contenu tronqué, et des
        // octets laissés après la fin du flux, un contenu altéré.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            return fail("décompression Brotli impossible: contenu invalide");
        }
    }
}

}  // namespace ventrel_lib
