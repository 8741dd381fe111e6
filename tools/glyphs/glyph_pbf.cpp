/*
 * Builds nested protobuf messages by hand. Each message fills its own buffer, which is then copied
 * as a length-prefixed field into the message that holds it, so a glyph is complete before its
 * stack and the stack before the file.
 */
#include "glyphs/glyph_pbf.hpp"

namespace ventrel_tools {

namespace {

enum WireType : std::uint32_t { VARINT = 0, LENGTH_DELIMITED = 2 };

// Champs d'un message protobuf, écrits dans l'ordre des appels.
class MessageWriter {
public:
    void unsigned_field(std::uint32_t field, std::uint64_t value) {
        key(field, VARINT);
        varint(value);
    }
    // sint32 : zigzag, les petits négatifs restent courts.
    void signed_field(std::uint32_t field, std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        // Shifting the unsigned bits avoids overflow on a signed value; -1 becomes 1, 1 becomes 2
        // and -2 becomes 3.
        unsigned_field(field, (bits << 1) ^ (value < 0 ? 0xFFFF'FFFFu : 0u));
    }
    void bytes_field(std::uint32_t field, std::string_view bytes) {
        key(field, LENGTH_DELIMITED);
        varint(bytes.size());
        out_.append(bytes);
    }
    const std::string& bytes() const { return out_; }

private:
    // The wire type takes the low three bits: field 3, length-delimited, gives 3 × 8 + 2 = 26.
    void key(std::uint32_t field, WireType type) { varint((static_cast<std::uint64_t>(field) << 3) | type); }
    void varint(std::uint64_t value) {
        // Seven bits per byte, low group first, high bit set while more follow: 300 is written
        // 0xAC 0x02.
        while (value >= 0x80) {
            out_.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<char>(value));
    }

    std::string out_;
};

std::string encode_glyph(const Glyph& glyph) {
    MessageWriter message;
    message.unsigned_field(1, glyph.id);
    // A glyph without a drawing carries no bitmap field at all.
    if (!glyph.bitmap.empty()) message.bytes_field(2, glyph.bitmap);
    message.unsigned_field(3, glyph.width);
    message.unsigned_field(4, glyph.height);
    message.signed_field(5, glyph.left);
    message.signed_field(6, glyph.top);
    message.unsigned_field(7, glyph.advance);
    return message.bytes();
}

}  // namespace

std::string encode_glyph_range(std::string_view stack, std::string_view range, const std::vector<Glyph>& glyphs) {
    MessageWriter fontstack;
    fontstack.bytes_field(1, stack);
    fontstack.bytes_field(2, range);
    for (const auto& glyph : glyphs) fontstack.bytes_field(3, encode_glyph(glyph));
    MessageWriter file;
    file.bytes_field(1, fontstack.bytes());
    return file.bytes();
}

}  // namespace ventrel_tools
