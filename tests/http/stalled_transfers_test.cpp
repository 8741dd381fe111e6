#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_context/app_handle.hpp"
#include "commands/json_text_reply.hpp"
#include "http/http_client.hpp"
#include "app/setup.hpp"
#include "oaci_data/data_file_route.hpp"
#include "oaci_data/data_root.hpp"
#include "peers/upstream_peer.hpp"
#include "runtime/runtime.hpp"
#include "support/dispatch.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/store_fixture.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_test;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using nlohmann::json;

constexpr std::size_t STALLED_TRANSFERS = 20;
// Marge sur une machine d'intégration chargée à deux cœurs ; l'attente d'un fil libre du groupe
// bloquant, elle, se compte en secondes.
constexpr milliseconds EXTRA_DELAY_LIMIT{50};

// Les fins des transferts lancés par le test, comptées sous verrou.
struct Outcomes {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Result<http::HttpResponse, http::HttpError>> received;

    bool wait_for(std::size_t count, milliseconds limit) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return received.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return received.size();
    }
};

// Coroutine libre, pas un lambda : GCC 12 donne à la trame d'un lambda coroutine à captures une
// taille trop courte pour la copie de la requête passée en argument.
runtime::Task<void> send_and_note(const http::HttpClient& sender, http::HttpRequest request,
                                  std::shared_ptr<Outcomes> outcomes) {
    auto outcome = co_await sender.send(std::move(request));
    std::lock_guard guard(outcomes->mutex);
    outcomes->received.push_back(std::move(outcome));
    outcomes->arrived.notify_all();
}


class StalledTransfersTest : public ::testing::Test {
protected:
    StalledTransfersTest() {
        app_.state().manage(store_.db);
        EXPECT_TRUE(call("db_put_cache", {{"namespace", "weather"}, {"key", "manifest-v2"}, {"value", 42}}).ok);
        EXPECT_TRUE(oaci_data::init_root(*folders_.data).ok());
        archive_.assign(65'536, '\0');
        for (std::size_t i = 0; i < archive_.size(); ++i) archive_[i] = static_cast<char>(i % 251);
        std::ofstream(*folders_.data / "attente.pmtiles", std::ios::binary) << archive_;
    }

    commands::CommandReply call(const std::string& name, json args) {
        return dispatch_and_wait(app_, name, std::move(args));
    }

    // Durées d'une lecture du cache par le répartiteur et d'une plage de l'archive par la route.
    std::pair<microseconds, microseconds> one_round() {
        const auto started = Clock::now();
        const auto read = call("db_get_cache", {{"namespace", "weather"}, {"key", "manifest-v2"}});
        const auto read_done = Clock::now();
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(commands::reply_json(read.value), 42);

        TestHeaders headers = application_host();
        headers.emplace_back("Range", "bytes=1000-1999");
        const TestReply reply = send_request(archive_server_.port(), {"GET", "/oaci-data/attente.pmtiles", headers});
        const auto range_done = Clock::now();
        EXPECT_EQ(reply.status, 206u);
        EXPECT_EQ(reply.body, archive_.substr(1000, 1000));
        return {std::chrono::duration_cast<microseconds>(read_done - started),
                std::chrono::duration_cast<microseconds>(range_done - read_done)};
    }

    // Médianes de quelques passages : un à-coup de la machine ne fait pas la mesure.
    std::pair<microseconds, microseconds> median_of_rounds() {
        constexpr std::size_t ROUNDS = 7;
        std::vector<microseconds> reads;
        std::vector<microseconds> ranges;
        for (std::size_t round = 0; round < ROUNDS; ++round) {
            const auto [read, range] = one_round();
            reads.push_back(read);
            ranges.push_back(range);
        }
        std::sort(reads.begin(), reads.end());
        std::sort(ranges.begin(), ranges.end());
        return {reads[ROUNDS / 2], ranges[ROUNDS / 2]};
    }

    StoreFixture store_;
    app_context::AppHandle app_{std::make_shared<TestPlatform>(store_.dir.path())};
    std::string archive_;
    // Le routeur de l'application, avec la vraie route des archives sur ces dossiers.
    app_context::DataFolders folders_ = data_folders_under(store_.dir.path());
    LoopbackServer archive_server_{test_router(unreachable_upstreams(), folders_)};
};

// Vingt transferts qui n'obtiennent jamais de réponse ne retardent ni une commande du magasin
// ni une plage d'archive (dont la lecture du fichier passe par le groupe bloquant) ; la
// destruction du client les termine tous et ferme leurs connexions.
TEST_F(StalledTransfersTest, NeitherStoreReadsNorArchiveRangesWaitBehindThem) {
    // Mise en route : connexion au magasin, premiers accès au fichier et au serveur.
    for (int round = 0; round < 3; ++round) one_round();
    const auto unloaded = median_of_rounds();

    UpstreamPeer stalled(always(PeerReply(200, "trop tard").after(std::chrono::minutes(2))));
    auto built = http::HttpClient::build(http::general_client_settings());
    ASSERT_TRUE(built.ok()) << built.error();
    std::unique_ptr<http::HttpClient> client = std::move(built).value();
    auto outcomes = std::make_shared<Outcomes>();
    for (std::size_t i = 0; i < STALLED_TRANSFERS; ++i) {
        http::HttpRequest request;
        request.url = stalled.base_url() + "/archive-" + std::to_string(i);
        runtime::spawn([outcomes, &sender = *client, request] { return send_and_note(sender, request, outcomes); });
    }
    EXPECT_TRUE(stalled.wait_for_requests(STALLED_TRANSFERS, milliseconds(10'000)))
        << stalled.requests().size() << " transferts arrivés";

    const auto loaded = median_of_rounds();
    std::cout << "[mesure] médianes sans puis avec les transferts bloqués : db_get_cache " << unloaded.first.count()
              << " µs puis " << loaded.first.count() << " µs ; plage /oaci-data " << unloaded.second.count()
              << " µs puis " << loaded.second.count() << " µs\n";
    EXPECT_LT(loaded.first, unloaded.first + EXTRA_DELAY_LIMIT) << "db_get_cache";
    EXPECT_LT(loaded.second, unloaded.second + EXTRA_DELAY_LIMIT) << "plage /oaci-data";
    EXPECT_EQ(outcomes->count(), 0u) << "un transfert bloqué a fini avant la fin des mesures";

    client.reset();
    ASSERT_TRUE(outcomes->wait_for(STALLED_TRANSFERS, milliseconds(5000))) << outcomes->count();
    for (const auto& outcome : outcomes->received) {
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().kind, http::TransportFailure::Abandoned);
        EXPECT_TRUE(outcome.error().description.ends_with(") : client HTTP arrêté")) << outcome.error().description;
    }
    EXPECT_TRUE(stalled.wait_for_abandoned(STALLED_TRANSFERS, milliseconds(5000))) << stalled.abandoned();
}

}  // namespace
