/*
 * Runs the ranged archive cache against a test peer and checks both the returned index and the
 * byte ranges requested. The engine tests go through ensure(), which runs ensure_weather_range on
 * the shared runtime and blocks for its result; blocks not yet cached are fetched from the peer,
 * written to a data file and marked in an index beside it. Peer faults, delays and hooks must be
 * set before the read they are meant to affect. Other tests call the span and header helpers
 * directly, or build sparse entries to see what pruning deletes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "peers/weather_peer.hpp"
#include "runtime/runtime.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/block_cache.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/open_entries.hpp"
#include "weather_cache/span_fetch.hpp"
#include "weather_cache/weather_constants.hpp"

namespace {

using namespace ventrel_lib::weather_cache;
using ventrel_test::WeatherFault;
namespace fs = std::filesystem;
namespace asio = boost::asio;

using Outcome = ventrel_lib::Result<CacheIndex, WeatherFailure>;

constexpr std::uint64_t B = 65'536;

// Gives each test its own temporary root and peer, so no cached entry carries over. Coroutines
// started here keep a pointer to the fixture, so a test has to wait for its futures before it
// ends.
struct WeatherEngine : ::testing::Test {
    ventrel_test::TempDir dir;
    ventrel_test::WeatherPeer peer;
    WeatherService service;
    const std::string key = "runs/r1/tiles/cloud-1000.pmtiles";

    WeatherEngine() {
        service.base_url = peer.base_url();
        service.root = dir.path() / "weather-cache";
    }

    std::future<Outcome> start(std::uint64_t first, std::optional<std::uint64_t> last, std::string which = {}) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        // The lambda itself goes to co_spawn, not the task it returns, because co_spawn keeps the
        // function object and its captures alive until the coroutine ends. Calling it here would
        // leave the suspended body using a destroyed lambda.
        asio::co_spawn(
            ventrel_lib::runtime::Runtime::shared().executor(),
            [this, promise, first, last, which = which.empty() ? key : which]() -> ventrel_lib::runtime::Task<void> {
                promise->set_value(co_await ensure_weather_range(service, which, first, last));
            },
            asio::detached);
        return future;
    }
    Outcome ensure(std::uint64_t first, std::optional<std::uint64_t> last, std::string which = {}) {
        return start(first, last, std::move(which)).get();
    }

    std::vector<std::string> ranges_asked(const std::string& which = {}) const {
        std::vector<std::string> ranges;
        for (const auto& request : peer.requests_for(which.empty() ? key : which)) ranges.push_back(request.header("range"));
        return ranges;
    }
    CachePaths paths(const std::string& which = {}) const { return *cache_paths(*service.root, which.empty() ? key : which); }
};

TEST(WeatherSpans, MissingBlocksBecomeCappedSpans) {
    // 1,000,000 bytes make 16 blocks, the last starting at 983,040 and holding 16,960 bytes. With
    // block 2 present, blocks 0 and 1 form one span, and the 13 blocks from 3 to 15 split at the
    // four-block cap into 4, 4, 4 and the short last one.
    CacheIndex index = CacheIndex::empty(1'000'000, B, "");
    index.mark_written(2 * B, B);  // bloc 2 présent
    EXPECT_EQ(missing_spans(index, 0, 999'999, 4 * B),
              (std::vector<Span>{{0, 2 * B}, {3 * B, 4 * B}, {7 * B, 4 * B}, {11 * B, 4 * B}, {15 * B, 1'000'000 - 15 * B}}));
    EXPECT_EQ(missing_spans(index, 2 * B + 5, 2 * B + 6, 4 * B), std::vector<Span>{});
    EXPECT_EQ(missing_spans(index, 999'999, 999'999, 4 * B), (std::vector<Span>{{15 * B, 1'000'000 - 15 * B}}));
}

TEST(WeatherHeaders, EntityTagsAndContentRanges) {
    // The strong ASCII tag survives with its quotes. An absent, weak or non-ASCII tag becomes the
    // empty string, which the engine does not take for a changed revision.
    EXPECT_EQ(normalized_etag(std::nullopt), "");
    EXPECT_EQ(normalized_etag("\"abc\""), "\"abc\"");
    EXPECT_EQ(normalized_etag("W/\"abc\""), "");
    EXPECT_EQ(normalized_etag("\"\xc3\xa9\""), "");
    struct Case {
        const char* value;
        std::optional<std::uint64_t> first;
    };
    // Blanks and a plus sign are tolerated, but the unit must be lowercase and the total a number.
    // The last total has 20 digits and exceeds the largest 64-bit value, so it must be refused and
    // not wrap.
    for (const Case& c : std::vector<Case>{{"bytes 0-9/10", 0},
                                           {" bytes +5 - 9 / 10 ", 5},
                                           {"bytes 0-9/*", std::nullopt},
                                           {"bytes -9/10", std::nullopt},
                                           {"bytes 0-9", std::nullopt},
                                           {"Bytes 0-9/10", std::nullopt},
                                           {"bytes 0-9/99999999999999999999", std::nullopt}}) {
        const auto parsed = parse_content_range(c.value);
        EXPECT_EQ(parsed ? std::optional<std::uint64_t>(parsed->first) : std::nullopt, c.first) << c.value;
    }
}

TEST_F(WeatherEngine, FirstReadProbesOneAlignedBlock) {
    peer.put(key, ventrel_test::fake_archive(1'000'000));
    const auto index = ensure(0, 16'383);
    ASSERT_TRUE(index.ok()) << index.error().message;
    EXPECT_EQ(ranges_asked(), std::vector<std::string>{"bytes=0-65535"});
    EXPECT_EQ(index->total, 1'000'000u);
    EXPECT_EQ(index->revision, "\"r1\"");
    EXPECT_TRUE(index->block_present(0));
    EXPECT_FALSE(index->block_present(1));
    const auto saved = load_index_now(paths());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->index.bitmap.size(), 2u);
    EXPECT_EQ(fs::file_size(paths().data), 1'000'000u);

    // Déjà présent : aucune requête de plus.
    ASSERT_TRUE(ensure(100, 60'000).ok());
    EXPECT_EQ(ranges_asked().size(), 1u);
}

TEST_F(WeatherEngine, ProbeIsCappedThenTheRestComesInOneSpan) {
    const std::string archive = ventrel_test::fake_archive(6'000'000);
    peer.put(key, archive);
    // Byte 100,000 lies in block 1, so the probe starts at 65,536 and stops 4 MiB later, at
    // 4,259,839. Byte 5,000,000 lies in block 76, whose last byte, 5,046,271, ends the second
    // request.
    const auto index = ensure(100'000, 5'000'000);
    ASSERT_TRUE(index.ok()) << index.error().message;
    EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"bytes=65536-4259839", "bytes=4259840-5046271"}));
    EXPECT_EQ(*read_span(paths().data, 100'000, 5'000'000), archive.substr(100'000, 4'900'001));
    EXPECT_FALSE(fs::exists(index_part_path(paths().index)));
}

TEST_F(WeatherEngine, ColdRangeCostsOneRequestPerFourMebibytes) {
    const std::string archive = ventrel_test::fake_archive(20 * 1024 * 1024 + 123);
    peer.put(key, archive);
    // Caches block 0, so the next read starts at 65,536. Of the 20,971,643 bytes, four spans of
    // 4,194,304 reach 16,842,752 and the remaining 4,128,891 fit in a fifth.
    ASSERT_TRUE(ensure(0, 0).ok());
    const auto index = ensure(0, std::nullopt);  // le reste de l'archive : 20 Mio moins un bloc
    ASSERT_TRUE(index.ok()) << index.error().message;
    const auto asked = ranges_asked();
    ASSERT_EQ(asked.size(), 1u + 5u);  // la sonde, quatre plages de 4 Mio, la queue
    EXPECT_EQ(asked[1], "bytes=65536-4259839");
    EXPECT_EQ(asked.back(), "bytes=" + std::to_string(65'536 + 4 * 4'194'304) + "-" + std::to_string(archive.size() - 1));
    EXPECT_EQ(index->cached_bytes(), archive.size());
    EXPECT_EQ(*read_span(paths().data, 0, archive.size() - 1), archive);
}

TEST_F(WeatherEngine, IdenticalRangesInFlightShareOneFetch) {
    peer.put(key, ventrel_test::fake_archive(300'000));
    // The delay keeps the four reads overlapping. Without it a later read could find the block
    // already cached, and the count would be one even if nothing were shared.
    peer.set_delay(std::chrono::milliseconds(200));
    std::vector<std::future<Outcome>> running;
    for (int i = 0; i < 4; ++i) running.push_back(start(70'000, 80'000));
    for (auto& outcome : running) ASSERT_TRUE(outcome.get().ok());
    EXPECT_EQ(ranges_asked(), std::vector<std::string>{"bytes=65536-131071"});
}

TEST_F(WeatherEngine, RevisionChangeInTheMiddleOfAReadDropsTheEntry) {
    const std::string archive = ventrel_test::fake_archive(9'000'000);
    peer.put(key, archive, "r1");
    // Creates the entry under r1 before the hook is installed, so `seen` counts the long read's
    // requests alone. That read still lacks 8,934,464 bytes, which takes three spans of at most 4
    // MiB; the switch falls on the second.
    ASSERT_TRUE(ensure(0, 10).ok());
    // La distribution publie une autre révision entre deux plages d'une même lecture.
    int seen = 0;
    peer.on_request([&](const ventrel_test::PeerRequest&) {
        if (++seen == 2) peer.put(key, ventrel_test::fake_archive(9'000'000, 2), "r2");
    });
    const auto outcome = ensure(0, 8'999'999);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "révision de l'archive météo modifiée");
    EXPECT_EQ(outcome.error().kind, WeatherFailureKind::RevisionChanged);
    EXPECT_FALSE(fs::exists(paths().data));
    EXPECT_FALSE(fs::exists(paths().index));
    // La lecture suivante repart d'une sonde neuve, sur la nouvelle révision.
    peer.on_request({});
    const auto again = ensure(0, 10);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->revision, "\"r2\"");
}

TEST_F(WeatherEngine, ChangedTotalIsARevisionChangeButAWeakTagIsNot) {
    peer.put(key, ventrel_test::fake_archive(300'000), "r1");
    // The reads here target blocks 0, 1 and 2 in turn, because a block already cached sends no
    // request and a change at the peer would go unnoticed.
    ASSERT_TRUE(ensure(0, 10).ok());
    peer.put(key, ventrel_test::fake_archive(300'000, 3), "r9");
    peer.set_fault(key, WeatherFault::WeakEtag);
    ASSERT_TRUE(ensure(B, B + 10).ok());  // tailles égales, ETag faible compté vide
    peer.put(key, ventrel_test::fake_archive(300'001), "r1");
    peer.set_fault(key, WeatherFault::None);
    EXPECT_EQ(ensure(2 * B, 2 * B).error().kind, WeatherFailureKind::RevisionChanged);
    EXPECT_FALSE(fs::exists(paths().index));
}

TEST_F(WeatherEngine, IncoherentOrOutsideRangesSaveNothing) {
    peer.put(key, ventrel_test::fake_archive(300'000));
    peer.set_fault(key, WeatherFault::WrongContentRange);
    EXPECT_EQ(ensure(B, B).error().message, "plage météo servie incohérente");
    EXPECT_FALSE(fs::exists(paths().index));
    peer.set_fault(key, WeatherFault::IgnoreRange);
    EXPECT_EQ(ensure(B, B).error().message, "plage météo servie incohérente");
    EXPECT_FALSE(fs::exists(paths().index));

    peer.set_fault(key, WeatherFault::None);
    // The last valid offset is 299,999, but byte 300,000 belongs to block 4, which begins at
    // 262,144. The aligned request therefore still brings real bytes and the total before the
    // range is found to be outside.
    EXPECT_EQ(ensure(300'000, 300'010).error().message, "plage météo hors archive");
    EXPECT_TRUE(fs::exists(paths().index));  // l'entrée neuve reste
}

TEST_F(WeatherEngine, AnnouncedTotalIsCapped) {
    peer.put(key, ventrel_test::fake_archive(300'000));
    peer.set_fault(key, WeatherFault::HugeTotal);
    // The data file is created at the archive's full length, so an absurd announced total must be
    // refused without leaving such a file behind.
    const auto outcome = ensure(0, 10);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "archive météo trop volumineuse: 9223372036854775000 octets annoncés");
    EXPECT_FALSE(fs::exists(paths().data));
}

TEST_F(WeatherEngine, AnswerWithoutRangeMustBeTheManifestsArchive) {
    const std::string archive = ventrel_test::fake_archive(200'000);
    const std::string portal = "<html><body>Connectez-vous au Wi-Fi</body></html>";
    const std::string other = "runs/r1/tiles/precip-1000.pmtiles";
    peer.put(key, archive);
    peer.put(other, archive);
    // The manifest gives `other` exactly the portal page's length, so the length check passes and
    // the PMTiles header check has to refuse the page. For `key` it gives 200,000, so the same
    // page fails on its length.
    peer.put("manifest.json", R"({"weatherTiles":{"forecasts":{"1":{"layers":{"cloud":{"key":")" + key +
                                  R"(","bytes":200000},"precipitation":{"key":")" + other + R"(","bytes":)" +
                                  std::to_string(portal.size()) + "}}}}}}");
    // Portail captif : 200 et une page HTML, même à la taille annoncée, n'entre pas dans le cache.
    peer.set_fault(other, WeatherFault::CaptivePortal);
    EXPECT_EQ(ensure(0, 100, other).error().message, "archive météo invalide: en-tête PMTiles v3 absent");
    EXPECT_FALSE(fs::exists(paths(other).data));
    peer.set_fault(key, WeatherFault::CaptivePortal);
    EXPECT_EQ(ensure(0, 100).error().message, "archive météo servie sans plage, longueur différente du manifeste");
    EXPECT_FALSE(fs::exists(paths().data));
    // Le serveur ignore Range mais sert l'archive du manifeste : reçue, sa longueur pour total.
    peer.set_fault(key, WeatherFault::IgnoreRange);
    const auto whole = ensure(0, 100);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->total, 200'000u);
    EXPECT_EQ(whole->cached_bytes(), 200'000u);
    EXPECT_TRUE(*read_span(paths().data, 0, 199'999) == archive);
}

TEST_F(WeatherEngine, UnreachableDistributionIsItsOwnKind) {
    service.base_url = "https://localhost:1/weather/v1";
    const auto outcome = ensure(0, 10);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, WeatherFailureKind::Unreachable);
    EXPECT_TRUE(outcome.error().message.starts_with("distribution météo injoignable: ")) << outcome.error().message;
}

// Une entrée au contenu creux dont tous les blocs sont marqués : `total` octets en cache.
void put_entry(const fs::path& root, const std::string& key, std::uint64_t total, std::int64_t modified_s) {
    const auto paths = *cache_paths(root, key);
    CacheIndex index = CacheIndex::empty(total, B, "");
    ASSERT_TRUE(create_data_file(paths, total).ok());
    index.mark_written(0, total);
    ASSERT_TRUE(write_index(paths.index, index).ok());
    // The times are set last, since creating the file gives it the current time. Only the data
    // file is aged here, so the pruning tests rest on its time and not on the index's.
    const timespec times[2] = {{modified_s, 0}, {modified_s, 0}};
    ::utimensat(AT_FDCWD, paths.data.c_str(), times, 0);
}

TEST(WeatherPrune, OldestGoFirstDownToTheTarget) {
    ventrel_test::TempDir dir;
    // 536 870 913 octets : un de plus que la limite. Après la plus ancienne, il en reste
    // 429 496 729, un de plus que la cible : la suivante part aussi.
    put_entry(dir.path(), "a/oldest.pmtiles", 107'374'184, 1'000);
    put_entry(dir.path(), "b/one-byte.pmtiles", 1, 2'000);
    put_entry(dir.path(), "newest.pmtiles", 429'496'728, 3'000);
    // The entry sizes are chosen to the byte around this constant, so they would stop testing the
    // edge if it moved. Once the 1-byte entry is gone the total equals the target exactly, and the
    // newest entry stays.
    EXPECT_EQ(WEATHER_PRUNE_TARGET_BYTES, 429'496'728u);
    prune_cache(dir.path(), WEATHER_CACHE_LIMIT_BYTES);
    EXPECT_FALSE(fs::exists(dir.path() / "a/oldest.pmtiles.bin"));
    EXPECT_FALSE(fs::exists(dir.path() / "a/oldest.pmtiles.idx"));
    EXPECT_FALSE(fs::exists(dir.path() / "b/one-byte.pmtiles.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "newest.pmtiles.bin"));

    // Sous la limite : rien ne part.
    prune_cache(dir.path(), WEATHER_CACHE_LIMIT_BYTES);
    EXPECT_TRUE(fs::exists(dir.path() / "newest.pmtiles.idx"));
}

TEST_F(WeatherEngine, PruningClosesTheEntriesItRemoves) {
    peer.put(key, ventrel_test::fake_archive(300'000));
    ASSERT_TRUE(ensure(0, 10).ok());
    const timespec old[2] = {{1'000, 0}, {1'000, 0}};
    ::utimensat(AT_FDCWD, paths().data.c_str(), old, 0);
    // Holds the entry open under the generation reported for its key. Pruning must close it as
    // well as delete it: on POSIX a deleted file keeps its disk space until the last descriptor on
    // it is closed.
    ASSERT_TRUE(service.open_entries->open(key, paths(), service.open_entries->find(key).generation));
    ASSERT_EQ(service.open_entries->size(), 1u);
    // 600 Mio marqués présents : la première lecture d'une autre archive élague le cache.
    put_entry(*service.root, "runs/r1/big.pmtiles", 600ull * 1024 * 1024, 2'000);
    const std::string other = "runs/r1/other.pmtiles";
    peer.put(other, ventrel_test::fake_archive(100'000));
    ASSERT_TRUE(ensure(0, 10, other).ok());
    EXPECT_FALSE(fs::exists(paths().data));
    EXPECT_EQ(service.open_entries->size(), 0u);
    EXPECT_EQ(ventrel_test::descriptors_open_on(paths().data), 0u);
}

}  // namespace
