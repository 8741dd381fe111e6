/*
 * Kills a separate writer process at a random moment and checks that each write it had announced
 * is in the reopened database. The writer prints a number only after its command has been
 * answered, and the pipe carries those numbers to the test. The last number read therefore sets
 * the minimum the file must contain.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib::persistence;

struct KilledRun {
    // Numbers start at 0, so the count of answered writes is this value plus one, and -1 means
    // none.
    long last_answered = -1;
    int signal = 0;
};

// Lance l'écrivain, le tue d'un SIGKILL après `kill_after` écritures répondues, et lit jusqu'au
// bout ce qu'il avait annoncé avant de mourir.
KilledRun run_and_kill(const std::filesystem::path& dir, long kill_after) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const char* writer = VENTREL_CACHE_WRITER_PATH;
        execl(writer, writer, dir.c_str(), static_cast<char*>(nullptr));
        // Reached only if the writer could not be started; _exit avoids running the test program's
        // exit handlers in the child.
        _exit(127);
    }
    // While the parent kept its copy of the write end open, the reading loop would never see the
    // end of the stream.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    KilledRun run;
    char line[64];
    bool killed = false;
    while (std::fgets(line, sizeof line, lines) != nullptr) {
        long n = 0;
        if (std::sscanf(line, "ok %ld", &n) == 1) run.last_answered = n;
        // After the kill the loop goes on reading, since lines already in the pipe were announced
        // and count as answered.
        if (!killed && run.last_answered + 1 >= kill_after) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    std::fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

TEST(CrashDurability, NoAnsweredWriteIsLostWhenTheProcessIsKilled) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(20, 400);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ventrel_test::TempDir dir;
        const long kill_after = moment(random);
        const KilledRun run = run_and_kill(dir.path(), kill_after);
        // A writer that failed to start or stopped by itself gives signal 0, and would prove
        // nothing about a kill.
        ASSERT_EQ(run.signal, SIGKILL) << "l'écrivain devait être tué";
        ASSERT_GE(run.last_answered + 1, kill_after);

        auto reopened = AppDb::open_in(dir.path());
        ASSERT_TRUE(reopened.ok()) << reopened.error();
        ventrel_test::StoreFixture view;
        view.db = reopened.value();
        EXPECT_EQ(view.text("PRAGMA integrity_check"), "ok");
        // With 41 as the last number, rows 0 to 41 must exist, that is 42. A write stored but not
        // yet announced may also be there, so higher numbers are left out of the count.
        EXPECT_EQ(view.integer("SELECT COUNT(*) FROM cache_entries WHERE namespace = 'ecmwf_route_weather_profile' AND "
                               "CAST(json_extract(value_json, '$.n') AS INTEGER) <= " +
                               std::to_string(run.last_answered)),
                  run.last_answered + 1)
            << "tué après " << run.last_answered + 1 << " écritures répondues";
    }
}

}  // namespace
