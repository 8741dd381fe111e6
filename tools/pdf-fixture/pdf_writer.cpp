/*
 * Assembles small PDF documents in memory, some ordinary and some malformed on purpose to try a
 * reader. Each generator hands object bodies to a `Builder`, reserving a number first when other
 * objects must refer to one whose body is not ready. Text passes from UTF-8 to WinAnsi, then into
 * a page's content stream. `finish` comes last, as byte offsets are known only once the bodies are
 * joined.
 */
#include "pdf-fixture/pdf_writer.hpp"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace ventrel_tools {

namespace {

// UTF-8 vers WinAnsi : Latin-1 tel quel, et les quelques signes typographiques du français.
std::string win_ansi(const std::string& utf8) {
    std::string out;
    // Advances by whole sequences, so the input must be well-formed UTF-8: continuation bytes are
    // read without being checked.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0) {
            length = 4;
        } else if (c >= 0xE0) {
            // The bytes E2 80 99 give 0x2019, the curly apostrophe, written below as 0x92.
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0) {
            // The bytes C3 A9 give 0xE9, the same value as é in Latin-1.
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            length = 2;
        }
        i += length;
        // Stays in place for a code that none of the branches below recognises.
        char byte = '?';
        // 0x80 to 0x9F is left out: Latin-1 has control codes there, while WinAnsi has the
        // typographic signs mapped below.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            byte = static_cast<char>(code);
        } else if (code == U'\u2019') {
            byte = '\x92';
        } else if (code == U'\u2013') {
            byte = '\x96';
        } else if (code == U'\u2014') {
            byte = '\x97';
        } else if (code == U'\u0153') {
            byte = '\x9C';
        } else if (code == U'\u20AC') {
            byte = '\x80';
        }
        // These three characters delimit or escape a PDF literal string, so a bare one could end
        // the text early.
        if (byte == '(' || byte == ')' || byte == '\\') out.push_back('\\');
        out.push_back(byte);
    }
    return out;
}

// Objets numérotés à partir de 1, puis la table des références et la queue.
class Builder {
public:
    // Hands out a number before the body exists. Object numbers start at 1, so the size after
    // insertion is the number of the new object.
    std::size_t reserve() {
        objects_.emplace_back();
        return objects_.size();
    }
    // Needs a number given by `reserve` or `add`; `at` throws for any other, including 0, which
    // wraps to a huge index.
    void set(std::size_t number, std::string body) { objects_.at(number - 1) = std::move(body); }
    std::size_t add(std::string body) {
        objects_.push_back(std::move(body));
        return objects_.size();
    }
    // /Length counts the data alone, not the line breaks around it. The extra dictionary text must
    // begin with its own space.
    static std::string stream(const std::string& dictionary_extra, const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + dictionary_extra + " >>\nstream\n" + data +
               "\nendstream";
    }

    // `prev_self` : la queue annonce /Prev vers sa propre table.
    std::string finish(std::size_t root, bool prev_self = false) const {
        // The four bytes above 127 in the comment line tell transfer tools that the file is
        // binary.
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // Taken before the object is appended: the table must give the position of its "N 0
            // obj" from the start of the file.
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        // One more than the objects, because the table opens with entry 0, the head of the free
        // list. /Size in the trailer counts the same way.
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (const auto offset : offsets) {
            char line[32];
            // Each entry must be exactly 20 bytes, trailing space and line break included, since
            // readers find entry N by multiplication.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) + " 0 R";
        // `xref` is also the startxref value, so a reader that follows /Prev comes back to the
        // table it has just read.
        if (prev_self) out += " /Prev " + std::to_string(xref);
        out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
};

std::string page_content(const PdfPageLines& lines) {
    std::string content = "BT\n/F1 10 Tf\n14 TL\n56 790 Td\n";
    for (const auto& line : lines) content += "(" + win_ansi(line) + ") Tj T*\n";
    content += "ET";
    return content;
}

constexpr const char* FONT =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string deflate(const std::string& data) {
    // The worst-case size. compress2 replaces it with the real length, to which the string is then
    // cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK) {
        throw std::runtime_error("compression impossible");
    }
    out.resize(size);
    return out;
}

}  // namespace

std::string text_pdf(const std::vector<PdfPageLines>& pages) {
    Builder pdf;
    const auto catalog = pdf.reserve();
    // Reserved because each page names the tree as its parent, while the tree's body needs the
    // finished list of pages. The catalog is object 1, the tree 2 and the font 3; the first page's
    // content is 4 and the page itself 5.
    const auto tree = pdf.reserve();
    const auto font = pdf.add(FONT);
    std::string kids;
    for (const auto& lines : pages) {
        const auto content = pdf.add(Builder::stream("", page_content(lines)));
        const auto page = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) +
                                  " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(font) +
                                  " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    return pdf.finish(catalog);
}

