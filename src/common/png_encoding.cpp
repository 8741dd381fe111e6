/*
 * Compresses raw 8-bit pixel rows into a PNG held in a string. Both public functions only choose
 * the colour type and the matching channel count, then share encode_png. There libpng hands its
 * output to a write callback that appends to the string, and its errors jump back to a single
 * cleanup point that turns them into a failed Result.
 */
#include "common/png_encoding.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace ventrel_lib {

namespace {

// Shared with libpng through its error pointer; it must outlive the png struct, which keeps its
// address.
struct PngFailure {
    std::jmp_buf jump;
    char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    // The text is copied because it is read after the jump; anything beyond 255 characters is cut.
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    // libpng requires that an error handler never return, hence the jump.
    std::longjmp(failure->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void on_png_flush(png_structp) {}

Result<std::string> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int color_type,
                               std::size_t channels, std::string_view name) {
    PngFailure failure{};
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (png == nullptr) return fail("encodage " + std::string(name) + ": création de l'encodeur impossible");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail("encodage " + std::string(name) + ": création de l'encodeur impossible");
    }
    // Les fautes de libpng reviennent ici par longjmp : aucun objet à détruire entre les deux.
    if (setjmp(failure.jump) != 0) {
        png_destroy_write_struct(&png, &info);
        return fail("encodage " + std::string(name) + ": " + failure.message);
    }
    png_set_write_fn(png, &out, on_png_write, on_png_flush);
    png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t row = 0; row < height; ++row) {
        // Rows are tightly packed, without padding. Widening row to size_t first keeps the offset
        // from wrapping in 32 bits: row 20000 of a 60000-pixel RGBA image starts at byte
        // 4,800,000,000.
        png_write_row(png, pixels + std::size_t{row} * width * channels);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

Result<std::string> encode_rgb_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::string_view name) {
    return encode_png(pixels, width, height, PNG_COLOR_TYPE_RGB, 3, name);
}

Result<std::string> encode_rgba_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                    std::string_view name) {
    return encode_png(pixels, width, height, PNG_COLOR_TYPE_RGBA, 4, name);
}

}  // namespace ventrel_lib
