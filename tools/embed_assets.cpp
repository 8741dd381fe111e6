// embed-assets : met le dossier de la page en table dans une source C++ compilée dans le programme
// (clé, octets Brotli, empreintes des scripts), pour que la page ne soit jamais lue sur disque ;
// ou un seul fichier, rendu compressé par une fonction.
//
//   embed-assets DOSSIER_DE_LA_PAGE SORTIE.cpp
//   embed-assets --file ESPACE_DE_NOMS FONCTION ENTRÉE SORTIE.cpp

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "asset_packing.hpp"

namespace {

namespace fs = std::filesystem;
using ventrel_lib::fail;
using ventrel_lib::Result;
using ventrel_lib::Status;
using ventrel_lib::success;

// Dossiers de premier niveau : les tests de la page et les paquets npm ne sont pas des fichiers de la page.
constexpr std::string_view EXCLUDED_FOLDERS[] = {"tests", "node_modules"};
// Coupe les littéraux en lignes de taille raisonnable pour le compilateur et les éditeurs.
constexpr std::size_t LITERAL_LINE_BYTES = 4096;

// Filled in two stages: listing sets the path and key, then pack() sets the compressed bytes and,
// for scripts, the hash source.
struct PageFile {
    fs::path path;
    std::string key;
    std::string compressed;
    std::optional<std::string> hash_source;
};

// Depth 0 means directly under the page folder, so "tests" is skipped there but "lib/tests" is
// kept, as is a plain file named "tests".
bool is_excluded(const fs::directory_entry& entry, int depth) {
    return depth == 0 && entry.is_directory() &&
           std::ranges::find(EXCLUDED_FOLDERS, entry.path().filename().string()) != std::end(EXCLUDED_FOLDERS);
}

Result<std::vector<PageFile>> list_page_files(const fs::path& page_dir) {
    std::vector<PageFile> files;
    std::error_code error;
    fs::recursive_directory_iterator it(page_dir, error);
    // A folder that cannot be opened sets error in the constructor and skips the loop; a failure
    // while advancing ends it. Both are reported after the loop, so a partial list is not
    // returned.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (is_excluded(*it, it.depth())) {
            // Only stops the descent into this folder; the iterator still moves on to its
            // siblings.
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            // The key is the path relative to the folder, with forward slashes and a leading one:
            // "page/js/app.js" listed from "page" becomes "/js/app.js".
            files.push_back({it->path(), "/" + it->path().lexically_relative(page_dir).generic_string(), {}, {}});
        }
    }
    if (error) return fail("parcours de " + page_dir.string() + " impossible: " + error.message());
    // Directory iteration order is unspecified; sorting by key keeps the generated table the same
    // from one run to the next.
    std::ranges::sort(files, {}, &PageFile::key);
    return files;
}

Result<std::string> read_file(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << input.rdbuf();
    // The test is on the input stream, which is in a failed state when the file could not be
    // opened. An empty file sets the failure bit on the string stream instead, so it correctly
    // yields an empty string.
    if (!input) return fail("lecture de " + path.string() + " impossible");
    return std::move(bytes).str();
}

Status pack(PageFile& file) {
    auto bytes = read_file(file.path);
    if (!bytes) return bytes.failure();
    auto compressed = ventrel_tools::compress_brotli(*bytes);
    if (!compressed) return fail(compressed.error() + ": " + file.key);
    file.compressed = std::move(compressed).value();
    if (!ventrel_tools::is_script_key(file.key)) return success();
    // The hash is taken from the original bytes, not the Brotli ones, because a browser checks a
    // script's hash after decoding the content.
    auto hash = ventrel_tools::script_hash_source(*bytes);
    if (!hash) return fail(hash.error() + ": " + file.key);
    file.hash_source = std::move(hash).value();
    return success();
}

// La compression domine la durée de construction : un fil par cœur, chacun prend le fichier suivant.
Status pack_all(std::vector<PageFile>& files) {
    // One slot per file, sized up front: a worker writes only to the slot of the index it holds,
    // so no lock is needed.
    std::vector<std::optional<std::string>> errors(files.size());
    std::atomic<std::size_t> next = 0;
    {
        // hardware_concurrency() may return 0, hence the minimum of one. The enclosing block
        // matters: the jthread destructors join at its end, so the errors are read only once all
        // workers have finished.
        std::vector<std::jthread> workers(std::max(1u, std::thread::hardware_concurrency()));
        for (auto& worker : workers) {
            worker = std::jthread([&] {
                // The atomic increment hands each index to a single worker. With three files,
                // indices 0, 1 and 2 are taken, and a worker that draws 3 or more stops.
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    if (auto packed = pack(files[i]); !packed) errors[i] = packed.error();
                }
            });
        }
    }
    // Scanning in file order reports the failure with the lowest index, whichever thread hit its
    // error first.
    for (const auto& error : errors) {
        if (error) return fail(*error);
    }
    return success();
}

// Octets quelconques en littéral C++ : échappements octaux à trois chiffres, jamais ambigus.
void append_literal(std::string& out, std::string_view bytes) {
    out += '"';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Closes the literal and opens another on the next line; the compiler joins adjacent
        // literals. The cut falls between two source bytes, so it cannot split an escape sequence.
        if (i != 0 && i % LITERAL_LINE_BYTES == 0) out += "\"\n        \"";
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Printable ASCII passes through, except the quote and backslash, which would alter the
        // literal, and the question mark, which could form a trigraph.
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '?') {
            out += static_cast<char>(byte);
        } else {
            out += '\\';
            // Splits the byte into 2, 3 and 3 bits. For 0xE9 (233) the digits are 3, 5 and 1,
            // which gives \351.
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
    }
    // The sv suffix applies to the whole joined literal and keeps its full length; compressed data
    // may contain zero bytes, where a C string would end.
    out += "\"sv";
}

