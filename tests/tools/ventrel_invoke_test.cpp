#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace {

struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Lance l'outil comme un développeur, avec un dossier de données isolé.
ToolRun invoke_tool(const ventrel_test::TempDir& home, const std::string& command, const char* args = nullptr) {
    const char* tool = VENTREL_INVOKE_PATH;
    const auto out = home.path() / "out.txt";
    const auto err = home.path() / "err.txt";
    std::string line = "env XDG_DATA_HOME=" + shell_quote((home.path() / "share").string()) + " " +
                       shell_quote(tool) + " " + shell_quote(command);
    if (args != nullptr) line += " " + shell_quote(args);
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
        {"get_oaci_data_status", nullptr, 1, "", "fonctionnalité non disponible : get_oaci_data_status\n"},
        {"db_put_cache", R"({"namespace":"sup_aip","key":"2026-042","value":42})", 0, "null\n", ""},
        {"db_get_cache", R"({"namespace":"sup_aip","key":"2026-042"})", 0, "42\n", ""},
    };
    for (const auto& c : cases) {
        const ToolRun run = invoke_tool(home, c.command, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.command;
        EXPECT_EQ(run.out, c.out) << c.command;
        EXPECT_EQ(run.err, c.err) << c.command;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "share" / "fr.ventrel.app" / "ventrel.sqlite"));
}

TEST(VentrelInvoke, RefusesUnreadableArgumentText) {
    ventrel_test::TempDir home;
    const ToolRun run = invoke_tool(home, "is_dev_mode", "{pas du json");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.starts_with("arguments JSON illisibles")) << run.err;
}

}  // namespace
