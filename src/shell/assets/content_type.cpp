/*
 * Chooses a content type by comparing the bytes of a file with a table of signatures, and falls
 * back to a table of extensions when none matches. The first matching signature wins, so the order
 * of that table is part of the logic. Both tables are constant and the views returned point to
 * literals, so a result stays valid for the whole program.
 */
#include "shell/assets/content_type.hpp"

#include <algorithm>
#include <optional>

namespace ventrel_lib::shell {

namespace {

using namespace std::string_view_literals;

struct Mark {
    std::size_t offset = 0;
    // The sv literals keep the NUL bytes found in some signatures; a view made from a plain C
    // string would stop at the first one.
    std::string_view bytes;
};

// Une signature tient en une ou deux marques (RIFF…WEBP, ftyp après la taille de boîte).
struct Signature {
    std::string_view type;
    Mark first;
    // Left empty when one mark is enough: an empty mark at offset 0 is carried by any bytes, even
    // by an empty file.
    Mark second;
};

// Aucune signature reconnue n'est du texte : un fichier texte prend toujours le type de son extension.
constexpr Signature SIGNATURES[] = {
    {"image/png", {0, "\x89PNG\r\n\x1a\n"sv}, {}},
    {"image/jpeg", {0, "\xFF\xD8\xFF"sv}, {}},
    {"image/gif", {0, "GIF87a"sv}, {}},
    {"image/gif", {0, "GIF89a"sv}, {}},
    {"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"image/avif", {4, "ftypavif"sv}, {}},
    {"video/mp4", {4, "ftyp"sv}, {}},
    {"image/vnd.microsoft.icon", {0, "\0\0\1\0"sv}, {}},
    {"font/woff", {0, "wOFF"sv}, {}},
    {"font/woff2", {0, "wOF2"sv}, {}},
    {"font/ttf", {0, "\0\1\0\0"sv}, {}},
    {"font/otf", {0, "OTTO"sv}, {}},
    {"application/pdf", {0, "%PDF-"sv}, {}},
    {"application/wasm", {0, "\0asm"sv}, {}},
    {"application/zip", {0, "PK\3\4"sv}, {}},
    {"application/gzip", {0, "\x1f\x8b"sv}, {}},
};

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

constexpr ExtensionType EXTENSION_TYPES[] = {
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"bin", "application/octet-stream"},
};

constexpr std::string_view OTHER_TYPE = "text/html";

bool carries(std::string_view bytes, const Mark& mark) {
    // The size is tested first because substr() throws when the offset lies past the end. "WEBP"
    // at offset 8 needs 12 bytes, so a file of 10 bytes is simply no match.
    return bytes.size() >= mark.offset + mark.bytes.size() &&
           bytes.substr(mark.offset, mark.bytes.size()) == mark.bytes;
}

std::optional<std::string_view> sniffed_type(std::string_view bytes) {
    // Bytes with "ftypavif" at offset 4 also carry "ftyp", so the AVIF row must stay ahead of the
    // MP4 row.
    const auto* hit = std::ranges::find_if(SIGNATURES, [&](const Signature& signature) {
        return carries(bytes, signature.first) && carries(bytes, signature.second);
    });
    if (hit == std::end(SIGNATURES)) return std::nullopt;
    return hit->type;
}

std::string_view extension_type(std::string_view key) {
    // Without a "/", rfind() gives npos and npos + 1 wraps to 0, which keeps the whole key.
    // Cutting the folders first stops a dot in a folder name from counting: "/v1.2/readme" has no
    // extension.
    const std::string_view name = key.substr(key.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return OTHER_TYPE;
    // The comparison is case-sensitive and takes the last extension only: "app.min.js" gives "js",
    // while "app.JS" falls to OTHER_TYPE.
    const auto* hit = std::ranges::find(EXTENSION_TYPES, name.substr(dot + 1), &ExtensionType::extension);
    return hit == std::end(EXTENSION_TYPES) ? OTHER_TYPE : hit->type;
}

}  // namespace

std::string_view content_type(std::string_view key, std::string_view bytes) {
    if (!key.ends_with(".svg")) {
        if (const auto sniffed = sniffed_type(bytes)) return *sniffed;
    }
    return extension_type(key);
}

}  // namespace ventrel_lib::shell