std::string generated_source(const std::vector<PageFile>& files) {
    // This count becomes the size of the SCRIPT_HASHES array, so it must use the same condition as
    // the loop that writes the hashes.
    const auto hash_count = std::ranges::count_if(files, [](const PageFile& f) { return f.hash_source.has_value(); });
    std::string out =
        "// Produit par embed-assets depuis le dossier de la page : ne pas modifier.\n"
        "#include <array>\n\n"
        "#include \"shell/assets/embedded_assets.hpp\"\n\n"
        "namespace ventrel_lib::shell {\n\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";
    out += "constexpr std::array<AssetEntry, " + std::to_string(files.size()) + "> ENTRIES{{\n";
    for (const auto& file : files) {
        out += "    {";
        // The key and then the compressed bytes follow the field order that AssetEntry is
        // initialized with; the hashes go to their own array.
        append_literal(out, file.key);
        out += ",\n        ";
        append_literal(out, file.compressed);
        out += "},\n";
    }
    out += "}};\n\nconstexpr std::array<std::string_view, " + std::to_string(hash_count) + "> SCRIPT_HASHES{{\n";
    for (const auto& file : files) {
        if (!file.hash_source) continue;
        out += "    ";
        append_literal(out, *file.hash_source);
        out += ",\n";
    }
    out +=
        "}};\n\n}  // namespace\n\n"
        "std::span<const AssetEntry> embedded_asset_entries() { return ENTRIES; }\n"
        "std::span<const std::string_view> embedded_script_hashes() { return SCRIPT_HASHES; }\n\n"
        "}  // namespace ventrel_lib::shell\n";
    return out;
}

Status write_file(const fs::path& path, const std::string& text) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output << text;
    // Closing before the test flushes the buffer, so a late write error such as a full disk is
    // also reported.
    output.close();
    if (!output) return fail("écriture de " + path.string() + " impossible");
    return success();
}

// Les fichiers produits par la construction (paquet du démarrage et ses relais) prennent la place
// des fichiers de même clé du dossier de la page, ou s'y ajoutent.
Status lay_overlay(std::vector<PageFile>& files, const fs::path& overlay_dir) {
    // The same listing function gives overlay files keys relative to their own folder, so they
    // compare directly with the page's keys. The excluded folders apply here as well.
    auto overlay = list_page_files(overlay_dir);
    if (!overlay) return overlay.failure();
    for (auto& layer : *overlay) {
        const auto same = std::ranges::find(files, layer.key, &PageFile::key);
        if (same != files.end()) {
            // Only the path changes, since the key is equal and nothing is compressed yet. This is
            // why the overlay has to be laid before pack_all().
            same->path = std::move(layer.path);
        } else {
            files.push_back(std::move(layer));
        }
    }
    // Added files were appended at the end, so the key order has to be restored.
    std::ranges::sort(files, {}, &PageFile::key);
    return success();
}

Status embed(const fs::path& page_dir, const fs::path& output, const std::optional<fs::path>& overlay_dir) {
    auto files = list_page_files(page_dir);
    if (!files) return files.failure();
    if (overlay_dir) {
        if (auto laid = lay_overlay(*files, *overlay_dir); !laid) return laid;
    }
    // All files must pack successfully before the output is opened, so a failure here leaves an
    // earlier generated source untouched.
    if (auto packed = pack_all(*files); !packed) return packed;
    return write_file(output, generated_source(*files));
}

// Un fichier : « std::string_view FONCTION() » rend ses octets Brotli.
Status embed_file(std::string_view name_space, std::string_view function, const fs::path& input,
                  const fs::path& output) {
    auto bytes = read_file(input);
    if (!bytes) return bytes.failure();
    auto compressed = ventrel_tools::compress_brotli(*bytes);
    if (!compressed) return fail(compressed.error() + ": " + input.string());
    std::string out = "// Produit par embed-assets depuis " + input.filename().string() +
                      " : ne pas modifier.\n#include <string_view>\n\nnamespace " + std::string(name_space) +
                      " {\n\nusing namespace std::string_view_literals;\n\nstd::string_view " +
                      std::string(function) + "() {\n    return ";
    // The literal is written straight after "return ", so the generated function returns a view
    // over static storage that stays valid for the whole run.
    append_literal(out, *compressed);
    out += ";\n}\n\n}  // namespace " + std::string(name_space) + "\n";
    return write_file(output, out);
}

constexpr std::string_view USAGE =
    "usage: embed-assets DOSSIER_DE_LA_PAGE SORTIE.cpp [SURCOUCHE]\n"
    "       embed-assets --file ESPACE_DE_NOMS FONCTION ENTRÉE SORTIE.cpp";

}  // namespace

int main(int argc, char** argv) {
    const bool one_file = argc > 1 && std::string_view(argv[1]) == "--file";
    // The conditional covers the whole expression: with --file exactly 6 arguments are required,
    // otherwise 3, or 4 when an overlay folder is given. The program name is included in these
    // counts.
    if (one_file ? argc != 6 : argc != 3 && argc != 4) {
        std::cerr << USAGE << std::endl;
        return 2;
    }
    // A count of 4 can only be the folder form here, because the check above requires 6 for
    // --file.
    const auto overlay = argc == 4 ? std::optional<fs::path>(argv[3]) : std::nullopt;
    const auto embedded = one_file ? embed_file(argv[2], argv[3], argv[4], argv[5]) : embed(argv[1], argv[2], overlay);
    if (!embedded) {
        std::cerr << "embed-assets: " << embedded.error() << std::endl;
        return 1;
    }
    return 0;
}
