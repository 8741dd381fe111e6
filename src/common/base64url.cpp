/*
 * Converts by hand between bytes and the URL alphabet. Both directions push input into a bit
 * accumulator and take groups from its top, with count holding the number of bits not yet emitted.
 */
#include "common/base64url.hpp"

#include <array>
#include <cstdint>

namespace ventrel_lib {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Unlisted bytes get -1 because 0 is already the value of "A".
constexpr std::array<std::int8_t, 256> decoding_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto DECODING = decoding_table();

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        // Old bits pushed off the top of the unsigned word were already emitted; at most 4 are
        // still pending here.
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += ALPHABET[(bits >> count) & 0x3f];
        }
    }
    // The leftover bits are padded with zeros on the right: the byte 0x4D gives "T" (19), then its
    // last bits 01 become 010000, which is "Q" (16).
    if (count > 0) text += ALPHABET[(bits << (6 - count)) & 0x3f];
    return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    while (text.ends_with('=')) text.remove_suffix(1);
    // Un seul caractère de reste ne porte pas un octet entier.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::int8_t value = DECODING[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        // A byte comes out once 8 bits are there: "TQ" brings 12, giving 0x4D, and the last 4 are
        // dropped.
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return bytes;
}

}  // namespace ventrel_lib
