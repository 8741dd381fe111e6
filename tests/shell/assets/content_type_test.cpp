/*
 * Checks content_type with pairs of key and content: a recognised signature decides first, then
 * the extension, and text/html is the answer when neither is known. SVG keys are the exception, as
 * they keep their type even over a PNG signature.
 */
#include "shell/assets/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using ventrel_lib::shell::content_type;

// The s suffix keeps the zero bytes; built from a plain literal, the string would stop at the
// first one.
const std::string PNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;

TEST(AssetContentType, SignatureFirstThenExtension) {
    // Rows sharing a key show which rule wins: "/data/fr_asp.geojson" is image/png with PNG bytes
    // but text/html with JSON text. An .ico is recognised by its extension alone, whereas an empty
    // .png falls back to text/html.
    const struct {
        const char* key;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"/data/fr_asp.geojson", PNG, "image/png"},
        {"/img/logo.png", PNG, "image/png"},
        {"/img/photo.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"/img/anim", "GIF89a\1\0"s, "image/gif"},
        {"/img/tile.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"/fonts/inter.woff2", "wOF2\0\1\0\0"s, "font/woff2"},
        {"/fonts/inter.woff", "wOFF\0\1\0\0"s, "font/woff"},
        {"/fonts/dejavu.ttf", "\0\1\0\0\0\x10"s, "font/ttf"},
        {"/doc/notice", "%PDF-1.7\n"s, "application/pdf"},
        {"/icon.svg", PNG, "image/svg+xml"},
        {"/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"/src/js/boot.js", "import './app.js';", "text/javascript"},
        {"/src/js/lib/maplibre-gl-worker.mjs", "export {};", "text/javascript"},
        {"/index.html", "<!doctype html>", "text/html"},
        {"/css/base.css", "body{}", "text/css"},
        {"/css/theme.less", "@a: 1;", "text/css"},
        {"/data/aerodromes.json", "{}", "application/json"},
        {"/data/table.csv", "a,b", "text/csv"},
        {"/notes.txt", "texte", "text/plain"},
        {"/favicon.ico", "not an icon", "image/vnd.microsoft.icon"},
        {"/data/fr_asp.geojson", "{\"type\":\"FeatureCollection\"}", "text/html"},
        {"/help/fr/manuel.md", "# Manuel", "text/html"},
        {"/fonts/standard/FoxitSans.pfb", "\x80\x01\x10\0\0\0%!PS"s, "text/html"},
        {"/LICENSE", "MIT", "text/html"},
        {"/v1.2/LICENSE", "MIT", "text/html"},
        {"/empty.png", "", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type(c.key, c.bytes), c.type) << c.key;
}

}  // namespace
