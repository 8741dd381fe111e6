/*
 * Checks text extraction from a PDF held in memory, where a child process does the work. The first
 * two tests run the real extractor found beside the test executable, on a readable document and
 * then on broken or oversized ones. The last test swaps in small shell scripts to observe the
 * limits handed over, the open descriptors, the deadline and the error messages. Child counts
 * taken before and after show whether a process was left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf-fixture/pdf_writer.hpp"
#include "sia/pdf_text.hpp"
#include "support/temp_dir.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; the last
// test looks at both before it imposes a tiny address space.
#define VENTREL_ADDRESS_SANITIZED_TEST 1
#endif
#endif

namespace {

using namespace std::chrono_literals;
using ventrel_lib::sia::extract_pdf_text;
using ventrel_lib::sia::pdf_text_program_beside_executable;
using ventrel_lib::sia::PdfTextLimits;

// Three pages, hence three form feeds in the expected text. The lines hold parentheses and a
// backslash, which delimit and escape PDF literal strings, and characters such as œ and € that
// Latin-1 lacks.
const std::vector<ventrel_tools::PdfPageLines> FRENCH_PAGES = {
    {"SUP AIP 123/25", "Objet : création d’une zone réglementée temporaire « Étang de Berre »",
     "Limites latérales : 43°27'12\"N 005°13'30\"E - 43°30'00\"N 005°20'00\"E (parenthèses) et \\ barre"},
    {"Activité : du lundi au vendredi, 08h00 à 17h30 ; côte, œuvre, çà et là, 50 €"},
    {"Pénétration interdite sauf accord préalable."},
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Les mots séparés par un seul blanc : la mise en page (fins de ligne, sauts de page) ne compte pas.
std::string words(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    std::string out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// Un programme d'essai à la place de l'extracteur : un script exécutable, lancé sans shell par le parent.
std::filesystem::path script(const ventrel_test::TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir.path() / name;
    // The temporary stream is closed at the end of this statement, so the script is fully written
    // before it is run; Linux refuses to execute a file still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Enfants de ce processus encore présents (récoltés ou non), tous fils confondus.
std::size_t child_count() {
    // The kernel lists children per thread, so the files of the threads are added up. A child that
    // has ended but was not waited for still appears, which lets the count reveal a missed wait.
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        while (children >> pid) ++count;
    }
    return count;
}

TEST(PdfText, FrenchTextLayerIsReadAsPdftotextReadsIt) {
    const std::string pdf = ventrel_tools::text_pdf(FRENCH_PAGES);
    const auto text = extract_pdf_text(pdf, pdf_text_program_beside_executable());
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_NE(text->find("création d’une zone réglementée temporaire « Étang de Berre »"), std::string::npos) << *text;
    EXPECT_NE(text->find("côte, œuvre, çà et là, 50 €"), std::string::npos) << *text;
    EXPECT_NE(text->find("(parenthèses) et \\ barre"), std::string::npos) << *text;
    // Une page par saut de page, comme pdftotext.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\f'), 3);
#ifdef VENTREL_PDFTOTEXT
    ventrel_test::TempDir dir;
    std::ofstream(dir.path() / "sup.pdf", std::ios::binary) << pdf;
    const std::string command = std::string(VENTREL_PDFTOTEXT) + " -enc UTF-8 '" + (dir.path() / "sup.pdf").string() +
                                "' '" + (dir.path() / "sup.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(words(*text), words(read_file(dir.path() / "sup.txt")));
#else
    // The assertions above have already run when the test is marked as skipped; only the
    // comparison is left out.
    GTEST_SKIP() << "pdftotext absent : comparaison sautée";
#endif
}

TEST(PdfText, HostileDocumentsEndInAnErrorWithinTheTimeLimit) {
    const std::string good = ventrel_tools::text_pdf(ventrel_tools::supaip_demo_pages(123, 2025, 3));
    struct Case {
        const char* label;
        std::string pdf;
    };
    const std::vector<Case> cases = {
        {"tronqué", good.substr(0, good.size() / 3)},
        {"arbre des pages en boucle", ventrel_tools::page_tree_loop_pdf()},
        {"/Prev qui renvoie à sa table", ventrel_tools::xref_prev_loop_pdf()},
        {"imbrication profonde", ventrel_tools::deep_nesting_pdf(200'000)},
        {"bombe de flux compressé", ventrel_tools::flate_bomb_pdf(std::size_t{128} << 20)},
        {"pas un PDF", std::string(4096, 'x')},
        {"vide", ""},
    };
    // The 8 s bounds apply to wall time and processor time alike; with the 2 s margin below, a
    // case may take up to 10 s.
    PdfTextLimits limits;
    limits.wall_time = 8s;
    limits.cpu_seconds = 8;
    const auto before = child_count();
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const auto text = extract_pdf_text(c.pdf, pdf_text_program_beside_executable(), limits);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The dereference in the message is evaluated only when the assertion fails, that is when
        // a text exists.
        ASSERT_FALSE(text.ok()) << c.label << " : " << text->substr(0, 200);
        EXPECT_TRUE(text.error().starts_with("Lecture du PDF impossible")) << c.label << " : " << text.error();
        EXPECT_LT(elapsed, limits.wall_time + 2s) << c.label;
    }
    EXPECT_EQ(child_count(), before);
}

TEST(PdfText, TheChildIsBoundedWatchedAndAlwaysReaped) {
    ventrel_test::TempDir dir;
    PdfTextLimits limits;
    // These values reappear in the expected strings: 512 << 20 gives 536870912 and 7 follows it in
    // the argument list, 1000 ms reads as 1 s, and 1 << 20 gives 1048576 bytes.
    limits.wall_time = 1000ms;
    limits.cpu_seconds = 7;
    limits.address_space_bytes = std::size_t{512} << 20;
    limits.max_text_bytes = 1 << 20;
    struct Case {
        const char* label;
        std::string body;
        std::string expected;  // le texte, ou le message d'erreur
        bool ok;
    };
    // A script that exits with 3 after writing to stderr has its words quoted in the message; a
    // signal, or code 1 with nothing written, gives the generic wording. The case that closes both
    // outputs shows that end of file alone does not end the wait: the live child is still held to
    // the deadline.
    const std::vector<Case> cases = {
        {"limites passées à l'extracteur", "echo \"$@\"", "--limites 536870912 7\n", true},
        // Seuls l'entrée, les deux sorties et le dossier que lit ls lui-même.
        {"autres descripteurs fermés", "exec ls /proc/self/fd", "0\n1\n2\n3\n", true},
        {"l'entrée arrive sur stdin", "exec wc -c", "5\n", true},
        {"refus de l'extracteur", "echo 'document illisible (xref)' >&2; exit 3",
         "Lecture du PDF impossible : document illisible (xref)", false},
        {"plantage", "kill -SEGV $$", "Lecture du PDF impossible (format non pris en charge).", false},
        {"sortie inattendue", "exit 1", "Lecture du PDF impossible (format non pris en charge).", false},
        {"délai dépassé", "exec sleep 30", "Lecture du PDF impossible : délai de 1 s dépassé.", false},
        {"sorties fermées, enfant vivant", "exec >&- 2>&-; exec sleep 30",
         "Lecture du PDF impossible : délai de 1 s dépassé.", false},
        {"sortie sans fin", "exec yes", "Lecture du PDF impossible : texte extrait trop volumineux (plus de 1048576 octets).",
         false},
    };
    const auto before = child_count();
    for (const auto& c : cases) {
        // Each pass overwrites the same file, as opening the stream truncates it.
        const auto program = script(dir, "extracteur.sh", c.body);
        const auto start = std::chrono::steady_clock::now();
        const auto text = extract_pdf_text("%PDF-", program, limits);
        EXPECT_LT(std::chrono::steady_clock::now() - start, limits.wall_time + 1s) << c.label;
        // A mismatch stops the test here, because the next line reads the text or the error
        // according to c.ok.
        ASSERT_EQ(text.ok(), c.ok) << c.label << " : " << (text.ok() ? *text : text.error());
        EXPECT_EQ(c.ok ? *text : text.error(), c.expected) << c.label;
    }
    EXPECT_EQ(child_count(), before);
#if !defined(__SANITIZE_ADDRESS__) && !defined(VENTREL_ADDRESS_SANITIZED_TEST)
    // L'extracteur réel se pose ses limites : sans marge d'adresses, même un petit document échoue
    // (sous l'assainisseur d'adresses, l'extracteur ne pose pas celle-ci).
    PdfTextLimits tight;
    tight.address_space_bytes = 1 << 20;
    const auto starved = extract_pdf_text(ventrel_tools::text_pdf(ventrel_tools::supaip_demo_pages(1, 25, 40)),
                                          pdf_text_program_beside_executable(), tight);
    ASSERT_FALSE(starved.ok());
    EXPECT_TRUE(starved.error().starts_with("Lecture du PDF impossible")) << starved.error();
#endif
    // A program path that does not exist gives a message of its own that names the path.
    EXPECT_EQ(extract_pdf_text("%PDF-", dir.path() / "absent").error(),
              "Lecture du PDF impossible : extracteur absent (" + (dir.path() / "absent").string() + ")");
}

}  // namespace
