// Banc de la première synchronisation d'un carnet complet par le serveur de comptes du projet (HTTP
// sur la boucle locale) : 1 000 navigations, 50 profils avion, 500 points personnels et 20 vols de 10 800
// points poussés par une installation puis tirés par une autre. Temps, nombre d'appels et octets
// envoyés rapportés à la somme des documents JSON. Usage : ventrel-sync-bench [vols] [points]

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "account/session.hpp"
#include "account_server.hpp"
#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "persistence/aircraft_store.hpp"
#include "persistence/flight_track_store.hpp"
#include "persistence/navigation_store.hpp"
#include "persistence/user_waypoint_store.hpp"
#include "support/account_session.hpp"
#include "support/memory_credential_store.hpp"
#include "support/run_task.hpp"
#include "support/store_fixture.hpp"
#include "sync/cycle.hpp"
#include "sync/pending_changes.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Plays one device of the account, with its own database and its own credentials in memory. a and
// b share neither, so what b ends up holding has to come from the server.
struct Installation {
    ventrel_test::StoreFixture store;
    std::shared_ptr<ventrel_test::MemoryCredentialStore> credentials = std::make_shared<ventrel_test::MemoryCredentialStore>();
    account::AccountStore account() const { return {store.db, credentials}; }
};

bool establish(const Installation& installation, const account::AccountResult<account::Tokens>& tokens) {
    // Stops before the capture below, which dereferences the tokens and needs a result that
    // succeeded.
    if (!tokens) return false;
    auto status = ventrel_test::run_task<account::AccountResult<account::AccountStatus>>(
        [store = installation.account(), tokens = *tokens] { return account::establish_session(store, tokens); });
    return status.ok();
}

// Cycles jusqu'à ce que rien n'attende plus ; rend leur nombre, ou -1 sur un échec.
int drain(const Installation& installation, std::uint64_t& pulled) {
    // Gives up after 100 cycles, so writes that never leave the queue end in -1 rather than in an
    // endless loop. A cycle pushes at most 5 flights, as the cycle tests check, so 500 flights
    // take 100 cycles and 501 already return -1.
    for (int cycles = 1; cycles <= 100; ++cycles) {
        auto report = ventrel_test::run_task<account::AccountResult<sync::SyncReport>>(
            [store = installation.account()] { return sync::sync_cycle(store); });
        if (!report) {
            std::cerr << "cycle en échec: " << report.error().code << " " << report.error().message << "\n";
            return -1;
        }
        pulled += report->pulled;
        // pending counts the writes still to push, not the documents still to pull. b writes
        // nothing, so its drain returns 1 after its first successful cycle.
        if (report->pending == 0) return cycles;
    }
    return -1;
}

