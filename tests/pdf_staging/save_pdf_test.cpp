// « save_pdf » par le vrai répartiteur, le PDF posté par la vraie route de l'application (même
// file que la commande) ; seul le dialogue est remplacé, l'écriture est la vraie.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "app/run.hpp"
#include "app_context/save_dialog.hpp"
#include "loopback/server.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ventrel_test;
using ventrel_lib::app_context::SaveDialog;
using ventrel_lib::app_context::SaveDialogAnswer;
using ventrel_lib::app_context::SaveDialogRequest;

// One text answers both an id already taken and an id never given, and the tests compare it whole,
// accents included.
constexpr const char* MISSING = "PDF introuvable ou expiré : relancez la génération.";
constexpr const char* INVALID_ID = "stagedId invalide : entier non signé attendu.";

// Répond le chemin donné (rien = annulation) et garde les demandes reçues.
class ScriptedDialog final : public SaveDialog {
public:
    // Answers before returning, with whatever next holds at that moment, so a test sets next
    // before it calls save().
    void choose(SaveDialogRequest request, SaveDialogAnswer answer) override {
        seen.push_back(std::move(request));
        answer(next);
    }
    std::optional<fs::path> next;
    std::vector<SaveDialogRequest> seen;
};

// Un PDF d'octets quelconques (zéros et octets hauts compris) de cette taille.
std::string pdf_of(std::size_t size) {
    // The header takes 9 bytes, so the loop starts at i = 9 with 1179 % 256 = 155. As 131 is odd,
    // 256 bytes in a row take each value once; a zero first comes at i = 256, so small sizes hold
    // none.
    std::string bytes = "%PDF-1.7\n";
    for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>((i * 131) % 256));
    // Matters only below 9 bytes, where the header itself is cut: size 4 gives "%PDF".
    bytes.resize(size);
    return bytes;
}

// Members are built in the order written: dir comes first because exports and app read its path.
// They go in reverse, so the server is destroyed while the app and the folder still exist.
struct Bench {
    TempDir dir;
    fs::path exports = dir.path() / "exports";
    ventrel_lib::app_context::AppHandle app{std::make_shared<TestPlatform>(dir.path() / "data")};
    std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
    // Optional because the router needs an app that already has its dialog, which only the
    // constructor body provides.
    std::optional<LoopbackServer> server;

    Bench() {
        fs::create_directories(exports);
        // The test keeps its own pointer to the dialog, so it can still change next and read seen
        // once the app uses it.
        app.state().manage<SaveDialog>(dialog);
        server.emplace(*ventrel_lib::prepare_back_end(app).router);
    }

    // EXPECT and not ASSERT, which needs a void function. After a refusal the parsing goes on, and
    // a body that is not JSON or has no id throws, which fails the test.
    std::uint64_t post(const std::string& pdf) {
        const TestReply reply = send_request(server->port(), {"POST", "/pdf-staging", application_host(), pdf});
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return nlohmann::json::parse(reply.body).at("id").get<std::uint64_t>();
    }
    // The id is raw JSON so that a test can also send a negative number, a text or null.
    ventrel_lib::commands::CommandReply save(nlohmann::json id, const std::string& name = "nav_kneeboard.pdf") {
        return dispatch_and_wait(app, "save_pdf", {{"defaultName", name}, {"stagedId", std::move(id)}});
    }
};

TEST(SavePdf, WritesTheStagedPdfToTheChosenPathOnce) {
    Bench bench;
    const std::string pdf = pdf_of(3u << 20);
    const auto id = bench.post(pdf);
    const fs::path target = bench.exports / "planche.pdf";
    bench.dialog->next = target;

    const auto reply = bench.save(id);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, target.string());
    // Comparés sans les afficher : un écart de 3 Mio ne se lit pas.
    EXPECT_TRUE(file_bytes(target) == pdf) << file_bytes(target).size() << " octets écrits";
    // The folder holds the target and nothing else, so no temporary file stays behind after a
    // successful write.
    EXPECT_EQ(entry_names(bench.exports), (std::vector<std::string>{"planche.pdf"}));
    ASSERT_EQ(bench.dialog->seen.size(), 1u);
    EXPECT_EQ(bench.dialog->seen[0].suggested_name, "nav_kneeboard.pdf");
    EXPECT_EQ(bench.dialog->seen[0].filter_name, "PDF");
    EXPECT_EQ(bench.dialog->seen[0].extension, "pdf");

    // Pris une fois : le second appel n'ouvre pas le dialogue.
    const auto again = bench.save(id);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, MISSING);
    EXPECT_EQ(bench.dialog->seen.size(), 1u);
}

TEST(SavePdf, CancelAnswersNullAndConsumesThePdf) {
    Bench bench;
    const auto id = bench.post(pdf_of(1000));
    bench.dialog->next = std::nullopt;
    // Both the slashes and the final line feed must be replaced, each by one underscore.
    const auto reply = bench.save(id, "../../.config/autostart/x.desktop\n");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_TRUE(entry_names(bench.exports).empty());
    ASSERT_EQ(bench.dialog->seen.size(), 1u);
    // Le nom proposé n'est qu'un nom de fichier.
    EXPECT_EQ(bench.dialog->seen[0].suggested_name, ".._.._.config_autostart_x.desktop_");

    // A valid path is now ready, so the refusal below can only come from the PDF being consumed,
    // not from a second cancel.
    bench.dialog->next = bench.exports / "trop-tard.pdf";
    const auto after = bench.save(id);
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.value, MISSING);
    EXPECT_TRUE(entry_names(bench.exports).empty());
}

