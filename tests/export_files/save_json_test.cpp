// « save_json » par le vrai répartiteur : seul le dialogue est remplacé, l'écriture est la vraie.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>

#include "app_context/app_handle.hpp"
#include "app_context/save_dialog.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ventrel_lib::app_context::AppHandle;
using ventrel_lib::app_context::SaveDialog;
using ventrel_lib::app_context::SaveDialogAnswer;
using ventrel_lib::app_context::SaveDialogRequest;

// Répond le chemin donné (rien = annulation) et garde la demande reçue.
class ScriptedDialog final : public SaveDialog {
public:
    // The answer is fixed at construction, and the same one is given to every request.
    explicit ScriptedDialog(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
    void choose(SaveDialogRequest request, SaveDialogAnswer answer) override {
        // The request is stored before answering, because the answer may let the command finish
        // and the test then reads this field.
        seen = std::move(request);
        answer(answer_);
    }
    // Stays empty until the command opens the dialog, so a test can tell that the dialog was
    // really asked; it holds the latest request only.
    std::optional<SaveDialogRequest> seen;

private:
    std::optional<fs::path> answer_;
};

// Dialogue qui disparaît sans jamais répondre.
class VanishingDialog final : public SaveDialog {
public:
    // The answer callback is taken by value and destroyed uncalled on return, so the command has
    // to notice that no reply will come.
    void choose(SaveDialogRequest, SaveDialogAnswer) override {}
};

using ventrel_test::entry_names;
using ventrel_test::file_bytes;

// Gives each test its own application and temporary directory, so no dialog or file carries over
// from one test to another.
struct Bench {
    ventrel_test::TempDir dir;
    // The data path lies inside the directory that the tests list, so their exact listings also
    // require that no data folder gets created there.
    AppHandle app{ventrel_lib::app_context::headless_platform(dir.path() / "data")};

    std::shared_ptr<ScriptedDialog> answering(std::optional<fs::path> path) {
        auto dialog = std::make_shared<ScriptedDialog>(std::move(path));
        // Registered under the SaveDialog interface, the type the command works with; the test
        // keeps a shared pointer to the same object in order to inspect the request afterwards.
        app.state().manage<SaveDialog>(dialog);
        return dialog;
    }
    ventrel_lib::commands::CommandReply save(const std::string& content) {
        return ventrel_test::dispatch_and_wait(app, "save_json", {{"defaultName", "Tour.json"}, {"content", content}});
    }
};

TEST(SaveJson, WritesAndOverwritesTheChosenFileWithoutLeavingATemporary) {
    Bench bench;
    const fs::path target = bench.dir.path() / "vol.json";
    const auto dialog = bench.answering(target);

    // Neither text is JSON, so the command must write the content exactly as received. The second
    // round goes over the file left by the first.
    const std::string texts[] = {"VENTREL_ENC_V1:premier", "second, plus long que le premier — é"};
    for (const auto& text : texts) {
        const auto reply = bench.save(text);
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, true);
        EXPECT_EQ(file_bytes(target), text);
        EXPECT_EQ(entry_names(bench.dir.path()), (std::vector<std::string>{"vol.json"}));
    }
    ASSERT_TRUE(dialog->seen);
    EXPECT_EQ(dialog->seen->suggested_name, "Tour.json");
    EXPECT_EQ(dialog->seen->filter_name, "JSON");
    EXPECT_EQ(dialog->seen->extension, "json");
}

// Le nouveau contenu arrive par renommage : l'ancien fichier (vu ici par un second lien) n'est
// jamais réécrit sur place, donc jamais vu à moitié écrit.
TEST(SaveJson, ReplacesTheFileByRenameNeverInPlace) {
    Bench bench;
    const fs::path target = bench.dir.path() / "vol.json";
    { std::ofstream(target) << "ancien contenu"; }
    // Both names lead to the same file data at first: writing in place would change the text seen
    // through each, while a rename moves only the target name to new data.
    fs::create_hard_link(target, bench.dir.path() / "lien");
    bench.answering(target);

    const auto reply = bench.save("nouveau");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(file_bytes(target), "nouveau");
    EXPECT_EQ(file_bytes(bench.dir.path() / "lien"), "ancien contenu");
}

