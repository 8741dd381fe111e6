// Une installation tuée d'un SIGKILL en pleine poussée ou en plein tirage, à des moments tirés au
// hasard : après la relance et un cycle de plus, les deux installations sont égales et aucune
// écriture répondue n'est perdue.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "account/session.hpp"
#include "account_server.hpp"
#include "persistence/navigation_store.hpp"
#include "persistence/flight_track_store.hpp"
#include "sync/cycle.hpp"
#include "sync/pending_changes.hpp"
#include "support/account_session.hpp"
#include "support/file_credential_store.hpp"
#include "support/memory_credential_store.hpp"
#include "support/run_task.hpp"
#include "support/store_fixture.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using nlohmann::json;

// Lance l'installation enfant et la tue après `kill_after` écritures répondues ; rend la dernière.
long run_and_kill(const std::filesystem::path& dir, const std::filesystem::path& secrets, long first, long kill_after) {
    int out[2];
    // -1 marks every failure of this function; the caller rejects it because next is never below
    // 0.
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The child's standard output becomes the pipe. Both original descriptors are then closed,
        // which leaves stdout as its only hold on the write end.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const char* path = VENTREL_SYNC_CHILD_PATH;
        const std::string start = std::to_string(first);
        execl(path, path, dir.c_str(), secrets.c_str(), start.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, and a normal exit makes the parent return -1.
        _exit(127);
    }
    // Without this close the parent would itself hold the write end open, and fgets would never
    // see the end of the stream once the child is dead.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    long last = first - 1;
    char line[64];
    bool killed = false;
    while (std::fgets(line, sizeof line, lines) != nullptr) {
        long n = 0;
        if (std::sscanf(line, "ok %ld", &n) == 1) last = n;
        // With first = 10 and kill_after = 5, the kill comes when ok 14 is read. The loop goes on
        // to the end of the pipe, because lines written before the child died also count as
        // answered writes.
        if (!killed && last - first + 1 >= kill_after) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    std::fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that stopped by itself, for example after a failed write, gives -1 even if it had
    // announced some.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? last : -1;
}

account::AccountResult<sync::SyncReport> cycle(const account::AccountStore& store) {
    return ventrel_test::run_task<account::AccountResult<sync::SyncReport>>([store] { return sync::sync_cycle(store); });
}

TEST(SyncCrash, AKilledInstallationLosesNoAnsweredWriteAndConverges) {
    ventrel_test::TempDir server_dir;
    ventrel_account_server::AccountServer server({.database = server_dir.path() / "comptes.sqlite",
                                                  .codes_file = server_dir.path() / "codes.jsonl",
                                                  .quiet = true});
    ::setenv("VENTREL_CONVEX_URL", server.base_url().c_str(), 1);
    ventrel_test::TempDir a_dir;
    // The credentials go to a file because the child is another process and has to find the
    // session that the block below establishes.
    const auto secrets = a_dir.path() / "trousseau.json";
    {
        auto db = persistence::AppDb::open_in(a_dir.path());
        ASSERT_TRUE(db.ok());
        auto tokens = ventrel_test::sign_up_tokens(server, "crash@example.fr");
        ASSERT_TRUE(tokens.ok()) << tokens.error().message;
        const account::AccountStore store{*db, std::make_shared<ventrel_test::FileCredentialStore>(secrets)};
        ASSERT_TRUE((ventrel_test::run_task<account::AccountResult<account::AccountStatus>>(
                         [store, t = *tokens] { return account::establish_session(store, t); }))
                        .ok());
    }

    std::mt19937 random(std::random_device{}());
    // Between 5 and 80 writes with a pause of 3 ms after each, so the pauses alone spread the
    // kills over roughly 12 to 240 ms.
    std::uniform_int_distribution<long> moment(5, 80);
    long next = 0;
    for (int run = 0; run < 4; ++run) {
        const long last = run_and_kill(a_dir.path(), secrets, next, moment(random));
        ASSERT_GE(last, next) << "l'installation devait être tuée après ses écritures";
        // The next run starts at the first number not announced. If that write had reached the
        // database before the kill, the same ids are written again.
        next = last + 1;
    }
    const std::size_t pushes = server.calls_to("sync:push");
    const std::size_t pulls = server.calls_to("sync:pull");
    // Shows that the children did exchange with the server; otherwise the kills would have
    // interrupted local writes alone.
    EXPECT_GT(pushes, 0u);
    EXPECT_GT(pulls, 0u);

    auto reopened = persistence::AppDb::open_in(a_dir.path());
    ASSERT_TRUE(reopened.ok());
    const account::AccountStore a{*reopened, std::make_shared<ventrel_test::FileCredentialStore>(secrets)};
    ventrel_test::StoreFixture b_store;
    const account::AccountStore b{b_store.db, std::make_shared<ventrel_test::MemoryCredentialStore>()};
    auto b_tokens = ventrel_test::sign_in_tokens("crash@example.fr");
    ASSERT_TRUE(b_tokens.ok());
    ASSERT_TRUE((ventrel_test::run_task<account::AccountResult<account::AccountStatus>>(
                     [b, t = *b_tokens] { return account::establish_session(b, t); }))
                    .ok());
    // Four runs of about 80 writes leave some 64 flights at most, one write in five; at 5 per
    // cycle that is 13 cycles, so 30 leave room.
    for (int i = 0; i < 30 && sync::pending_count(**reopened) > 0; ++i) ASSERT_TRUE(cycle(a).ok());
    ASSERT_TRUE(cycle(b).ok());
    ASSERT_TRUE(cycle(b).ok());
    ASSERT_TRUE(cycle(a).ok());

    const json a_navs = persistence::get_navigations(**reopened).value();
    const json b_navs = persistence::get_navigations(*b_store.db).value();
    EXPECT_EQ(a_navs.size(), static_cast<std::size_t>(next)) << "chaque écriture répondue est gardée";
    EXPECT_EQ(a_navs, b_navs);
    EXPECT_EQ(persistence::get_flight_tracks(**reopened).value(), persistence::get_flight_tracks(*b_store.db).value());
    EXPECT_EQ(sync::pending_count(**reopened), 0u);
    ::unsetenv("VENTREL_CONVEX_URL");
}

}  // namespace