// A duration over double counts in seconds with its fraction, so 1500 ms comes out as 1.5.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the bench then runs without flights. The
    // default 10,800 points, one per second, make a flight of three hours.
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 20;
    const int points = argc > 2 ? std::atoi(argv[2]) : 10'800;
    // Declared before the server, so it is destroyed after it: the server keeps its database and
    // its codes file in this directory.
    ventrel_test::TempDir dir;
    ventrel_account_server::AccountServer server({.database = dir.path() / "comptes.sqlite",
                                                  .codes_file = dir.path() / "codes.jsonl",
                                                  .quiet = true});
    ::setenv("VENTREL_CONVEX_URL", server.base_url().c_str(), 1);
    Installation a;
    Installation b;
    // The order matters: || evaluates the left side first, so the account is signed up before b
    // signs in to it with the same address.
    if (!establish(a, ventrel_test::sign_up_tokens(server, "banc@example.fr")) ||
        !establish(b, ventrel_test::sign_in_tokens("banc@example.fr"))) {
        std::cerr << "session impossible\n";
        return 1;
    }

    std::size_t document_bytes = 0;
    auto& db = *a.store.db;
    // Adds up the bare JSON text of each document. The body bytes of sync:push are later divided
    // by this sum, so the ratio shows the cost of the request envelope and of anything sent twice.
    auto counted = [&](const json& doc) { document_bytes += to_json_text(doc).value().size(); };
    json navs = json::array();
    for (int i = 0; i < 1000; ++i) {
        json legs = json::array();
        for (int k = 0; k < 8; ++k) legs.push_back({{"name", "P" + std::to_string(k)}, {"lat", 45.0 + k * 0.1}, {"lng", 2.0 + i * 0.001}});
        navs.push_back({{"id", "nav-" + std::to_string(i)}, {"name", "Navigation " + std::to_string(i)}, {"date", "2026-06-01"},
                        {"sortOrder", i}, {"waypoints", std::move(legs)}});
        counted(navs.back());
    }
    if (!persistence::put_navigations(db, navs)) return 1;
    for (int i = 0; i < 50; ++i) {
        const json profile = {{"id", "aircraft-" + std::to_string(i)}, {"name", "F-G" + std::to_string(100 + i)},
                              {"groundSpeedKt", 100 + i}, {"fuelBurnLph", 25}, {"fuelCapacityL", 110}};
        counted(profile);
        if (!persistence::put_aircraft_profile(db, profile, std::nullopt)) return 1;
    }
    const std::string now = *iso_from_ms(now_ms());
    for (int i = 0; i < 500; ++i) {
        const persistence::UserWaypoint waypoint{"wpt-" + std::to_string(i), "Point " + std::to_string(i), 44.0 + i * 0.01,
                                                 3.0, "", now, now};
        counted(json(persistence::write_user_waypoint(waypoint)));
        if (!persistence::put_user_waypoint(db, waypoint)) return 1;
    }
    for (int i = 0; i < tracks; ++i) {
        json list = json::array();
        // Each flight starts one day, 86,400,000 ms, after the one before. The LL suffix keeps the
        // product in 64 bits: at i = 25 it is 2,160,000,000, more than a 32-bit int holds.
        const std::int64_t start = 1'750'000'000'000 + i * 86'400'000LL;
        for (int p = 0; p < points; ++p) {
            list.push_back({{"t", start + p * 1000}, {"lat", 48.0 + p * 1e-5}, {"lng", 2.0 + p * 1e-5}, {"altFt", 2500 + p % 500},
                            {"gsKt", 105}, {"trackDeg", p % 360}});
        }
        const json track = {{"id", "trk-" + std::to_string(i)}, {"name", "Vol " + std::to_string(i)}, {"startedAt", start},
                            {"points", std::move(list)}};
        counted(track);
        if (!persistence::put_flight_track(db, track)) return 1;
    }

    std::uint64_t pulled_a = 0;
    std::uint64_t pulled_b = 0;
    const auto push_start = Clock::now();
    const int push_cycles = drain(a, pulled_a);
    const double push_s = seconds_since(push_start);
    // The server's counters cover both installations, so a's share is read before b starts. b's
    // pulls are then the final count minus pulls_a.
    const std::size_t pushes = server.calls_to("sync:push");
    const std::size_t pulls_a = server.calls_to("sync:pull");
    const std::size_t pushed_bytes = server.body_bytes_to("sync:push");
    const auto pull_start = Clock::now();
    const int pull_cycles = drain(b, pulled_b);
    const double pull_s = seconds_since(pull_start);
    if (push_cycles < 0 || pull_cycles < 0) return 1;
    // The ratio can't divide by zero, as the 1,000 navigations are counted whatever the arguments.
    std::cout << "poussée : " << push_cycles << " cycles, " << push_s << " s, " << pushes << " sync:push, " << pulls_a
              << " sync:pull (échos " << pulled_a << ")\n"
              << "tirage : " << pull_cycles << " cycles, " << pull_s << " s, " << server.calls_to("sync:pull") - pulls_a
              << " sync:pull, " << pulled_b << " éléments\n"
              << "octets poussés " << pushed_bytes << " pour " << document_bytes << " octets de documents (rapport "
              << static_cast<double>(pushed_bytes) / static_cast<double>(document_bytes) << ")\n";
    return 0;
}