TEST(SaveJson, CancelAnswersFalseAndWritesNothing) {
    Bench bench;
    bench.answering(std::nullopt);
    const auto reply = bench.save("contenu");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // A cancelled dialog is a successful reply carrying false, distinct from an error, so the
    // caller can tell a change of mind from a failed write.
    EXPECT_EQ(reply.value, false);
    EXPECT_TRUE(entry_names(bench.dir.path()).empty());
}

// Le nom proposé au dialogue vient de la page : ni dossier ni caractère de commande.
TEST(SaveJson, ProposedNameHasNoSeparatorOrControl) {
    Bench bench;
    const auto dialog = bench.answering(std::nullopt);
    const auto reply = ventrel_test::dispatch_and_wait(bench.app, "save_json",
                                                       {{"defaultName", "../nav/Tour\n1.json"}, {"content", "{}"}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    ASSERT_TRUE(dialog->seen);
    // Each slash and the line feed becomes one underscore, while the dots stay: ../nav/Tour, line
    // feed, 1.json gives .._nav_Tour_1.json, a single file name.
    EXPECT_EQ(dialog->seen->suggested_name, ".._nav_Tour_1.json");
}

// Chaque cas : l'écriture échoue, la réponse est un message qui nomme l'étape, rien de ce qui
// était là ne change et aucun fichier temporaire ne reste.
TEST(SaveJson, WriteFailureIsAFrenchErrorAndLeavesTheFolderAsItWas) {
    struct Case {
        const char* label;
        bool needs_permissions;  // sans effet pour root
        // Receives an empty folder, sets up the obstacle in it and returns the path that the
        // dialog will answer.
        std::function<fs::path(const fs::path&)> prepare;
    };
    const Case cases[] = {
        {"dossier absent", false, [](const fs::path& root) { return root / "absent" / "vol.json"; }},
        // Le temporaire s'écrit, puis le renommage par-dessus un dossier échoue.
        {"cible qui est un dossier", false,
         [](const fs::path& root) {
             fs::create_directory(root / "vol.json");
             return root / "vol.json";
         }},
        {"dossier sans droit d'écriture", true,
         [](const fs::path& root) {
             { std::ofstream(root / "vol.json") << "ancien"; }
             ::chmod(root.c_str(), 0500);
             return root / "vol.json";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needs_permissions && ::geteuid() == 0) continue;
        Bench bench;
        const fs::path folder = bench.dir.path() / "cible";
        fs::create_directory(folder);
        const fs::path target = c.prepare(folder);
        // Recorded after the obstacle is in place, so the later comparison sees only what the save
        // itself did.
        const auto before = entry_names(folder);
        // Stays empty when the target is absent or a folder; the content check at the end is then
        // skipped as well.
        const std::string old_text = fs::is_regular_file(target) ? file_bytes(target) : "";
        bench.answering(target);

        // The folder's rights are restored right after this call, before an ASSERT can leave the
        // test early with a folder whose entries cannot be deleted.
        const auto reply = bench.save("nouveau");
        ::chmod(folder.c_str(), 0700);
        ASSERT_FALSE(reply.ok);
        ASSERT_TRUE(reply.value.is_string());
        // The fixed prefix names the failed step; the system's reason after it differs from case
        // to case and is left unchecked.
        EXPECT_TRUE(reply.value.get<std::string>().starts_with("écriture fichier: ")) << reply.value.dump();
        EXPECT_EQ(entry_names(folder), before);
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(file_bytes(target), old_text);
        }
    }
}

TEST(SaveJson, NoDialogOrADialogThatNeverAnswersIsAnError) {
    Bench bench;
    auto reply = bench.save("x");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "dialogue d'enregistrement indisponible");

    // The same application now gets a dialog after a save has already failed, so the command must
    // look the dialog up on each call and not remember its absence.
    bench.app.state().manage<SaveDialog>(std::make_shared<VanishingDialog>());
    reply = bench.save("x");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "dialogue d'enregistrement interrompu");
}

TEST(SaveJson, MissingArgumentIsTheDispatcherError) {
    Bench bench;
    bench.answering(bench.dir.path() / "vol.json");
    // A working dialog with a writable path is registered, so only the missing content can make
    // this fail; the empty folder shows that nothing was written first.
    const auto reply = ventrel_test::dispatch_and_wait(bench.app, "save_json", {{"defaultName", "a.json"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(entry_names(bench.dir.path()).empty());
}

}  // namespace
