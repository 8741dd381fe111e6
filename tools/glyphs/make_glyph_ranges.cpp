// make-glyph-ranges : plages de glyphes SDF des trois piles de polices des cartes, tirées des
// polices Noto Sans du système (paquet Debian fonts-noto-core), pour les données d'essai et de
// démonstration.
//
//   make-glyph-ranges [--polices DOSSIER] SORTIE DÉBUT-FIN…
//
// Écrit SORTIE/{pile}/{début}-{fin}.pbf pour chaque pile et chaque plage (blocs de 256 points de
// code, par exemple 0-255 256-511).

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "common/result.hpp"
#include "glyphs/distance_field.hpp"
#include "glyphs/glyph_pbf.hpp"
#include "glyphs/outline_segments.hpp"

namespace {

namespace fs = std::filesystem;
using ventrel_lib::fail;
using ventrel_lib::Result;
using ventrel_lib::Status;
using ventrel_lib::success;
using ventrel_tools::Glyph;

constexpr std::string_view LOG_TAG = "[glyphes]";
constexpr const char* DEFAULT_FONT_DIR = "/usr/share/fonts/truetype/noto";
// Serves twice: as the size the font is scaled to and as the height from which `top` is measured.
// Both must change together.
constexpr FT_UInt EM_PIXELS = 24;
constexpr std::uint32_t RANGE_SIZE = 256;
constexpr std::uint32_t LAST_CODE_POINT = 0x10FFFF;

struct Face {
    std::string_view stack;
    std::string_view file;
};
// The stack name is used both as the output folder and as the name inside the file; the file name
// is looked up in the font folder.
constexpr Face FACES[] = {
    {"Noto Sans Regular", "NotoSans-Regular.ttf"},
    {"Noto Sans Bold", "NotoSans-Bold.ttf"},
    {"Noto Sans Italic", "NotoSans-Italic.ttf"},
};

// Both ends are included. The name goes into the file name and into the message, so the two agree.
struct Range {
    std::uint32_t start;
    std::uint32_t end;

