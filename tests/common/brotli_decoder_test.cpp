/*
 * Checks that decompress_brotli restores what the test compressor packed and reports damaged input
 * as an error value.
 */
#include "common/brotli_decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shell/assets/packed_table.hpp"

namespace {

using ventrel_lib::decompress_brotli;
using ventrel_test::brotli;

// Octets peu compressibles, pour dépasser plusieurs tranches de sortie du décodeur.
std::string noise(std::size_t size) {
    // The fixed seed yields the same bytes on each run, so a failure can be reproduced.
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST(BrotliDecoder, RestoresTheOriginalBytes) {
    for (const std::string& original : {std::string(), std::string("<!doctype html>"), noise(300'000)}) {
        auto restored = decompress_brotli(brotli(original));
        ASSERT_TRUE(restored.ok()) << restored.error();
        EXPECT_EQ(*restored, original);
    }
}

TEST(BrotliDecoder, DamagedContentIsAFailureValue) {
    const std::string packed = brotli(noise(10'000));
    // All four faults share one error text. Empty input is refused because even an empty original
    // packs to a non-empty stream, and a complete stream followed by two extra bytes is refused as
    // well.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"vide", ""},
        {"pas du Brotli", "<!doctype html>"},
        {"tronqué", packed.substr(0, packed.size() / 2)},
        {"octets après la fin", packed + "xx"},
    };
    for (const auto& c : cases) {
        auto restored = decompress_brotli(c.bytes);
        ASSERT_FALSE(restored.ok()) << c.what;
        EXPECT_EQ(restored.error(), "décompression Brotli impossible: contenu invalide") << c.what;
    }
}

}  // namespace
