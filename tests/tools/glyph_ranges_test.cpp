/*
 * Runs the glyph tool as a child process and checks the protobuf files it writes for three Noto
 * Sans stacks. run_tool fills a temporary directory, decode_file walks a file with nested Fields
 * readers, from stack to glyph, and the test then compares order, sizes and a few pixels of the
 * distance fields. The readers hand out views into one buffer, so that buffer has to live until
 * decoding ends. Both tests skip when the tool path is not compiled in or a font is absent.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Serves to decide whether to skip; the tool is not given this path.
constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/noto";
// Margin in pixels on each side of a bitmap: a glyph 10 wide is stored in rows of 16 bytes.
constexpr std::uint32_t BUFFER = 3;
// Value on the outline: the tests expect at least 192 inside a stem and less outside it.
constexpr unsigned char EDGE = 192;

// Lecture protobuf minimale, indépendante de l'écrivain de l'outil.
class Fields {
public:
    // Copies no bytes: the viewed buffer must outlive the reader and the data it returns.
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}

    struct Field {
        std::uint32_t number;
        std::uint64_t value;    // type 0
        std::string_view data;  // type 2
    };

    // Le champ suivant ; nullopt à la fin. Un type de fil inconnu fait échouer le test.
    std::optional<Field> next() {
        if (at_ >= bytes_.size()) return std::nullopt;
        // The low three bits give the wire type, the rest the field number: 0x1A is 26, so type 2
        // and field 3.
        const std::uint64_t key = varint();
        Field field{static_cast<std::uint32_t>(key >> 3), 0, {}};
        if ((key & 7) == 0) {
            field.value = varint();
        } else if ((key & 7) == 2) {
            const auto length = static_cast<std::size_t>(varint());
            // EXPECT, since ASSERT cannot be used in a function that returns a value. With 10
            // bytes announced and 4 left, substr stops at the end and at_ passes it, so the
            // following call returns nullopt.
            EXPECT_LE(at_ + length, bytes_.size());
            field.data = bytes_.substr(at_, length);
            at_ += length;
        } else {
            ADD_FAILURE() << "type de fil " << (key & 7);
            // The length of an unknown type is not known, so reading cannot resume behind it;
            // jumping to the end stops the caller's loop.
            at_ = bytes_.size();
        }
        return field;
    }

private:
    std::uint64_t varint() {
        std::uint64_t value = 0;
        // Seven bits per byte, lowest group first, until a byte below 0x80: AC 02 gives 44 + (2 <<
        // 7) = 300.
        for (int shift = 0; at_ < bytes_.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) break;
        }
        return value;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

struct DecodedGlyph {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t advance = 0;
    std::string bitmap;

    unsigned char at(std::uint32_t column, std::uint32_t row) const {
        // Rows include the margin, so the glyph's own first pixel is at (3, 3). The cast keeps 192
        // from reading as negative where char is signed.
        return static_cast<unsigned char>(bitmap[row * (width + 2 * BUFFER) + column]);
    }
};

// The ids vector keeps file order and repeats, which the sorted map would hide.
struct DecodedRange {
    std::vector<std::string> stack_names;
    std::string range;
    std::vector<std::uint32_t> ids;  // dans l'ordre du fichier
    std::map<std::uint32_t, DecodedGlyph> glyphs;
};

std::int32_t zigzag(std::uint64_t value) {
    // The low bit carries the sign: 3 gives 1 ^ ~0 = -2, and 4 gives 2 ^ 0 = 2.
    return static_cast<std::int32_t>((value >> 1) ^ (~(value & 1) + 1));
}

// Absent fields keep their zero defaults, and id keeps the value the caller gave it.
DecodedGlyph decode_glyph(std::string_view bytes, std::uint32_t& id) {
    DecodedGlyph glyph;
    Fields fields(bytes);
    while (auto f = fields.next()) {
        switch (f->number) {
            case 1: id = static_cast<std::uint32_t>(f->value); break;
            case 2: glyph.bitmap = std::string(f->data); break;
            case 3: glyph.width = static_cast<std::uint32_t>(f->value); break;
            case 4: glyph.height = static_cast<std::uint32_t>(f->value); break;
            case 5: glyph.left = zigzag(f->value); break;
            case 6: glyph.top = zigzag(f->value); break;
            case 7: glyph.advance = static_cast<std::uint32_t>(f->value); break;
            default: ADD_FAILURE() << "champ de glyphe " << f->number;
        }
    }
    return glyph;
}

// A missing file reads as empty and gives an empty result, which the caller's expectation on
// stack_names then reports.
DecodedRange decode_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DecodedRange decoded;
    Fields top(bytes);
    while (auto stack = top.next()) {
        EXPECT_EQ(stack->number, 1u);
        Fields fields(stack->data);
        while (auto f = fields.next()) {
            if (f->number == 1) decoded.stack_names.emplace_back(f->data);
            if (f->number == 2) decoded.range = std::string(f->data);
            if (f->number == 3) {
                std::uint32_t id = 0;
                DecodedGlyph glyph = decode_glyph(f->data, id);
                decoded.ids.push_back(id);
                decoded.glyphs[id] = std::move(glyph);
            }
        }
    }
    return decoded;
}

// Arguments reach the shell as they stand, so callers quote their paths themselves. Without a
// compiled-in tool the result is -1, which matches no expected code.
int run_tool(const std::string& arguments) {
#ifdef VENTREL_GLYPH_TOOL_PATH
    const std::string line = std::string("'") + VENTREL_GLYPH_TOOL_PATH + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
    (void)arguments;
    return -1;
#endif
}

bool tool_and_fonts_present() {
#ifdef VENTREL_GLYPH_TOOL_PATH
    for (const char* file : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Italic.ttf"}) {
        if (!fs::exists(fs::path(FONT_DIR) / file)) return false;
    }
    return true;
#else
    return false;
#endif
}

TEST(GlyphRangesTool, WritesSignedDistanceFieldsOfTheThreeStacks) {
    if (!tool_and_fonts_present()) GTEST_SKIP() << "outil sans FreeType, ou polices Noto Sans absentes";
    ventrel_test::TempDir out;
    ASSERT_EQ(run_tool("'" + out.path().string() + "' 0-255 256-511"), 0);

    std::map<std::string, DecodedRange> latin;
    for (const char* stack : {"Noto Sans Regular", "Noto Sans Bold", "Noto Sans Italic"}) {
        for (const auto& [range, first, last] : {std::tuple{"0-255", 0u, 255u}, std::tuple{"256-511", 256u, 511u}}) {
            const DecodedRange decoded = decode_file(out.path() / stack / (std::string(range) + ".pbf"));
            const std::string label = std::string(stack) + " " + range;
            EXPECT_EQ(decoded.stack_names, std::vector<std::string>{stack}) << label;
            EXPECT_EQ(decoded.range, range) << label;
            // ASSERT, because front() and back() below need a non-empty vector.
            ASSERT_GT(decoded.ids.size(), 150u) << label;
            EXPECT_TRUE(std::is_sorted(decoded.ids.begin(), decoded.ids.end())) << label;
            EXPECT_GE(decoded.ids.front(), first) << label;
            EXPECT_LE(decoded.ids.back(), last) << label;
            for (const auto& [id, glyph] : decoded.glyphs) {
                if (glyph.bitmap.empty()) {
                    EXPECT_EQ(glyph.width * glyph.height, 0u) << label << " U+" << id;
                    continue;
                }
                // A 10 × 12 glyph needs 16 × 18 = 288 bytes. ASSERT, because at() indexes the
                // bitmap without checking bounds.
                ASSERT_EQ(glyph.bitmap.size(), (glyph.width + 2 * BUFFER) * (glyph.height + 2 * BUFFER))
                    << label << " U+" << id;
                // Le coin de la marge est à plus de 3 pixels du tracé : bien en dessous du bord.
                EXPECT_LT(glyph.at(0, 0), EDGE - 64) << label << " U+" << id;
            }
            if (first == 0) latin[stack] = decoded;
        }
    }

    // A reference into a std::map stays valid even if a later lookup with [] inserts.
    const DecodedRange& regular = latin["Noto Sans Regular"];
    ASSERT_TRUE(regular.glyphs.contains(' '));
    EXPECT_TRUE(regular.glyphs.at(' ').bitmap.empty());
    EXPECT_GT(regular.glyphs.at(' ').advance, 3u);
    // Le fût de « l » : plein au milieu, vide à gauche dans la marge ; le haut d'une ascendante
    // est au-dessus de celui d'un « o », la ligne de base est commune (haut − hauteur).
    for (const char* stack : {"Noto Sans Regular", "Noto Sans Bold"}) {
        const DecodedGlyph& l = latin[stack].glyphs.at('l');
        const DecodedGlyph& o = latin[stack].glyphs.at('o');
        EXPECT_GE(l.at(BUFFER + l.width / 2, BUFFER + l.height / 2), EDGE) << stack;
        EXPECT_LT(l.at(0, BUFFER + l.height / 2), EDGE) << stack;
        EXPECT_GT(l.top, o.top) << stack;
        // Top minus height is where the glyph ends below. The casts keep the subtraction signed,
        // and one pixel of slack absorbs rounding and the overshoot of a round letter.
        EXPECT_NEAR(l.top - static_cast<std::int32_t>(l.height), o.top - static_cast<std::int32_t>(o.height), 1)
            << stack;
        EXPECT_EQ(latin[stack].glyphs.at('A').top, latin[stack].glyphs.at('H').top) << stack;
    }
    EXPECT_GT(latin["Noto Sans Bold"].glyphs.at('l').width, regular.glyphs.at('l').width);
    EXPECT_NE(latin["Noto Sans Italic"].glyphs.at('l').bitmap, regular.glyphs.at('l').bitmap);
}

TEST(GlyphRangesTool, RefusesARangeThatIsNotA256Block) {
    if (!tool_and_fonts_present()) GTEST_SKIP() << "outil sans FreeType, ou polices Noto Sans absentes";
    ventrel_test::TempDir out;
    // In turn: 257 code points, since both ends count; 256 of them but not starting on a multiple
    // of 256; no upper end; no numbers.
    for (const char* range : {"0-256", "1-256", "256", "a-b"}) {
        EXPECT_EQ(run_tool("'" + out.path().string() + "' " + range), 2) << range;
    }
    EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
