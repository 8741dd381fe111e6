/*
 * Runs the ventrel-invoke program as a separate process and checks its exit code, standard output
 * and standard error. invoke_tool and invoke_words build a quoted shell line, point XDG_DATA_HOME
 * into a temporary directory and collect both streams through files there. A directory kept across
 * calls also keeps the database, so several tables of cases depend on their order: an early case
 * stores what a later one reads. The expected codes are 0 for a reply, 1 for a command that is
 * rejected and 2 for arguments refused before anything runs.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // reopens them: l'air becomes 'l'\''air'. Other characters, spaces included, reach the tool
    // unchanged.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Lance l'outil comme un développeur, avec un dossier de données isolé ; `input`, s'il est donné,
// arrive sur l'entrée standard.
ToolRun invoke_tool(const ventrel_test::TempDir& home, const std::string& command, const char* args = nullptr,
                    const char* input = nullptr) {
    const char* tool = VENTREL_INVOKE_PATH;
    const auto out = home.path() / "out.txt";
    const auto err = home.path() / "err.txt";
    // Borné : un outil qui ne finit pas fait échouer l'essai (code 124) au lieu de le bloquer.
    std::string line = "timeout 30 env XDG_DATA_HOME=" + shell_quote((home.path() / "share").string()) + " " +
                       shell_quote(tool) + " " + shell_quote(command);
    // A null pointer leaves the argument out, while "" would pass an empty one.
    if (args != nullptr) line += " " + shell_quote(args);
    // Here too "" differs from null: it redirects an empty file, whereas null leaves the test's
    // own standard input in place.
    if (input != nullptr) {
        const auto in = home.path() / "in.txt";
        std::ofstream(in) << input;
        line += " <" + shell_quote(in.string());
    }
    line += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    // The call waits for the tool to end, so both output files are complete when read. Their names
    // are fixed: two simultaneous runs need two homes.
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// Lance l'outil avec ces mots de commande, tels quels.
ToolRun invoke_words(const ventrel_test::TempDir& home, const std::vector<std::string>& words) {
    const auto out = home.path() / "out.txt";
    const auto err = home.path() / "err.txt";
    std::string line = "timeout 30 env XDG_DATA_HOME=" + shell_quote((home.path() / "share").string()) + " " +
                       shell_quote(VENTREL_INVOKE_PATH);
    for (const auto& word : words) line += " " + shell_quote(word);
    line += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

TEST(VentrelInvoke, PrintsRepliesAndRejectionsOfTheRealDispatcher) {
    ventrel_test::TempDir home;
    const struct {
        const char* command;
        const char* args;
        int exit_code;
        const char* out;
        const char* err;
    } cases[] = {
        {"db_get_cache", R"({"namespace":"x"})", 1, "",
         "invalid args `key` for command `db_get_cache`: command db_get_cache missing required key key\n"},
        {"is_dev_mode", nullptr, 0, "false\n", ""},
        {"stash_tuning_defaults", R"({"payload":[1]})", 0, "null\n", ""},
        {"is_dev_mode ", nullptr, 1, "", "Command is_dev_mode  not found\n"},
        {"account_refresh", nullptr, 1, "", "fonctionnalité non disponible : account_refresh\n"},
        {"github_issue_report_status", nullptr, 0,
         "{\"asset_branch\":null,\"mode\":\"convex\",\"repo\":null,\"token_source\":null}\n", ""},
        {"db_put_cache", R"({"namespace":"sup_aip","key":"2026-042","value":42})", 0, "null\n", ""},
        {"db_get_cache", R"({"namespace":"sup_aip","key":"2026-042"})", 0, "42\n", ""},
    };
    // The last case reads the 42 stored by the one before it in the same home. The name with a
    // trailing space must stay unknown: it is not trimmed, hence the two spaces in its message.
    for (const auto& c : cases) {
        const ToolRun run = invoke_tool(home, c.command, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.command;
        EXPECT_EQ(run.out, c.out) << c.command;
        EXPECT_EQ(run.err, c.err) << c.command;
    }
    // Finding the database under share shows that the tool followed XDG_DATA_HOME.
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "share" / "fr.ventrel.app" / "ventrel.sqlite"));
}

// L'état des cartes d'un dossier neuf, dans l'ordre de ses membres.
TEST(VentrelInvoke, PrintsTheChartStatusOfTheDataDirectory) {
    ventrel_test::TempDir home;
    const ToolRun run = invoke_tool(home, "get_oaci_data_status", nullptr);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string data_dir = (home.path() / "share" / "fr.ventrel.app" / "data").string();
    // Compared as text rather than parsed JSON, because the order of the members is part of what
    // is checked.
    const std::string start = R"({"ready":false,"dataDir":")" + data_dir + R"(","worldUrl":null,"terrainVersion":")";
    EXPECT_TRUE(run.out.starts_with(start)) << run.out;
    EXPECT_TRUE(run.out.ends_with("\",\"countries\":[]}\n")) << run.out;
    // With start and end already matched, the total length leaves exactly 64 characters for
    // terrainVersion; their content is not checked.
    EXPECT_EQ(run.out.size(), start.size() + 64 + std::string("\",\"countries\":[]}\n").size()) << run.out;
}

// Une commande brève finit pendant le préchauffage des cartes et la lecture du compte : la sortie
// ne doit défaire ni OpenSSL sous l'empreinte du relief (plantage à la fin, code 139) ni le texte
// SQL de la lecture du compte (« unrecognized token » sur l'erreur standard).
TEST(VentrelInvoke, ExitsCleanlyWhileTheChartWarmUpRuns) {
    // Six workers make 120 runs in all, since a fault that depends on timing may not show in a
    // single one.
    constexpr int RUNS_PER_WORKER = 20;
    // Each worker writes only to its own slot and the vectors keep their size, so no lock is
    // needed.
    std::vector<int> crashes(6, 0);
    std::vector<std::string> errors(crashes.size());
    {
        // The jthreads join when this vector is destroyed: the enclosing block must end before the
        // counts are read.
        std::vector<std::jthread> workers;
        for (std::size_t w = 0; w < crashes.size(); ++w) {
            workers.emplace_back([&, w] {
                // One home per worker, because out.txt, err.txt and the database have fixed names
                // inside it.
                ventrel_test::TempDir home;
                for (int i = 0; i < RUNS_PER_WORKER; ++i) {
                    const ToolRun run = invoke_tool(home, "is_dev_mode");
                    if (run.exit_code == 0 && run.err.empty()) continue;
                    ++crashes[w];
                    // Keeps only the worker's last error, enough to explain a failure.
                    errors[w] = run.err;
                }
            });
        }
    }
    for (std::size_t w = 0; w < crashes.size(); ++w) EXPECT_EQ(crashes[w], 0) << errors[w];
}

TEST(VentrelInvoke, ReadsArgumentsInlineFromAFileOrStandardInput) {
    ventrel_test::TempDir home;
    const std::string stored = (home.path() / "stored.json").string();
    std::ofstream(stored) << R"({"namespace":"sup_aip","key":"fichier","value":{"texte":"lu dans le fichier"}})";
    const std::string from_file = "@" + stored;
    const std::string missing = "@" + (home.path() / "absent.json").string();
    // Skips the leading @, since the message names the path alone. The system's reason follows the
    // colon, so only the start is compared.
    const std::string missing_error = "ventrel-invoke: lecture de " + missing.substr(1) + " impossible: ";
    const std::string bad_file = (home.path() / "bad.json").string();
    std::ofstream(bad_file) << "{pas du json";
    const std::string from_bad_file = "@" + bad_file;
    // The table holds bare pointers from c_str(), so the strings above must stay alive and
    // unchanged while it is used.
    const struct {
        const char* label;
        const char* command;
        const char* args;
        const char* input;
        int exit_code;
        const char* out;
        const char* err_start;  // début attendu de l'erreur standard
    } cases[] = {
        {"en ligne", "db_put_cache", R"({"namespace":"sup_aip","key":"ligne","value":1})", nullptr, 0, "null\n", ""},
        {"en ligne relu", "db_get_cache", R"({"namespace":"sup_aip","key":"ligne"})", nullptr, 0, "1\n", ""},
        {"fichier", "db_put_cache", from_file.c_str(), nullptr, 0, "null\n", ""},
        {"entrée standard", "db_get_cache", "-", R"({"namespace":"sup_aip","key":"fichier"})", 0,
         "{\"texte\":\"lu dans le fichier\"}\n", ""},
        {"fichier absent", "db_put_cache", missing.c_str(), nullptr, 2, "",
         missing_error.c_str()},
        {"fichier illisible", "is_dev_mode", from_bad_file.c_str(), nullptr, 2, "", "arguments JSON illisibles"},
        {"en ligne illisible", "is_dev_mode", "{pas du json", nullptr, 2, "", "arguments JSON illisibles"},
        {"entrée standard vide", "is_dev_mode", "-", "", 2, "", "arguments JSON illisibles"},
        {"commande inconnue", "pas_une_commande", "-", "{}", 1, "", "Command pas_une_commande not found\n"},
    };
    // The standard input case reads back what the file case stored, and so must stay after it.
    // Unreadable arguments give 2 even for a valid command, whereas an unknown command with
    // readable ones reaches the dispatcher and gives 1.
    for (const auto& c : cases) {
        const ToolRun run = invoke_tool(home, c.command, c.args, c.input);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
        EXPECT_TRUE(run.err.starts_with(c.err_start)) << c.label << ": " << run.err;
        // Any text starts with an empty string, so an expected silence needs its own exact
        // comparison.
        if (c.err_start[0] == '\0') {
            EXPECT_EQ(run.err, "") << c.label;
        }
    }
}

TEST(VentrelInvoke, PrintsUsageOnHelpAndRunsNothingOnRefusedArguments) {
    ventrel_test::TempDir home;
    for (const char* flag : {"--help", "-h"}) {
        const ToolRun run = invoke_tool(home, flag);
        EXPECT_EQ(run.exit_code, 0) << flag;
        EXPECT_TRUE(run.out.starts_with("usage : ventrel-invoke NOM_COMMANDE [ARGUMENTS]\n")) << flag;
        EXPECT_NE(run.out.find("@FICHIER"), std::string::npos) << flag;
        EXPECT_EQ(run.err, "") << flag;
    }
    const ToolRun absent = invoke_tool(home, "db_put_cache", ("@" + (home.path() / "absent.json").string()).c_str());
    EXPECT_EQ(absent.exit_code, 2);
    // Ni l'aide ni des arguments refusés n'ouvrent les données.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "share"));
}

// Réponse en octets bruts : écrite telle quelle, octet pour octet, sans fin de ligne ajoutée.
TEST(VentrelInvoke, WritesByteRepliesUnchanged) {
    ventrel_test::TempDir home;
    const auto geojson = home.path() / "share" / "fr.ventrel.app" / "geojson";
    std::filesystem::create_directories(geojson);
    // Written before the Swiss file, yet expected after it: the merged features follow the file
    // names, not the order of creation. The accent also checks that UTF-8 comes through unescaped.
    std::ofstream(geojson / "fr_apt.geojson")
        << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Aérodrome"}}]})";
    std::ofstream(geojson / "ch_apt.geojson") << R"({"type":"FeatureCollection","features":[{"type":"Feature"}]})";
    const struct {
        const char* key;
        int exit_code;
        const char* out;
        const char* err;
    } cases[] = {
        {"apt", 0,
         R"({"features":[{"properties":{"_ventrelCountry":"CH","_ventrelSourceFile":"ch_apt.geojson"},)"
         R"("type":"Feature"},)"
         R"({"properties":{"_ventrelCountry":"FR","_ventrelSourceFile":"fr_apt.geojson","name":"Aérodrome"},)"
         R"("type":"Feature"}],"type":"FeatureCollection"})",
         ""},
        {"asp", 0, R"({"type":"FeatureCollection","features":[]})", ""},
        {"itv", 0, "", ""},
    };
    // The Swiss feature has no properties and must still receive the two added ones. A key without
    // files gives an empty collection for asp but no bytes at all for itv, both with code 0.
    for (const auto& c : cases) {
        const std::string args = std::string(R"({"key":")") + c.key + "\"}";
        const ToolRun run = invoke_tool(home, "read_geojson_data", args.c_str());
        EXPECT_EQ(run.exit_code, c.exit_code) << c.key;
        // No line end in the expected text, unlike the JSON replies of the other tests, which
        // finish with one.
        EXPECT_EQ(run.out, c.out) << c.key;
        EXPECT_EQ(run.err, c.err) << c.key;
    }
    // Les enregistrements refaits depuis le dossier sont écrits.
    EXPECT_TRUE(std::filesystem::is_regular_file(geojson / "metadata.json"));
}

// Plusieurs commandes dans un même processus, séparées par des pauses ; tout est lu avant d'agir.
TEST(VentrelInvoke, RunsASequenceOfCommandsInOneProcess) {
    ventrel_test::TempDir home;
    const std::string put = R"({"namespace":"sup_aip","key":"suite","value":[7]})";
    const std::string get = R"({"namespace":"sup_aip","key":"suite"})";
    const std::string put_untouched = R"({"namespace":"sup_aip","key":"jamais","value":[8]})";
    const struct {
        const char* label;
        std::vector<std::string> words;
        int exit_code;
        const char* out;
    } cases[] = {
        {"écriture puis lecture", {"db_put_cache", put, "--pause", "0.05", "db_get_cache", get}, 0, "null\n[7]\n"},
        {"sans arguments entre deux pauses", {"is_dev_mode", "--pause", "0", "is_dev_mode", "--pause", "0", "is_dev_mode"}, 0,
         "false\nfalse\nfalse\n"},
        {"arrêt au premier rejet", {"pas_une_commande", "--pause", "0", "is_dev_mode"}, 1, ""},
        {"mot en trop", {"is_dev_mode", "{}", "is_dev_mode"}, 2, ""},
        {"pause sans durée lisible", {"is_dev_mode", "--pause", "cinq", "is_dev_mode"}, 2, ""},
        {"pause négative", {"is_dev_mode", "--pause", "-1", "is_dev_mode"}, 2, ""},
        {"pause sans commande", {"is_dev_mode", "--pause", "1"}, 2, ""},
        {"arguments illisibles plus loin", {"db_put_cache", put_untouched, "--pause", "0", "is_dev_mode", "{pas du json"}, 2, ""},
    };
    // Expected output shows how far a sequence went. A rejection stops it with code 1 before the
    // next command prints, and a malformed sequence gives 2 with nothing printed, even when its
    // first command is valid.
    for (const auto& c : cases) {
        const ToolRun run = invoke_words(home, c.words);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.label << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.label;
    }
    // Les arguments illisibles de la dernière commande n'ont rien laissé écrire la première.
    const ToolRun after = invoke_words(home, {"db_get_cache", R"({"namespace":"sup_aip","key":"jamais"})"});
    EXPECT_EQ(after.out, "null\n");
}

}  // namespace
