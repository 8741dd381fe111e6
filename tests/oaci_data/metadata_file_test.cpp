/*
 * Tests the metadata file on disk: how it is read when broken, and how it is replaced when a write
 * fails, a process dies or several threads write at once. The rule throughout is that the file
 * holds one complete record, old or new, and that no temporary file remains after a write returns.
 * Whole-file replacement does not protect an update based on an earlier read; for that, the write
 * lock must be held from the read to the write, as the last fixture test does.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/metadata_write_lock.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
namespace fs = std::filesystem;

class MetadataFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_root(*folders_.data).ok()); }

    // This member hides the free function of the same name inside the class, so the call has to be
    // fully qualified.
    OaciMetadata read_metadata() const { return ventrel_lib::oaci_data::read_metadata(folders_); }
    ventrel_lib::Status write_metadata(const OaciMetadata& metadata) const {
        return ventrel_lib::oaci_data::write_metadata(folders_, metadata);
    }

    fs::path file() const { return dir_.path() / "data" / METADATA_FILE_NAME; }

    // Bypasses write_metadata() so that tests can store text the writer would not produce. The
    // stream closes on return, before the file is read again.
    void put_text(std::string_view text) const {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string text() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Noms du dossier racine autres que ses deux sous-dossiers.
    std::vector<std::string> root_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "data")) {
            const std::string name = entry.path().filename().string();
            // What remains should be the metadata file alone; a temporary file left in the root
            // would appear as an extra name.
            if (name != "terrain" && name != "fonts") names.push_back(name);
        }
        return names;
    }

    ventrel_test::TempDir dir_;
    ventrel_lib::app_context::DataFolders folders_ = ventrel_lib::data_folders_under(dir_.path());
};

// Each value contains the stem, so entries built from different stems differ in every field.
CountryInstall install_named(const std::string& stem) {
    return {stem + ".pmtiles",       "distribution:" + stem, {stem + "_1.dem", stem + "_2.dem"},
            stem + "_t.pmtiles",     stem + "_h.pmtiles",    {stem + "_a.geojson", stem + "_b.geojson"},
            stem + "_peaks.geojson", stem + "_rail.geojson"};
}

// Assez d'entrées pour qu'une écriture prenne plusieurs appels système.
OaciMetadata large_metadata(const std::string& world, int countries) {
    OaciMetadata metadata;
    metadata.world_build = world;
    // The world name goes into each entry's stem as well. A file mixing parts of two such records
    // would therefore equal neither of them.
    for (int i = 0; i < countries; ++i)
        metadata.countries["C" + std::to_string(i)] = install_named(world + std::to_string(i));
    return metadata;
}

constexpr const char* VALID_ENTRY = R"({"pmtiles":"fr.pmtiles","terrainFiles":[],"agglomerationFiles":[]})";

// One bad part empties the whole record: in the last text FR is valid, but CH lacks terrainFiles,
// and FR is not kept.
TEST_F(MetadataFile, ReadsEveryBrokenFileAsTheEmptyRecord) {
    EXPECT_EQ(read_metadata(), OaciMetadata{}) << "fichier absent";
    const std::string broken[] = {
        "",
        "{\"countries\":{},\"worldBuild\":\"\xff\"}",
        R"({"countries":{}}x)",
        R"({"countries":{},"worldBuild":null})",
        std::string(R"({"countries":{"FR":)") + VALID_ENTRY +
            R"(,"CH":{"pmtiles":"ch.pmtiles","agglomerationFiles":[]}}})",
    };
    for (const auto& text : broken) {
        put_text(text);
        EXPECT_EQ(read_metadata(), OaciMetadata{}) << text;
    }
    // The file has to be removed first, because a directory cannot be created over it.
    fs::remove(file());
    fs::create_directory(file());
    EXPECT_EQ(read_metadata(), OaciMetadata{}) << "un dossier à sa place";
}

TEST_F(MetadataFile, RoundTripsAndDropsKeysItDoesNotKnow) {
    put_text(R"({"countries":{"FR":{"notes":"à oublier","pmtiles":"fr.pmtiles","terrainFiles":["n45.dem"],)"
             R"("agglomerationFiles":["a.geojson","b.geojson"]}},"worldBuild":"distribution:w","extra":1})");
    OaciMetadata metadata = read_metadata();
    ASSERT_EQ(metadata.countries.size(), 1u);
    // The quotes and the accent make the round trip pass through escaping and UTF-8.
    metadata.countries["CH"] = install_named("ch \"é\"");
    ASSERT_TRUE(write_metadata(metadata).ok());

    const std::string written = text();
    // Unknown keys were skipped on reading, so rewriting the file loses them.
    EXPECT_EQ(written.find("notes"), std::string::npos);
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_EQ(read_metadata(), metadata);
    EXPECT_EQ(root_files(), std::vector<std::string>{METADATA_FILE_NAME}) << "aucun fichier temporaire laissé";
}

TEST_F(MetadataFile, AWriteThatCannotReplaceTheFileNamesTheSystemFaultAndLeavesNothingBehind) {
    fs::create_directory(file());
    // The folder at the file's place is not empty, so it can be neither replaced nor simply
    // removed. The message ends with the system's text for EISDIR.
    fs::create_directory(file() / "occupé");
    auto written = write_metadata(large_metadata("w", 2));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "écriture metadata OACI: Is a directory");
    EXPECT_EQ(root_files(), std::vector<std::string>{METADATA_FILE_NAME});
}

// Un écrivain dont le fichier ne peut dépasser une taille (RLIMIT_FSIZE) échoue au milieu de son
// écriture : l'ancien fichier doit rester entier et lisible.
TEST_F(MetadataFile, AWriteThatFailsHalfwayLeavesThePreviousFileWhole) {
    const OaciMetadata previous = large_metadata("ancien", 3);
    ASSERT_TRUE(write_metadata(previous).ok());
    const std::string previous_text = text();
    const OaciMetadata next = large_metadata("nouveau", 400);
    // The limit set below is twice the old size. Requiring more than four times that size makes
    // sure the write is cut partway; a smaller record could fit, and the failure would not happen.
    ASSERT_GT(oaci_metadata_text(next)->size(), 4 * previous_text.size());

    // The size limit applies to a whole process and is lowered for good here, so it is set in a
    // child and the parent stays unlimited.
    const pid_t child = fork();
    if (child == 0) {
        // Exceeding the limit kills the process by default. With SIGXFSZ ignored, the write fails
        // with EFBIG instead and the writer can report it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{previous_text.size() * 2, previous_text.size() * 2};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        auto written = write_metadata(next);
        if (written.ok()) _exit(1);
        // _exit ends the child without returning into GoogleTest, so it does not tear down the
        // fixture whose folder the parent still uses. The exit code carries the result, since the
        // child's own assertions would not reach the parent.
        _exit(written.error() == "écriture metadata OACI: File too large" ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 : écriture réussie, 2 : autre message, 3 : limite refusée";
    EXPECT_EQ(text(), previous_text);
    EXPECT_EQ(read_metadata(), previous);
    EXPECT_EQ(root_files(), std::vector<std::string>{METADATA_FILE_NAME});
}

// Un processus réécrit le fichier sans fin pendant que celui-ci le lit sans verrou, puis il est tué :
// chaque lecture, et la dernière, voit un enregistrement entier.
TEST_F(MetadataFile, ReadersNeverSeeAPartlyWrittenFileEvenWhenTheWriterIsKilled) {
    const OaciMetadata first = large_metadata("premier", 300);
    const OaciMetadata second = large_metadata("second", 200);
    ASSERT_TRUE(write_metadata(first).ok());

    const pid_t child = fork();
    if (child == 0) {
        for (long n = 0;; ++n) {
            // Starts with second because first is already on disk, so the very first write makes a
            // visible change. A failed write leaves by _exit, which the parent tells apart from
            // its own SIGKILL.
            if (!write_metadata(n % 2 == 0 ? second : first).ok()) _exit(1);
        }
    }
    int whole_reads = 0;
    int torn_reads = 0;
    bool saw_second = false;
    // Au moins 400 ms de lectures, et jusqu'à voir le second fichier : sous charge, l'écrivain peut
    // tarder à tourner (borne large pour ne jamais boucler).
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(400);
    const auto bound = start + std::chrono::seconds(30);
    for (auto now = start; now < bound && (now < until || !saw_second); now = std::chrono::steady_clock::now()) {
        auto parsed = parse_oaci_metadata(text());
        // A text that does not parse and one that parses to some other record both count as torn.
        if (parsed.ok() && (*parsed == first || *parsed == second)) {
            ++whole_reads;
            saw_second = saw_second || *parsed == second;
        } else {
            ++torn_reads;
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFSIGNALED is true if the child was still looping when the signal came; false means a write
    // had failed and it exited by itself.
    EXPECT_TRUE(WIFSIGNALED(status)) << "l'écrivain a cessé d'écrire avant d'être tué";

    EXPECT_EQ(torn_reads, 0) << "sur " << whole_reads + torn_reads << " lectures";
    EXPECT_TRUE(saw_second) << "l'écrivain n'a rien remplacé";
    // The kill can land at any point of a write, and the file must still be one of the two
    // complete records.
    const OaciMetadata last = read_metadata();
    EXPECT_TRUE(last == first || last == second);
}

TEST_F(MetadataFile, WritersRunningTogetherWithoutTheLockEachReplaceTheWholeFile) {
    std::vector<OaciMetadata> records;
    for (int i = 0; i < 8; ++i) records.push_back(large_metadata("w" + std::to_string(i), 20));
    std::vector<std::thread> writers;
    std::vector<int> failures(records.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // i is captured by value because the loop goes on changing it, the rest by reference. Each
        // thread touches its own element of failures, so the counters need no lock, and join()
        // comes before they are read.
        writers.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) failures[i] += write_metadata(records[i]).ok() ? 0 : 1;
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(records.size(), 0));
    const OaciMetadata last = read_metadata();
    // Which of the eight records wins depends on timing; the test asks that the winner be
    // complete.
    EXPECT_NE(std::find(records.begin(), records.end(), last), records.end());
    EXPECT_EQ(root_files(), std::vector<std::string>{METADATA_FILE_NAME});
}

TEST_F(MetadataFile, TheWriteLockKeepsEveryReadModifyWriteOfConcurrentWriters) {
    constexpr int WRITERS = 8;
    constexpr int ROUNDS = 25;
    std::vector<std::thread> writers;
    std::vector<int> failures(WRITERS, 0);
    for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
            for (int round = 0; round < ROUNDS; ++round) {
                // held lives to the end of the round, so the lock covers the read, the change and
                // the write. Reading before taking it could start from an old record and erase
                // another thread's entry.
                auto held = folders_.metadata_write_lock->lock();
                if (!held) {
                    ++failures[static_cast<std::size_t>(w)];
                    continue;
                }
                OaciMetadata metadata = read_metadata();
                // The thread and round make each key unique, such as W3R7, so one lost update
                // leaves the final count below 8 * 25 = 200.
                metadata.countries["W" + std::to_string(w) + "R" + std::to_string(round)] = install_named("x");
                metadata.world_build = "distribution:" + std::to_string(w);
                if (!write_metadata(metadata).ok()) ++failures[static_cast<std::size_t>(w)];
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(WRITERS, 0));
    EXPECT_EQ(read_metadata().countries.size(), static_cast<std::size_t>(WRITERS * ROUNDS));
}

TEST(MetadataWriteLock, IsPoisonedOnlyByAnOperationThatUnwindsWhileHoldingIt) {
    MetadataWriteLock lock;
    {
        auto held = lock.lock();
        ASSERT_TRUE(held.ok());
    }
    // The result is a temporary that dies at the end of this statement, which frees the lock
    // again. Kept in a variable, it would still be held when the thread below asks for it.
    ASSERT_TRUE(lock.lock().ok()) << "une sortie ordinaire ne l'empoisonne pas";

    // The exception destroys held while unwinding, which is what poisons the lock. It is caught
    // inside the thread because one that escapes a thread function ends the program.
    std::thread faulty([&] {
        try {
            auto held = lock.lock();
            throw std::runtime_error("faute interne");
        } catch (const std::runtime_error&) {
        }
    });
    faulty.join();
    // Tried twice to show that the poison stays: a refused attempt does not clear it, and the next
    // one gets the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto held = lock.lock();
        ASSERT_FALSE(held.ok()) << "tentative " << attempt;
        EXPECT_EQ(held.error(), "verrou metadata OACI empoisonné");
    }
}

}  // namespace
