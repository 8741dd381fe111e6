/*
 * Checks the hash source computed for script bytes against known SHA-256 digests, its sensitivity
 * to a single byte, and the key suffixes that qualify for one.
 */
#include <gtest/gtest.h>

#include "asset_packing.hpp"

namespace {

using ventrel_tools::is_script_key;
using ventrel_tools::script_hash_source;

TEST(ScriptHashSource, IsTheBase64Sha256OfTheBytes) {
    const struct {
        const char* bytes;
        const char* source;
    } cases[] = {
        {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
        {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
    };
    for (const auto& c : cases) {
        auto source = script_hash_source(c.bytes);
        ASSERT_TRUE(source.ok());
        EXPECT_EQ(*source, c.source);
        // The length is fixed whatever the input: 8 characters for the opening quote and sha256-,
        // 44 for the Base64 of 32 bytes, and 1 for the closing quote.
        EXPECT_EQ(source->size(), 53u);
    }
}

TEST(ScriptHashSource, OneChangedByteChangesTheSource) {
    auto original = script_hash_source("export const a = 1;");
    auto changed = script_hash_source("export const a = 2;");
    ASSERT_TRUE(original.ok() && changed.ok());
    EXPECT_NE(*original, *changed);
}

// The end of the key decides: boot.js.map contains .js but is refused.
TEST(ScriptHashSource, OnlyScriptKeysGetOne) {
    EXPECT_TRUE(is_script_key("/src/js/boot.js"));
    EXPECT_TRUE(is_script_key("/src/js/lib/maplibre-gl-worker.mjs"));
    EXPECT_FALSE(is_script_key("/data/aerodromes.json"));
    EXPECT_FALSE(is_script_key("/src/js/boot.js.map"));
    EXPECT_FALSE(is_script_key("/help/fr/index.html"));
}

}  // namespace