    std::string name() const { return std::to_string(start) + "-" + std::to_string(end); }
};

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FontFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// FreeType can be built without its error texts and then returns null, hence the fallback to the
// number.
std::string freetype_error(FT_Error error) {
    const char* text = FT_Error_String(error);
    return text != nullptr ? std::string(text) : "erreur FreeType " + std::to_string(error);
}

// The whole text must be digits. from_chars stops at the first other character, so "25x" would
// pass as 25 without the comparison of `end`; a value above 32 bits comes back as an error.
std::optional<std::uint32_t> decimal(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// « 256-511 » : un bloc de 256 points de code aligné sur 256, comme le moteur les demande.
Result<Range> parse_range(std::string_view text) {
    // Without a dash, `start` reads the whole text and `end` stays empty, which the test below
    // refuses.
    const auto dash = text.find('-');
    const auto start = decimal(text.substr(0, dash));
    const auto end = dash == std::string_view::npos ? std::nullopt : decimal(text.substr(dash + 1));
    // 256-511 passes, since 256 is a multiple of 256 and 511 = 256 + 256 - 1; 100-355 fails on the
    // first test. The last block accepted is 1113856-1114111.
    if (!start || !end || *start % RANGE_SIZE != 0 || *end != *start + RANGE_SIZE - 1 || *end > LAST_CODE_POINT) {
        return fail("plage invalide (bloc de 256 attendu, par exemple 0-255) : " + std::string(text));
    }
    return Range{*start, *end};
}

Result<FontFace> open_face(FT_Library library, const fs::path& file) {
    FT_Face face = nullptr;
    if (const FT_Error error = FT_New_Face(library, file.c_str(), 0, &face); error != 0) {
        return fail(file.string() + " : " + freetype_error(error));
    }
    // Ownership is taken before the next call, so that a failure to set the size still closes the
    // face.
    FontFace owned(face);
    // A width of 0 tells FreeType to use the same value as the height.
    if (const FT_Error error = FT_Set_Pixel_Sizes(face, 0, EM_PIXELS); error != 0) {
        return fail(file.string() + " : " + freetype_error(error));
    }
    return owned;
}

// Contour non hinté à 24 px : le champ de distance garde la forme dessinée par la police.
Result<Glyph> render_glyph(FT_Face face, std::uint32_t code_point) {
    // Without NO_BITMAP, a font with embedded bitmaps could return one of those instead of an
    // outline to flatten.
    if (const FT_Error error = FT_Load_Char(face, code_point, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP); error != 0) {
        return fail("U+" + std::to_string(code_point) + " : " + freetype_error(error));
    }
    FT_GlyphSlot slot = face->glyph;
    Glyph glyph;
    glyph.id = code_point;
    // FreeType gives the advance in 64ths of a pixel: 870 / 64 = 13.59, rounded to 14.
    glyph.advance = static_cast<std::uint32_t>(std::lround(static_cast<double>(slot->advance.x) / 64.0));
    // The advance is set before the early returns, because a glyph with nothing to draw, such as a
    // space, must still move the text along.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return glyph;
    const auto segments = ventrel_tools::outline_segments(slot->outline);
    const auto box = ventrel_tools::pixel_box(segments);
    if (box.width == 0 || box.height == 0) return glyph;
    glyph.bitmap = ventrel_tools::signed_distance_field(segments, box);
    glyph.width = static_cast<std::uint32_t>(box.width);
    glyph.height = static_cast<std::uint32_t>(box.height);
    glyph.left = box.left;
    // `bottom + height` is the top edge above the baseline. A capital resting on the baseline and
    // 17 pixels high gives 0 + 17 - 24 = -7.
    glyph.top = box.bottom + box.height - static_cast<int>(EM_PIXELS);
    return glyph;
}

Result<std::vector<Glyph>> render_range(FT_Face face, const Range& range) {
    std::vector<Glyph> glyphs;
    for (std::uint32_t code_point = range.start; code_point <= range.end; ++code_point) {
        // Index 0 is the font's missing-glyph shape. Code points the font lacks are left out
        // rather than drawn as that placeholder, so a range may hold fewer than 256 glyphs, or
        // none.
        if (FT_Get_Char_Index(face, code_point) == 0) continue;
        auto glyph = render_glyph(face, code_point);
        // One glyph that fails abandons the whole range; no partial list is returned.
        if (!glyph) return glyph.failure();
        glyphs.push_back(std::move(glyph).value());
    }
    return glyphs;
}

Status write_file(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    // A folder that already exists is not an error here.
    fs::create_directories(path.parent_path(), error);
    if (error) return fail(path.parent_path().string() + " : " + error.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the last bytes, so a full disk shows up in the stream's
    // state. A failed opening is caught by the same test.
    out.close();
    if (!out) return fail(path.string() + " : écriture impossible");
    return success();
}

// Opens each font once and runs it through all the ranges. The first failure stops everything, and
// files already written stay in place.
Status make_ranges(const fs::path& font_dir, const fs::path& out_dir, const std::vector<Range>& ranges) {
    FT_Library raw = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&raw); error != 0) return fail(freetype_error(error));
    // Declared before the loop so that it outlives each face: closing the library also destroys
    // the faces still open, and closing a face after that would free it twice.
    const Library library(raw);
    for (const auto& face_entry : FACES) {
        auto face = open_face(library.get(), font_dir / face_entry.file);
        if (!face) return face.failure();
        for (const auto& range : ranges) {
            auto glyphs = render_range(face->get(), range);
            if (!glyphs) return fail(std::string(face_entry.stack) + " : " + glyphs.error());
            const fs::path path = out_dir / std::string(face_entry.stack) / (range.name() + ".pbf");
            const std::string bytes = ventrel_tools::encode_glyph_range(face_entry.stack, range.name(), *glyphs);
            // An empty range is written too, with the stack and range names and no glyphs.
            if (auto written = write_file(path, bytes); !written) return written;
            std::cout << LOG_TAG << ' ' << path.string() << " : " << glyphs->size() << " glyphes" << std::endl;
        }
    }
    return success();
}

int usage() {
    std::cerr << "usage : make-glyph-ranges [--polices DOSSIER] SORTIE DÉBUT-FIN…" << std::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    fs::path font_dir = DEFAULT_FONT_DIR;
    // The option is recognised only in first place; after the erase, `args[0]` is the output
    // folder in both cases.
    if (args.size() >= 2 && args[0] == "--polices") {
        font_dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) return usage();
    std::vector<Range> ranges;
    // Every range is checked before any font is opened, so a mistyped one leaves the output
    // untouched. Bad arguments exit with 2, a failed generation with 1.
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto range = parse_range(args[i]);
        if (!range) {
            std::cerr << LOG_TAG << ' ' << range.error() << std::endl;
            return usage();
        }
        ranges.push_back(*range);
    }
    if (auto made = make_ranges(font_dir, args[0], ranges); !made) {
        std::cerr << LOG_TAG << ' ' << made.error() << std::endl;
        return 1;
    }
    return 0;
}