// Un numéro mal formé est refusé avant toute prise : le PDF reste, et le dialogue fermé.
TEST(SavePdf, AMalformedIdTakesNothing) {
    Bench bench;
    const auto id = bench.post(pdf_of(100));
    // The id must be 1: the float 1.0, the text "1" and true would all reach this PDF if the
    // command converted them loosely.
    ASSERT_EQ(id, 1u);
    bench.dialog->next = bench.exports / "x.pdf";
    // 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer holds; the JSON parser
    // then keeps it as a float, as it does 1e30.
    const std::vector<std::pair<const char*, nlohmann::json>> cases = {
        {"négatif", -1},
        {"fraction", 1.5},
        {"entier écrit en flottant", 1.0},
        {"trop grand", nlohmann::json::parse("18446744073709551616")},
        {"exposant", nlohmann::json::parse("1e30")},
        {"texte", "1"},
        {"null", nullptr},
        {"booléen", true},
    };
    for (const auto& [label, value] : cases) {
        const auto reply = bench.save(value);
        EXPECT_FALSE(reply.ok) << label;
        EXPECT_EQ(reply.value, INVALID_ID) << label;
    }
    // Checked once after the loop, as seen keeps the requests of all eight calls.
    EXPECT_TRUE(bench.dialog->seen.empty());

    // The largest 64-bit value is well formed: it passes the id check and fails only when the PDF
    // is looked up.
    const auto unknown = bench.save(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(unknown.value, MISSING);
    // The same id still works after eight malformed calls and one unknown id, so none of them
    // consumed the PDF.
    const auto saved = bench.save(id);
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_EQ(file_bytes(bench.exports / "x.pdf"), pdf_of(100));
}

// Le fichier grandit au-delà de la limite de taille du processus : l'écriture échoue (EFBIG,
// SIGXFSZ ignoré), root compris. L'ancien fichier reste tel quel et aucun temporaire ne traîne.
TEST(SavePdf, AFailedWriteLeavesTheExistingFileIntact) {
    Bench bench;
    const fs::path target = bench.exports / "planche.pdf";
    const std::string old_pdf = "%PDF-1.4 ancienne planche";
    { std::ofstream(target, std::ios::binary) << old_pdf; }
    // Posted before the limit is lowered, so that only the save runs under it.
    const auto id = bench.post(pdf_of(8u << 20));
    bench.dialog->next = target;

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process; once ignored, the write returns an error that the
    // command can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit drops, to 4 MiB, half of the 8 MiB PDF. The hard limit stays, so the old
    // value can be put back without privileges.
    small.rlim_cur = 4u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and handler are restored before any check on the reply: a failed ASSERT leaves the
    // test at once, and the tests after it share this process.
    const auto reply = bench.save(id);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(reply.ok);
    ASSERT_TRUE(reply.value.is_string());
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("écriture fichier: ")) << reply.value.dump();
    EXPECT_TRUE(file_bytes(target) == old_pdf) << file_bytes(target).size() << " octets à la place de l'ancien fichier";
    EXPECT_EQ(entry_names(bench.exports), (std::vector<std::string>{"planche.pdf"}));
}

// Separators and control characters each become one underscore, malformed UTF-8 becomes U+FFFD,
// and a name that is only "." or ".." becomes "_". An empty name stays empty.
TEST(SafeSuggestedName, KeepsOneFileNameWithoutSeparatorsOrControls) {
    struct Case {
        const char* label;
        std::string given;
        std::string proposed;
    };
    // The C0 case gives its length, 11, because a plain literal would stop at the zero after "a".
    // U+0085 takes two bytes in UTF-8 but yields one underscore: replacement goes by character,
    // not by byte.
    const std::vector<Case> cases = {
        {"nom ordinaire", "nav_kneeboard.pdf", "nav_kneeboard.pdf"},
        {"accents et espaces", "Vol été 2026.pdf", "Vol été 2026.pdf"},
        {"chemin absolu", "/etc/passwd", "_etc_passwd"},
        {"remontée", "../x.pdf", ".._x.pdf"},
        {"barre inverse", "a\\b.pdf", "a_b.pdf"},
        {"commandes C0 et DEL", std::string("a\0b\tc\x1B\x7F.pdf", 11), "a_b_c__.pdf"},
        {"commande C1", "a\u0085b.pdf", "a_b.pdf"},
        {"UTF-8 mal formé", "a\xFF.pdf", "a\uFFFD.pdf"},
        {"point", ".", "_"},
        {"deux points", "..", "_"},
        {"fichier caché", ".planche.pdf", ".planche.pdf"},
        {"vide", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ventrel_lib::app_context::safe_suggested_name(c.given), c.proposed) << c.label;
    }
}

}  // namespace
