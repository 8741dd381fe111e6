/*
 * Exercises file replacement through replace_file_contents, which takes the whole text, and
 * replace_file_from, whose callback feeds a sink piece by piece. Real files in a temporary
 * directory are read back, and the directory is listed to catch leftovers. The cases cover two
 * writers racing with a reader, a producer that gives up, a target that is a folder and a parent
 * folder that does not exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib;

using ventrel_test::entry_names;

// Deux écrivains d'un même fichier, chacun son contenu, pendant qu'un lecteur le relit sans verrou :
// aucune écriture n'échoue (pas de nom temporaire partagé), aucune lecture ne voit un mélange, et
// il ne reste que le fichier.
TEST(ReplaceFileContents, ConcurrentWritersOfOneFileNeverTearItNorShareATemporaryName) {
    ventrel_test::TempDir dir;
    const auto target = dir.path() / "0-255.pbf";
    // The texts differ in letter and in length, 262144 against 196608 bytes, so a truncated or
    // mixed read equals neither of them.
    const std::string contents[] = {std::string(256 * 1024, 'a'), std::string(192 * 1024, 'b')};
    ASSERT_TRUE(replace_file_contents(target, contents[0], "essai").ok());

    constexpr int ROUNDS = 150;
    std::atomic<int> writers_left{2};
    // Each writer touches its own slot only, so plain ints are enough; the main thread reads them
    // after both joins.
    std::vector<int> failures(2, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int round = 0; round < ROUNDS; ++round) {
                if (!replace_file_contents(target, contents[w], "essai").ok()) ++failures[static_cast<std::size_t>(w)];
            }
            --writers_left;
        });
    }
    int torn_reads = 0;
    int reads = 0;
    // The main thread keeps reading while a writer is still at work; each writer lowers the
    // counter after its last round, which ends the loop.
    while (writers_left > 0) {
        auto bytes = read_file_bytes(target);
        ++reads;
        // A failed read counts as torn too: the target exists before the writers start, so it must
        // not be seen missing at any moment.
        if (!bytes || (*bytes != contents[0] && *bytes != contents[1])) ++torn_reads;
    }
    for (auto& writer : writers) writer.join();

    EXPECT_EQ(failures, std::vector<int>(2, 0));
    EXPECT_EQ(torn_reads, 0) << "sur " << reads << " lectures";
    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"0-255.pbf"});
}

TEST(ReplaceFileContents, ContentProducedInPiecesArrivesWhole) {
    ventrel_test::TempDir dir;
    const auto target = dir.path() / "oaci-data.json";
    auto written = replace_file_from(
        target,
        [](ReplacementSink& sink) -> Status {
            for (const char* piece : {"{", "\"a\"", ":", "1", "}"}) {
                if (auto put = sink.write(piece); !put) return put;
            }
            return success();
        },
        "essai");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_file_bytes(target).value(), "{\"a\":1}");
}

// Chaque échec nomme l'étape, laisse l'ancien contenu et aucun fichier temporaire.
TEST(ReplaceFileContents, AFailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const struct {
        const char* label;
        bool target_is_folder;
        bool producer_fails;
        const char* step;
        const char* error;
    } cases[] = {
        {"contenu interrompu", false, true, "écriture essai", "écriture essai: coupure"},
        {"étape vide : le message seul", false, true, "", "coupure"},
        {"cible occupée par un dossier", true, false, "écriture essai", "écriture essai: Is a directory"},
    };
    for (const auto& c : cases) {
        ventrel_test::TempDir dir;
        const auto target = dir.path() / "cible";
        if (c.target_is_folder) {
            std::filesystem::create_directories(target / "dedans");
        } else {
            ASSERT_TRUE(replace_file_contents(target, "ancien", "essai").ok());
        }
        // Taken after the setup, so an extra name found later can only come from the failed
        // replacement.
        const auto before = entry_names(dir.path());
        auto written = replace_file_from(
            target,
            [&c](ReplacementSink& sink) -> Status {
                // Some text reaches the sink before the failure, so there is partial output to
                // discard when the producer stops.
                if (auto put = sink.write("nouveau début"); !put) return put;
                if (c.producer_fails) return fail("coupure");
                return success();
            },
            c.step);
        ASSERT_FALSE(written.ok()) << c.label;
        EXPECT_EQ(written.error(), c.error) << c.label;
        EXPECT_EQ(entry_names(dir.path()), before) << c.label;
        if (c.target_is_folder) {
            EXPECT_TRUE(std::filesystem::is_directory(target / "dedans")) << c.label;
        } else {
            EXPECT_EQ(read_file_bytes(target).value(), "ancien") << c.label;
        }
    }
}

TEST(ReplaceFileContents, AMissingFolderIsAnErrorThatCreatesNothing) {
    ventrel_test::TempDir dir;
    auto written = replace_file_contents(dir.path() / "absent" / "cible", "x", "écriture essai");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "écriture essai: No such file or directory");
    EXPECT_TRUE(entry_names(dir.path()).empty());
}

}  // namespace
