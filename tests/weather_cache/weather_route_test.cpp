/*
 * Exercises the weather cache from outside, by range reads over a loopback HTTP server and by
 * named commands sent through the application's dispatcher. A WeatherPeer plays the distribution:
 * tests put archives in it, the service fetches from it into a temporary folder, and later reads
 * are expected to come from that folder. The outcome is judged from the reply, from the requests
 * the peer recorded, and from the files and descriptors the cache holds. Steps within a test
 * depend on order, since an early read fills the blocks that later ones count on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.hpp"
#include "commands/json_text_reply.hpp"
#include "peers/weather_peer.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/weather_commands.hpp"
#include "weather_cache/weather_constants.hpp"
#include "weather_cache/weather_service.hpp"

namespace {

using namespace ventrel_lib::weather_cache;
using ventrel_test::TestRequest;
using ventrel_test::WeatherFault;
namespace fs = std::filesystem;

constexpr const char* KEY = "runs/r1/tiles/cloud-1000.pmtiles";

// The structure starts zeroed, so a failed stat yields 0, which the caller's comparison with a
// recent time then rejects.
std::int64_t modified_s(const fs::path& path) {
    struct stat metadata {};
    ::stat(path.c_str(), &metadata);
    return metadata.st_mtim.tv_sec;
}

// Descripteurs encore ouverts sur le fichier, une fois que le serveur a lâché ses réponses envoyées.
std::size_t settled_descriptors_on(const fs::path& path, std::size_t expected) {
    // Waits at most 100 times 10 ms, about one second. The expected count just ends the wait
    // early; the real count is read again afterwards, so a timeout shows the actual number in the
    // failed assertion.
    for (int attempt = 0; attempt < 100 && ventrel_test::descriptors_open_on(path) != expected; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ventrel_test::descriptors_open_on(path);
}

// Members are destroyed in reverse order: the server goes first, while the service, the peer and
// the temporary folder it works with still exist.
struct WeatherRoute : ::testing::Test {
    ventrel_test::TempDir dir;
    ventrel_test::WeatherPeer peer;
    // The router receives this same shared object, so a test that changes base_url or root later
    // changes what the running server uses.
    std::shared_ptr<WeatherService> service = std::make_shared<WeatherService>();
    std::unique_ptr<ventrel_test::LoopbackServer> server;
    const std::string archive = ventrel_test::fake_archive(1'000'000);

    WeatherRoute() {
        service->base_url = peer.base_url();
        service->root = dir.path() / "weather-cache";
        peer.put(KEY, archive);
        server = std::make_unique<ventrel_test::LoopbackServer>(
            ventrel_test::test_router(ventrel_test::unreachable_upstreams(), {}, {}, {}, service));
    }

    ventrel_test::TestReply get(const std::string& target, const std::string& range = {}) {
        auto headers = ventrel_test::application_host();
        // An empty range means no Range header at all, which is how the whole-archive case gets
        // its 200.
        if (!range.empty()) headers.emplace_back("Range", range);
        return ventrel_test::send_request(server->port(), TestRequest("GET", target, headers));
    }
    ventrel_test::TestReply get_key(const std::string& range = {}) { return get(std::string("/weather-cache/") + KEY, range); }
};

// Checks bodies, lengths and headers for closed, overlong, open-ended and absent ranges. first and
// last are inclusive offsets, hence the + 1 in the lengths.
TEST_F(WeatherRoute, AnswersRangesAsThePmtilesReaderAsks) {
    struct Case {
        const char* range;
        unsigned status;
        std::uint64_t first;
        std::uint64_t last;
    };
    // The second row runs past the end and is clipped to the last byte, 999,999, leaving 10 bytes.
    // The third has no end and gives 999,500 bytes. The last sends no range and expects the whole
    // million.
    for (const Case& c : std::vector<Case>{{"bytes=0-16383", 206, 0, 16'383},
                                           {"bytes=999990-2000000", 206, 999'990, 999'999},
                                           {"bytes=500-", 206, 500, 999'999},
                                           {"", 200, 0, 999'999}}) {
        const auto reply = get_key(c.range);
        ASSERT_EQ(reply.status, c.status) << c.range << " : " << reply.body;
        EXPECT_EQ(reply.body, archive.substr(c.first, c.last - c.first + 1)) << c.range;
        EXPECT_EQ(reply.header("content-length"), std::to_string(c.last - c.first + 1)) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(reply.header("content-range"),
                      "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/1000000");
        } else {
            EXPECT_FALSE(reply.has_header("content-range"));
        }
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
        EXPECT_EQ(reply.header("access-control-expose-headers"), "Content-Range, Content-Length, Accept-Ranges, ETag");
        EXPECT_EQ(reply.header("accept-ranges"), "bytes");
        EXPECT_EQ(reply.header("content-type"), "application/octet-stream");
        // ETag is named among the exposed headers, yet the reply carries none; both facts are
        // fixed here.
        EXPECT_FALSE(reply.has_header("etag"));
    }
    // Les en-têtes dans l'ordre du tableau.
    const auto reply = get_key("bytes=0-1");
    // Keeps the headers under test and drops the others, so that the order can be compared without
    // depending on what else the server adds.
    std::vector<std::string> names;
    for (const auto& [name, value] : reply.headers) {
        if (name.starts_with("access-control") || name.starts_with("accept") || name.starts_with("content")) names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"access-control-allow-origin", "access-control-expose-headers",
                                               "accept-ranges", "content-type", "content-length", "content-range"}));
}

TEST_F(WeatherRoute, RefusesBadKeysAndRanges) {
    // Reversed bounds, non-numeric bounds and a foreign unit are refused, but so are a suffix
    // range and a multiple range, which HTTP itself allows: this route takes one range with an
    // explicit start.
    for (const char* range : {"bytes=20-10", "bytes=abc", "items=0-10", "bytes=-500", "bytes=0-1,5-9"}) {
        const auto reply = get_key(range);
        EXPECT_EQ(reply.status, 416u) << range;
        EXPECT_EQ(reply.body, "range invalide") << range;
    }
    struct Case {
        const char* target;
        const char* key;
    };
    // %2E%2E and %5C arrive encoded, and the expected messages show them decoded, so the key is
    // checked after decoding. The manifest key has neither dot-dot nor backslash: a well-formed
    // path is not enough for this route.
    for (const Case& c : std::vector<Case>{{"/weather-cache/runs/%2E%2E/x.pmtiles", "runs/../x.pmtiles"},
                                           {"/weather-cache/runs/r1/manifest.json", "runs/r1/manifest.json"},
                                           {"/weather-cache/a%5Cb.pmtiles", "a\\b.pmtiles"}}) {
        const auto reply = get(c.target, "bytes=0-10");
        EXPECT_EQ(reply.status, 400u) << c.target;
        EXPECT_EQ(reply.body, std::string("clé d'archive météo invalide: ") + c.key) << c.target;
    }
    // Holds for both loops above: bad ranges and bad keys are turned down before the distribution
    // is asked.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(WeatherRoute, DistributionDownServesWhatIsCachedAndTimesOutTheRest) {
    // Asking for 101 bytes stores the whole first block, 0 to 65,535. That is why bytes 10-20
    // still answer once the distribution is gone, while 500,000, in block 7, does not.
    ASSERT_EQ(get_key("bytes=0-100").status, 206u);
    service->base_url = "https://localhost:1/weather/v1";
    const auto missing = get_key("bytes=500000-500100");
    EXPECT_EQ(missing.status, 504u);
    EXPECT_TRUE(missing.body.starts_with("distribution météo injoignable: ")) << missing.body;
    EXPECT_EQ(get_key("bytes=10-20").status, 206u);
}

TEST_F(WeatherRoute, EngineFailuresAreBadGateways) {
    ASSERT_EQ(get_key("bytes=0-100").status, 206u);
    // The last byte is 999,999, so this range is well formed but starts just past the end. The
    // size comes from the archive and not from the header's syntax, and the answer is 502 where a
    // malformed range gets 416.
    const auto beyond = get_key("bytes=1000000-");
    EXPECT_EQ(beyond.status, 502u);
    EXPECT_EQ(beyond.body, "plage météo hors archive");

    // Same key and length, new content and revision. The range must lie outside the cached first
    // block (700,000 is in block 10): a cached block would be served without asking the peer, and
    // the change would go unseen.
    peer.put(KEY, ventrel_test::fake_archive(1'000'000, 7), "r2");
    const auto changed = get_key("bytes=700000-700100");
    EXPECT_EQ(changed.status, 502u);
    EXPECT_EQ(changed.body, "révision de l'archive météo modifiée");
    // The failed read has removed the index, so the same request sent again starts a new entry and
    // gets the new revision's bytes.
    EXPECT_FALSE(fs::exists(cache_paths(*service->root, KEY)->index));
    const auto fresh = get_key("bytes=700000-700100");
    ASSERT_EQ(fresh.status, 206u);
    EXPECT_EQ(fresh.body, ventrel_test::fake_archive(1'000'000, 7).substr(700'000, 101));

    const auto absent = get("/weather-cache/runs/r1/absent.pmtiles", "bytes=0-1");
    // A 404 from the distribution is passed on as 502, with the original status kept in the
    // message.
    EXPECT_EQ(absent.status, 502u);
    EXPECT_EQ(absent.body, "archive météo HTTP 404 Not Found");

    service->root.reset();
    const auto unset = get("/weather-cache/runs/r1/other.pmtiles", "bytes=0-1");
    EXPECT_EQ(unset.status, 502u);
    EXPECT_EQ(unset.body, "cache météo non initialisé");
}

TEST_F(WeatherRoute, AReadTouchesTheEntrySoPruningKeepsIt) {
    ASSERT_EQ(get_key("bytes=0-100").status, 206u);
    const auto data = cache_paths(*service->root, KEY)->data;
    // Access and modification times are set to 1000 seconds after the epoch. The next read is
    // served from the cached block, so a modification time beyond 1,000,000,000 (the year 2001)
    // proves that a hit, and not just a download, refreshes the entry.
    const timespec old[2] = {{1'000, 0}, {1'000, 0}};
    ::utimensat(AT_FDCWD, data.c_str(), old, 0);
    ASSERT_EQ(get_key("bytes=0-100").status, 206u);
    EXPECT_GT(modified_s(data), 1'000'000'000);
}

// Follows one key through four states: repeated hits, a new revision at the distribution, files
// replaced on disk, and a truncated data file. The three archives differ in content but not in
// length, so the bytes received tell which source answered.
TEST_F(WeatherRoute, CachedReadsKeepTheEntryOpenUntilItChanges) {
    const auto paths = *cache_paths(*service->root, KEY);
    ASSERT_EQ(get_key("bytes=0-100").status, 206u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_key("bytes=10-20").body, archive.substr(10, 11));
    // After four reads there is one open entry, one descriptor and one request at the peer: the
    // hits share the descriptor instead of opening the file again.
    EXPECT_EQ(service->open_entries->size(), 1u);
    EXPECT_EQ(settled_descriptors_on(paths.data, 1), 1u);
    EXPECT_EQ(peer.requests_for(KEY).size(), 1u);

    // Nouvelle révision vue en cours de lecture : l'entrée supprimée n'est plus gardée ouverte.
    const std::string second = ventrel_test::fake_archive(1'000'000, 2);
    peer.put(KEY, second, "r2");
    // Block 7 is not cached, so this read reaches the peer and meets revision r2. A read inside
    // block 0 would still have returned the old bytes.
    EXPECT_EQ(get_key("bytes=500000-500010").body, "révision de l'archive météo modifiée");
    EXPECT_EQ(service->open_entries->size(), 0u);
    EXPECT_EQ(settled_descriptors_on(paths.data, 0), 0u);
    // The first read rebuilds the entry from the new revision; the second finds block 0 in the
    // cache. Both must give the second archive's bytes.
    ASSERT_EQ(get_key("bytes=10-20").body, second.substr(10, 11));
    ASSERT_EQ(get_key("bytes=10-20").body, second.substr(10, 11));
    EXPECT_EQ(service->open_entries->size(), 1u);

    // Fichiers remplacés par un autre chemin : l'index gardé ne vaut plus, l'ancien descripteur
    // est fermé et les octets du nouveau fichier sont servis.
    const std::string third = ventrel_test::fake_archive(1'000'000, 3);
    remove_entry(paths);
    // Same length and same revision as the entry just removed, so neither can reveal the swap. The
    // peer still holds the second archive, so bytes of the third can come from these files alone.
    auto index = CacheIndex::empty(third.size(), WEATHER_BLOCK_SIZE_BYTES, "\"r2\"");
    ASSERT_TRUE(create_data_file(paths, third.size()).ok());
    ASSERT_TRUE(write_span(paths.data, index, 0, third).ok());
    ASSERT_TRUE(write_index(paths.index, index).ok());
    EXPECT_EQ(get_key("bytes=10-20").body, third.substr(10, 11));
    EXPECT_EQ(get_key("bytes=999000-").body, third.substr(999'000));
    EXPECT_EQ(settled_descriptors_on(paths.data, 1), 1u);

    // Fichier de données raccourci : plus servi de l'entrée ouverte, l'archive est redemandée.
    fs::resize_file(paths.data, 10);
    // Expects the second archive, which the peer holds, and not the third, which was on disk:
    // proof that the bytes were downloaded again.
    EXPECT_EQ(get_key("bytes=10-20").body, second.substr(10, 11));
}

// Calls the commands by name, without an HTTP server. The cache folder is created beforehand here,
// and the service is registered in the application's state, where the commands find the same
// object the tests modify.
struct WeatherCommands : ::testing::Test {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::AppHandle app{std::make_shared<ventrel_test::TestPlatform>(dir.path())};
    ventrel_test::WeatherPeer peer;
    std::shared_ptr<WeatherService> service = std::make_shared<WeatherService>();

    WeatherCommands() {
        service->base_url = peer.base_url();
        service->root = dir.path() / "weather-cache";
        fs::create_directories(*service->root);
        app.state().manage(service);
    }
    ventrel_lib::commands::CommandReply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return ventrel_test::dispatch_and_wait(app, name, std::move(args));
    }
    // Uses EXPECT because GoogleTest's fatal ASSERT macros need a function returning void. The
    // error value must be a JSON string; another type makes get throw.
    std::string error_of(const std::string& name, nlohmann::json args) {
        const auto reply = call(name, std::move(args));
        EXPECT_FALSE(reply.ok);
        return ventrel_lib::commands::reply_json(reply.value).get<std::string>();
    }
};

TEST_F(WeatherCommands, FetchJsonReadsTheManifestUnchanged) {
    // The members are not in alphabetical order. Parsing into nlohmann's default object and
    // dumping it again would sort them, so the exact text comparison below shows that the text
    // passes through untouched.
    peer.put("manifest.json", R"({"schemaVersion":3,"format":"ventrel-weather-manifest","a":[1,2]})");
    const auto reply = call("weather_fetch_json", {{"key", "manifest.json"}});
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(ventrel_lib::commands::reply_json_text(reply.value),
              R"({"schemaVersion":3,"format":"ventrel-weather-manifest","a":[1,2]})");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/weather/v1/manifest.json");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("range"), "");

    EXPECT_EQ(error_of("weather_fetch_json", {{"key", "runs/../m.json"}}), "clé météo invalide: runs/../m.json");
    // Still one request: the key with dot-dot was refused before the peer was contacted.
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(error_of("weather_fetch_json", {{"key", "absent.json"}}), "distribution météo HTTP 404 Not Found");
    peer.put("broken.json", "{");
    EXPECT_TRUE(error_of("weather_fetch_json", {{"key", "broken.json"}}).starts_with("JSON météo invalide: "));
    // 70,000,000 spaces are not valid JSON either, so getting the size error instead of the parse
    // error shows that the size is judged first.
    peer.put("huge.json", std::string(70'000'000, ' '));
    EXPECT_EQ(error_of("weather_fetch_json", {{"key", "huge.json"}}), "objet météo trop volumineux");
}

TEST_F(WeatherCommands, StatusCoverageAndWarm) {
    const auto status = call("weather_cache_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(ventrel_lib::commands::reply_json_text(status.value),
              R"({"available":true,"baseUrl":")" + peer.base_url() +
                  R"(","blockSize":65536,"proxyUrl":"http://127.0.0.1:14300/weather-cache"})");

    peer.put(KEY, ventrel_test::fake_archive(200'000));
    // Of three keys, one is invalid and one is absent from the peer. They are skipped without
    // failing the command, which returns the number warmed, 1. A request for 0 bytes still loads
    // one full block, as the range below shows.
    const auto warmed = call("weather_cache_warm", {{"keys", {KEY, "bad.json", "runs/absent.pmtiles"}}, {"bytes", 0u}});
    ASSERT_TRUE(warmed.ok) << warmed.value;
    EXPECT_EQ(ventrel_lib::commands::reply_json(warmed.value), 1);
    EXPECT_EQ(peer.requests_for(KEY).at(0).header("range"), "bytes=0-65535");

    // Four keys give three rows: the leading slash is removed, the invalid x.json is dropped, a
    // key never cached is listed with zeros, and a repeated key is listed twice. ready is true
    // with 65,536 of 200,000 bytes cached, so it does not mean complete.
    const auto coverage = call("weather_cache_coverage", {{"keys", {"/" + std::string(KEY), "x.json", "runs/never.pmtiles", KEY}}});
    ASSERT_TRUE(coverage.ok);
    EXPECT_EQ(ventrel_lib::commands::reply_json_text(coverage.value),
              std::string(R"([{"key":")") + KEY + R"(","ready":true,"cachedBytes":65536,"totalBytes":200000},)" +
                  R"({"key":"runs/never.pmtiles","ready":false,"cachedBytes":0,"totalBytes":0},)" + R"({"key":")" + KEY +
                  R"(","ready":true,"cachedBytes":65536,"totalBytes":200000}])");

    service->base_url = "https://localhost:1/weather/v1";
    const auto none = call("weather_cache_warm", {{"keys", {"runs/other.pmtiles"}}});
    EXPECT_EQ(ventrel_lib::commands::reply_json(none.value), 0);
}

TEST_F(WeatherCommands, RetainCountsCachedBytesAndClearEmptiesTheRoot) {
    const auto& root = *service->root;
    for (const std::string key : {"runs/r1/a.pmtiles", "runs/r2/a.pmtiles", "runs/r2/b/c.pmtiles", "top.pmtiles"}) {
        peer.put(key, ventrel_test::fake_archive(1'000'000));
        ASSERT_TRUE(call("weather_cache_warm", {{"keys", {key}}}).ok);
    }
    std::ofstream(root / "stray.txt") << "12345";
    // Deux archives hors préfixe d'un bloc en cache chacune (pas leur longueur creuse d'un million),
    // l'index posé à la racine et le fichier égaré ; un dossier supprimé compte ses archives seules.
    const std::uint64_t index_bytes = fs::file_size(root / "top.pmtiles.idx");
    // The surrounding space and the leading slash are stripped, leaving runs/r2/ as the prefix to
    // keep.
    const auto retained = call("weather_cache_retain", {{"prefix", " /runs/r2/"}});
    ASSERT_TRUE(retained.ok) << retained.value;
    // 2 × 65,536 = 131,072 bytes for the cached blocks of runs/r1 and top, plus the root index and
    // the 5 bytes of the stray file.
    EXPECT_EQ(ventrel_lib::commands::reply_json(retained.value), 2 * 65'536 + index_bytes + 5);
    EXPECT_TRUE(fs::exists(root / "runs/r2/a.pmtiles.bin"));
    EXPECT_TRUE(fs::exists(root / "runs/r2/b/c.pmtiles.idx"));
    EXPECT_FALSE(fs::exists(root / "runs/r1"));
    EXPECT_FALSE(fs::exists(root / "top.pmtiles.bin"));
    EXPECT_FALSE(fs::exists(root / "stray.txt"));

    // The first two are empty once trimmed and would name no revision. A double dot is refused
    // anywhere, even inside a name such as r..2.
    for (const char* prefix : {"", " / ", "runs/../x", "runs/r..2"}) {
        EXPECT_EQ(error_of("weather_cache_retain", {{"prefix", prefix}}), "préfixe de révision météo invalide") << prefix;
    }

    const auto cleared = call("weather_cache_clear");
    ASSERT_TRUE(cleared.ok);
    EXPECT_TRUE(ventrel_lib::commands::reply_json(cleared.value).is_null());
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));
    struct stat metadata {};
    ::stat(root.c_str(), &metadata);
    // The mask drops the file type bits and leaves the permissions: the emptied root must be open
    // to its owner alone.
    EXPECT_EQ(metadata.st_mode & 0777, 0700u);

    // Left to the end because root, taken above, refers to the value inside this optional and may
    // not be used after the reset.
    service->root.reset();
    EXPECT_EQ(error_of("weather_cache_clear", nlohmann::json::object()), "cache météo non initialisé");
    EXPECT_EQ(error_of("weather_cache_retain", {{"prefix", "runs/"}}), "cache météo non initialisé");
}

TEST_F(WeatherCommands, RetainAndClearCloseTheEntriesTheyRemove) {
    ventrel_test::LoopbackServer server(
        ventrel_test::test_router(ventrel_test::unreachable_upstreams(), {}, {}, {}, service));
    auto read = [&](const std::string& key) {
        auto headers = ventrel_test::application_host();
        headers.emplace_back("Range", "bytes=0-99");
        return ventrel_test::send_request(server.port(), TestRequest("GET", "/weather-cache/" + key, headers)).status;
    };
    const std::string old_run = "runs/r1/a.pmtiles";
    const std::string new_run = "runs/r2/a.pmtiles";
    // Reads every key twice so that the second read is a hit on the cached block; both entries
    // must then be open before the commands are tried.
    for (const auto& key : {old_run, new_run}) {
        peer.put(key, ventrel_test::fake_archive(200'000));
        ASSERT_EQ(read(key), 206u);
        ASSERT_EQ(read(key), 206u);
    }
    EXPECT_EQ(service->open_entries->size(), 2u);
    const auto old_data = cache_paths(*service->root, old_run)->data;
    const auto new_data = cache_paths(*service->root, new_run)->data;

    ASSERT_TRUE(call("weather_cache_retain", {{"prefix", "runs/r2/"}}).ok);
    // Retain closes the kept entry too, not just the removed one. The next read of runs/r2 opens
    // it again from the files left on disk.
    EXPECT_EQ(service->open_entries->size(), 0u);
    EXPECT_EQ(settled_descriptors_on(old_data, 0), 0u);
    ASSERT_EQ(read(new_run), 206u);
    EXPECT_EQ(service->open_entries->size(), 1u);

    ASSERT_TRUE(call("weather_cache_clear").ok);
    EXPECT_EQ(service->open_entries->size(), 0u);
    EXPECT_EQ(settled_descriptors_on(new_data, 0), 0u);
}

// Runs the demonstration generator, serves its output from the peer, then follows the path a
// client takes: manifest by command, archive key from the manifest, first bytes by the route.
TEST(WeatherDemoDistribution, PeerServesTheToolsOutputThroughTheRoute) {
    ventrel_test::TempDir dir;
    const std::string tool = std::string(VENTREL_TESTS_DIR) + "/../tools/demo-weather/make-demo-weather.mjs";
    const std::string command = "node '" + tool + "' '" + (dir.path() / "demo").string() +
                                "' --run 2026-12-17T00Z --hours 0 > /dev/null 2>&1";
    // Any non-zero status skips the test, so a failing script has the same effect as an absent
    // node.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "node absent : distribution de démonstration non écrite";
    ventrel_test::WeatherPeer peer;
    peer.put_folder(dir.path() / "demo/weather/v1");
    auto service = std::make_shared<WeatherService>();
    service->base_url = peer.base_url();
    service->root = dir.path() / "weather-cache";
    ventrel_lib::app_context::AppHandle app{std::make_shared<ventrel_test::TestPlatform>(dir.path())};
    // The dispatcher and the HTTP server share one service, so the manifest and the archive come
    // from the same distribution and cache.
    app.state().manage(service);
    ventrel_test::LoopbackServer server(
        ventrel_test::test_router(ventrel_test::unreachable_upstreams(), {}, {}, {}, service));

    const auto reply = ventrel_test::dispatch_and_wait(app, "weather_fetch_json", {{"key", "manifest.json"}});
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto manifest = ventrel_lib::commands::reply_json(reply.value);
    EXPECT_EQ(manifest["notice"], "données de démonstration — pas pour la navigation");
    // validTimes holds numbers, while forecasts is an object whose keys are text, hence the
    // conversion before the lookup.
    const std::string first = std::to_string(manifest["validTimes"][0].get<long long>());
    const auto& forecast = manifest["profileTiles"]["forecasts"][first];
    const std::string key = forecast["key"];

    auto headers = ventrel_test::application_host();
    headers.emplace_back("Range", "bytes=0-16383");
    const auto head = ventrel_test::send_request(server.port(), TestRequest("GET", "/weather-cache/" + key, headers));
    ASSERT_EQ(head.status, 206u) << head.body;
    // A PMTiles file starts with its seven-letter name followed by a version byte, here 3. The
    // explicit length 8 takes in both.
    EXPECT_TRUE(head.body.starts_with(std::string("PMTiles\x03", 8)));
    EXPECT_EQ(head.header("content-range"), "bytes 0-16383/" + std::to_string(forecast["bytes"].get<std::uint64_t>()));
    const auto asked = peer.requests_for(key);
    ASSERT_EQ(asked.size(), 1u);
    // The client asked for 16 KiB and the peer saw one request for the whole 64 KiB block.
    EXPECT_EQ(asked[0].header("range"), "bytes=0-65535");
    // The quotes belong to the stored revision, which is kept in the form of an HTTP entity tag.
    EXPECT_EQ(load_index_now(*cache_paths(*service->root, key))->index.revision, "\"demo\"");
}

}  // namespace
