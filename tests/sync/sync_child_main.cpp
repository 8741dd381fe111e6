// Installation qu'un essai tue d'un SIGKILL : des cycles de synchronisation sans fin sur un fil,
// et sur l'autre des écritures de la page (une navigation, un vol de temps en temps), chacune
// annoncée « ok N » une fois répondue. Usage : ventrel-sync-child DOSSIER TROUSSEAU PREMIER

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "persistence/app_db.hpp"
#include "persistence/flight_track_store.hpp"
#include "persistence/navigation_store.hpp"
#include "support/file_credential_store.hpp"
#include "support/run_task.hpp"
#include "sync/cycle.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

int main(int argc, char** argv) {
    using namespace ventrel_lib;
    if (argc != 4) return 2;
    auto db = persistence::AppDb::open_in(argv[1]);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
    }
    const account::AccountStore store{*db, std::make_shared<ventrel_test::FileCredentialStore>(argv[2])};
    std::thread cycles([store] {
        for (;;) {
            auto report = ventrel_test::run_task<account::AccountResult<sync::SyncReport>>(
                [store] { return sync::sync_cycle(store); });
            if (!report) std::fprintf(stderr, "cycle: %s\n", report.error().code.c_str());
        }
    });
    for (long n = std::atol(argv[3]);; ++n) {
        const std::string id = std::to_string(n);
        nlohmann::json nav = {{"id", "nav-" + id}, {"name", "Navigation " + id}, {"date", "2026-06-01"}, {"sortOrder", n}};
        if (!persistence::put_navigation(**db, nav)) return 1;
        if (n % 5 == 0) {
            nlohmann::json points = nlohmann::json::array();
            for (int p = 0; p < 3000; ++p) points.push_back({{"t", p * 1000}, {"lat", 48.0 + p * 1e-5}, {"lng", 2.0}});
            const nlohmann::json track = {{"id", "trk-" + id}, {"name", "Vol " + id}, {"startedAt", n}, {"points", std::move(points)}};
            if (!persistence::put_flight_track(**db, track)) return 1;
        }
        std::printf("ok %ld\n", n);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}
