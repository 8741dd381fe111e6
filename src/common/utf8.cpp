/*
 * Validates, repairs and writes UTF-8 on top of one strict decoder, decode_one. Each call reads
 * one sequence and returns how many bytes to advance, at least one even for malformed input, so
 * the scanning loops always finish. Repair copies valid sequences byte for byte and puts one
 * REPLACEMENT_CHARACTER in place of each malformed stretch.
 */
#include "common/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace ventrel_lib {

namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Bornes du deuxième octet selon le premier (tableau 3-7 d'Unicode) : elles écartent les formes
// trop longues, les substituts et ce qui dépasse U+10FFFF dès le deuxième octet.
Decoded decode_one(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t first = byte(at);
    if (first < 0x80) return {first, 1, true};
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t value = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        value = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        value = first & 0x0Fu;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        value = first & 0x07u;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return {REPLACEMENT_CHARACTER, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) return {REPLACEMENT_CHARACTER, i, false};
        const std::uint8_t next = byte(at + i);
        // The length covers only the bytes accepted so far, so the offending byte is decoded
        // afresh. In E2 82 41 the first two bytes become one replacement and the "A" survives.
        if (next < low || next > high) return {REPLACEMENT_CHARACTER, i, false};
        // The narrowed range applies to the second byte only; later ones take the full 80 to BF.
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3Fu);
    }
    return {value, length, true};
}

}  // namespace

// Expects a Unicode scalar value, as nothing is checked here. U+20AC takes the three-byte branch:
// 2, 2 and 2C, with their prefixes, give E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

std::string repair_utf8(std::string_view bytes) {
    // Valid text, the common case, is returned as a plain copy.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Only a starting size: a replacement may be longer than the bytes it stands for, and the
    // string then grows.
    out.reserve(bytes.size() + 8);
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded one = decode_one(bytes, at);
        if (one.valid) {
            out.append(bytes.substr(at, one.length));
        } else {
            append_utf8(out, REPLACEMENT_CHARACTER);
        }
        at += one.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded one = decode_one(bytes, at);
        if (!one.valid) return false;
        at += one.length;
    }
    return true;
}

// Requires at < bytes.size(), since the first byte is read unchecked. Zero can only mean malformed
// or cut short, as a valid sequence has at least one byte.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    const Decoded one = decode_one(bytes, at);
    return one.valid ? one.length : 0;
}

}  // namespace ventrel_lib
