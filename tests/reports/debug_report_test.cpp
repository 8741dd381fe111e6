// Rapports de débogage : règles des noms et des tailles, dossier privé (0o700, fichiers 0o600),
// lien ou dossier plantés à la place du rapport, dossier planté par un autre à la place du nôtre.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_context/app_handle.hpp"
#include "reports/debug_report.hpp"
#include "reports/report_constants.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ventrel_lib;
using ventrel_test::file_bytes;

// Permission bits of the entry itself: lstat does not follow links, so a link put in place of a
// report would not be reported with its target's mode. The zeroed structure makes a failed call
// return 0, which matches none of the expected modes.
mode_t mode_of(const fs::path& path) {
    struct stat metadata {};
    EXPECT_EQ(::lstat(path.c_str(), &metadata), 0) << path;
    // The mask keeps the setuid, setgid and sticky bits along with the nine permission bits, so an
    // unexpected special bit fails the comparison too.
    return metadata.st_mode & 07777;
}

TEST(DebugReports, NameAndSizeRulesAnswerInTheirOrder) {
    ventrel_test::TempDir dir;
    // The run level is not created here, so the write has to make the missing parents as well.
    const fs::path folder = dir.path() / "run" / "ventrel-debug";
    // 123 letters and the 5 characters of .json give 128, the longest accepted name. Adding one b
    // makes 129, which is refused.
    const std::string max_name = std::string(123, 'a') + ".json";
    ASSERT_EQ(max_name.size(), 128u);
    struct Case {
        std::string name;
        std::size_t bytes;
        std::string outcome;  // le nom écrit, ou le message
    };
    // Surrounding spaces are trimmed before the length is judged, so three spaces count as an
    // empty name. The extension is matched without regard to case, but the file keeps the case it
    // was given. Empty content is accepted. The size limit is inclusive: 4194304 bytes pass and
    // 4194305 do not.
    const Case cases[] = {
        {"  diag.JSON  ", 10, "diag.JSON"},
        {"trace_1-a.log", 10, "trace_1-a.log"},
        {"notes.TXT", 0, "notes.TXT"},
        {max_name, 10, max_name},
        {"b" + max_name, 10, "Nom de rapport invalide: longueur hors limites"},
        {"   ", 10, "Nom de rapport invalide: longueur hors limites"},
        {"diag", 10, "Extension de rapport non autorisée: "},
        {"diag.md", 10, "Extension de rapport non autorisée: md"},
        {".hidden.log", 10, "Nom de rapport invalide: .hidden.log"},
        {"a..b.log", 10, "Nom de rapport invalide: a..b.log"},
        {"dossier/a.log", 10, "Nom de rapport invalide: dossier/a.log"},
        {"é.log", 10, "Nom de rapport invalide: é.log"},
        {"a b.log", 10, "Nom de rapport invalide: a b.log"},
        {"exact.json", reports::DEBUG_REPORT_MAX_BYTES, "exact.json"},
        {"trop.json", reports::DEBUG_REPORT_MAX_BYTES + 1, "Rapport trop volumineux: 4194305 octets (maximum 4194304)"},
        // Le nom est jugé avant la taille.
        {"trop.md", reports::DEBUG_REPORT_MAX_BYTES + 1, "Extension de rapport non autorisée: md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content(c.bytes, 'r');
        auto written = reports::write_debug_report_file(folder, c.name, content);
        // A colon marks an expected message, because no accepted name in the table contains one. A
        // new case has to keep to that, or it would be checked on the wrong branch.
        if (c.outcome.find(':') != std::string::npos) {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error(), c.outcome);
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.error();
        // Compared with the expected name rather than the given one, which shows that the trimmed
        // form is used on disk.
        EXPECT_EQ(*written, folder / c.outcome);
        EXPECT_EQ(file_bytes(*written), content);
        EXPECT_EQ(mode_of(*written), 0600u);
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    // The size is refused before the destination is created, so no empty or partial file remains.
    EXPECT_FALSE(fs::exists(folder / "trop.json"));
}

TEST(DebugReports, ASecondWriteReplacesTheFirst) {
    ventrel_test::TempDir dir;
    const fs::path folder = dir.path() / "ventrel-debug";
    // The first text is longer on purpose. Writing over it without truncation would leave its
    // tail, "secondr rapport, plus long", and the comparison would fail.
    ASSERT_TRUE(reports::write_debug_report_file(folder, "r.json", "premier rapport, plus long").ok());
    auto second = reports::write_debug_report_file(folder, "r.json", "second");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(file_bytes(*second), "second");
}

TEST(DebugReports, APlantedLinkOrFolderAtTheTargetIsNeverWrittenThrough) {
    ventrel_test::TempDir dir;
    const fs::path folder = dir.path() / "ventrel-debug";
    // This first write creates the report folder, which has to exist before anything can be
    // planted in it.
    ASSERT_TRUE(reports::write_debug_report_file(folder, "premier.log", "x").ok());
    const fs::path victim = dir.path() / "victime.txt";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the link is tried.
    std::ofstream(victim) << "à garder";
    fs::create_symlink(victim, folder / "lien.log");
    // A dangling link is the subtle case: an ordinary open in creation mode would follow it and
    // create absent.txt outside the folder.
    fs::create_symlink(dir.path() / "absent.txt", folder / "pendant.log");
    fs::create_directory(folder / "dossier.log");
    for (const char* name : {"lien.log", "pendant.log", "dossier.log"}) {
        SCOPED_TRACE(name);
        auto written = reports::write_debug_report_file(folder, name, "écrasé ?");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "Destination de rapport inattendue");
    }
    // The refusal alone would not prove that nothing was touched, so the link's target, the
    // missing target and the folder are each checked afterwards.
    EXPECT_EQ(file_bytes(victim), "à garder");
    EXPECT_FALSE(fs::exists(dir.path() / "absent.txt"));
    EXPECT_TRUE(fs::is_directory(folder / "dossier.log"));
}

TEST(DebugReports, APlantedFolderLinkIsRefusedAndAnOpenFolderIsClosed) {
    ventrel_test::TempDir dir;
    // Un lien planté à la place du dossier (vers un dossier d'un autre) : refusé, rien n'y est écrit.
    const fs::path elsewhere = dir.path() / "ailleurs";
    fs::create_directory(elsewhere);
    const fs::path planted = dir.path() / "run" / "ventrel-debug";
    // Only the parent is created, leaving the last name free for the link.
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(elsewhere, planted);
    auto through_link = reports::write_debug_report_file(planted, "r.log", "x");
    ASSERT_FALSE(through_link.ok());
    // The link leads to a real, writable folder, so following it would have succeeded. The refusal
    // therefore rests on what the last component is.
    EXPECT_EQ(through_link.error(), "Dossier des rapports inattendu: " + planted.string());
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Un dossier à nous resté ouvert aux autres (ancienne version, 0o777) est refermé.
    const fs::path open_folder = dir.path() / "cache" / "ventrel-debug";
    fs::create_directories(open_folder);
    // Set explicitly because the process umask would normally take some of these bits away at
    // creation.
    fs::permissions(open_folder, fs::perms::all);
    // An open folder that belongs to us is tightened and used, whereas the link above is refused.
    ASSERT_TRUE(reports::write_debug_report_file(open_folder, "r.log", "x").ok());
    EXPECT_EQ(mode_of(open_folder), 0700u);
}

TEST(DebugReports, TheCommandWritesUnderTheRuntimeFolderElseTheCacheFolder) {
    ventrel_test::TempDir dir;
    const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer returned by getenv may stop being valid when the
    // variable is changed below.
    const std::string runtime_before = saved_runtime ? saved_runtime : "";
    const fs::path runtime = dir.path() / "run";
    fs::create_directory(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    app_context::AppHandle app{app_context::headless_platform(dir.path())};
    // The full path is the command's answer, so it tells which base folder was chosen. The runtime
    // folder wins here although a cache folder is configured too.
    auto reply = ventrel_test::dispatch_and_wait(
        app, "write_debug_report", {{"name", "ventrel-airport-icons-boot.json"}, {"content", "{\"n\":1}"}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, (runtime / "ventrel-debug" / "ventrel-airport-icons-boot.json").string());

    ::unsetenv("XDG_RUNTIME_DIR");
    // The same application handle is reused, which shows that the variable is read for each
    // command and not once at start-up. The cache folder was not created by the test either.
    reply = ventrel_test::dispatch_and_wait(app, "write_debug_report", {{"name", "a.txt"}, {"content", "x"}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, (dir.path() / "cache" / "ventrel-debug" / "a.txt").string());
    // Rien sous le dossier temporaire partagé.
    EXPECT_NE(reply.value.get<std::string>().find(dir.path().string()), std::string::npos);

    // The refusal reaches the page as the writer's own message, unchanged by the command layer.
    reply = ventrel_test::dispatch_and_wait(app, "write_debug_report", {{"name", "a.md"}, {"content", "x"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Extension de rapport non autorisée: md");
    // The environment is shared by the whole test process, so a value found at the start is put
    // back for the tests that follow.
    if (saved_runtime) ::setenv("XDG_RUNTIME_DIR", runtime_before.c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