std::vector<PdfPageLines> supaip_demo_pages(unsigned seq, unsigned year, std::size_t page_count) {
    char number[16];
    // Sequence 7 of 2025 gives "007/25".
    std::snprintf(number, sizeof number, "%03u/%02u", seq, year % 100);
    std::vector<PdfPageLines> pages;
    for (std::size_t p = 0; p < page_count; ++p) {
        PdfPageLines lines;
        lines.push_back(std::string("SUP AIP ") + number + " — page " + std::to_string(p + 1) + "/" +
                        std::to_string(page_count));
        if (p == 0) {
            lines.push_back("Objet : création de zones réglementées temporaires (ZRT) « Étang de Berre »");
            lines.push_back("Exercice aérien de défense, activité connue de l’organisme de contrôle.");
        }
        for (std::size_t z = 0; z < 12; ++z) {
            // Numbering runs on across pages: 1 to 12 on the first, 13 to 24 on the second.
            const auto zone = p * 12 + z + 1;
            lines.push_back("ZRT " + std::to_string(zone) + " « Côte d’Azur » : limites latérales");
            // The remainders keep the minutes below 60 whatever the number of zones: 10 + 39 = 49
            // for latitude, 10 + 44 = 54 for longitude. Zone 13 starts at 43°23' and 005°23'.
            lines.push_back("43°" + std::to_string(10 + zone % 40) + "'12\"N 005°" + std::to_string(10 + zone % 45) +
                            "'30\"E - 43°" + std::to_string(11 + zone % 40) + "'00\"N 005°" +
                            std::to_string(12 + zone % 45) + "'45\"E");
            lines.push_back("Limites verticales : SFC / 3500 ft AMSL. Activité : du lundi au vendredi, 08h00 à 17h30.");
        }
        lines.push_back("Pénétration interdite sauf accord préalable ; contournement conseillé par l’Est.");
        pages.push_back(std::move(lines));
    }
    return pages;
}

std::string page_tree_loop_pdf() {
    Builder pdf;
    const auto catalog = pdf.reserve();
    const auto top = pdf.reserve();
    const auto inner = pdf.reserve();
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(top) + " 0 R >>");
    pdf.set(top, "<< /Type /Pages /Kids [" + std::to_string(inner) + " 0 R] /Count 1 >>");
    // The child lists its own parent and no leaf page exists, so a walk that neither tracks
    // visited nodes nor limits its depth would never end.
    pdf.set(inner, "<< /Type /Pages /Parent " + std::to_string(top) + " 0 R /Kids [" + std::to_string(top) +
                       " 0 R] /Count 1 >>");
    return pdf.finish(catalog);
}

std::string xref_prev_loop_pdf() {
    Builder pdf;
    const auto catalog = pdf.reserve();
    const auto tree = pdf.reserve();
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    // The page tree is valid but empty, which leaves the /Prev loop as the feature under test.
    pdf.set(tree, "<< /Type /Pages /Kids [] /Count 0 >>");
    return pdf.finish(catalog, true);
}

std::string deep_nesting_pdf(std::size_t depth) {
    Builder pdf;
    const auto catalog = pdf.reserve();
    const auto tree = pdf.reserve();
    // The parent is written as 2 directly, which relies on the tree being the second object
    // reserved.
    const auto page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    // A depth of 3 gives [[[3 0 R]]], a depth of 1 the usual flat array, and 0 no array at all.
    pdf.set(tree, "<< /Type /Pages /Kids " + std::string(depth, '[') + std::to_string(page) + " 0 R" +
                      std::string(depth, ']') + " /Count 1 >>");
    return pdf.finish(catalog);
}

std::string flate_bomb_pdf(std::size_t inflated_bytes) {
    // Le texte reste dans la page (50 lignes reprises en boucle) : tout est à lire.
    std::string content = "BT\n/F1 10 Tf\n";
    content.reserve(inflated_bytes + 64);
    // Each added line is 29 bytes, so the 64-byte reserve keeps a large request from being
    // exceeded; the text ends slightly short of the size asked. Heights cycle from 100 to 786,
    // inside the page's 842 points.
    for (std::size_t line = 0; content.size() + 64 < inflated_bytes; ++line) {
        content += "1 0 0 1 56 " + std::to_string(100 + (line % 50) * 14) + " Tm (bombe) Tj\n";
    }
    content += "ET";
    Builder pdf;
    const auto catalog = pdf.reserve();
    const auto tree = pdf.reserve();
    const auto font = pdf.add(FONT);
    // Compressed before being wrapped, so that /Length gives the compressed size, as the format
    // requires.
    const auto stream = pdf.add(Builder::stream(" /Filter /FlateDecode", deflate(content)));
    const auto page = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) +
                              " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(font) +
                              " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return pdf.finish(catalog);
}

}  // namespace ventrel_tools
