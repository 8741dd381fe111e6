/*
 * Runs download_artifact against a peer served by DistributionFixture: a test plants bytes at the
 * target or partial path, picks a fault for the peer, starts the download, then checks the status,
 * the files left on disk and the requests the peer received. Download bundles that state, and
 * run() reads its members when called, so changes must come first. The cancel test shares the
 * process-wide CANCEL_REQUESTED flag and clears it afterwards. Two further tests cover the final
 * file move by itself and the memory used while 200 MiB stream through.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "oaci_data/artifact_download.hpp"
#include "common/file_io.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/distribution_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ventrel_lib::Status;
using ventrel_lib::oaci_data::DistributionProgressTracker;
using ventrel_test::DistributionFault;

// The expected messages below spell out 5000, 4999 and 5001, so a change here must be carried into
// those strings.
constexpr std::size_t SIZE = 5000;

// The same size and seed give the same bytes on every run. Another seed keeps the length but
// changes the content, which is how a partial file of the right size and the wrong checksum is
// made.
std::string content(std::size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
        // cycles.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The temporary stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before the caller starts a download that reads it.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be read becomes an empty string, so a missing target shows up as a plain
// content mismatch.
std::string read_file(const fs::path& path) { return ventrel_lib::read_file_bytes(path).value_or(std::string()); }

// Member order matters: sha256 is computed from bytes, the paths and the tracker come from
// fixture, and initialisers run in declaration order.
struct Download {
    ventrel_test::DistributionFixture fixture;
    std::string bytes = content(SIZE);
    std::string key = "files/fr.pmtiles";
    std::string sha256 = ventrel_test::sha256_hex(bytes);
    fs::path target = fixture.temp.path() / "cible" / "fr.pmtiles";
    // This has to be the very name download_artifact uses for its unfinished file; with another
    // one, planted bytes would go unnoticed and the resume rows would see no Range header.
    fs::path partial = fixture.temp.path() / "cible" / ".fr.pmtiles.download";
    DistributionProgressTracker tracker{fixture.app, "FR", 1, SIZE};

    Download() { fixture.put(key, bytes); }

    // The announced size is always SIZE, so a test with a body of another length calls
    // download_artifact itself. A second call on the same object starts from what the first left
    // on disk.
    Status run() {
        return ventrel_test::run_to_completion<Status>([this]() {
            return ventrel_lib::oaci_data::download_artifact(fixture.service->client(), fixture.peer.base_url(), key,
                                                             sha256, target, SIZE, &tracker);
        });
    }
};

// Whatever the starting state, the end must be the same: right target, no partial file, no
// set-aside copy. The number of requests and the Range header tell reuse, resume and restart
// apart.
TEST(DownloadArtifact, ResumesOrRestartsFromWhatIsOnDisk) {
    struct Case {
        const char* label;
        std::function<void(Download&)> prepare;
        std::size_t requests;
        std::string range;  // en-tête de la requête, s'il y en a une
    };
    const std::vector<Case> cases = {
        {"rien sur le disque", [](Download&) {}, 1, ""},
        {"cible déjà juste", [](Download& d) { write_file(d.target, d.bytes); }, 0, ""},
        {"partiel complet et juste", [](Download& d) { write_file(d.partial, d.bytes); }, 0, ""},
        {"partiel complet mais faux",
         [](Download& d) { write_file(d.partial, content(SIZE, 99)); }, 1, ""},
        {"partiel trop long", [](Download& d) { write_file(d.partial, d.bytes + "x"); }, 1, ""},
        {"partiel de 1000 octets", [](Download& d) { write_file(d.partial, d.bytes.substr(0, 1000)); }, 1,
         "bytes=1000-"},
        {"reprise ignorée (200)",
         [](Download& d) {
             // The peer answers with the whole body although 1000 bytes are already there.
             // Appending would give 6000 bytes, so the content check proves that the old part was
             // dropped.
             write_file(d.partial, d.bytes.substr(0, 1000));
             d.fixture.peer.set_fault(d.key, DistributionFault::IgnoreRange);
         },
         1, "bytes=1000-"},
        {"reprise annoncée « Bytes »",
         [](Download& d) {
             write_file(d.partial, d.bytes.substr(0, 1000));
             d.fixture.peer.set_fault(d.key, DistributionFault::CapitalisedUnit);
         },
         1, "bytes=1000-"},
        {"ancienne cible remplacée", [](Download& d) { write_file(d.target, "ancienne version"); }, 1, ""},
        {"empreinte annoncée en majuscules avec préfixe",
         [](Download& d) {
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values. The digest must still match after the change of case, the prefix and the
             // surrounding spaces.
             for (char& c : d.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             d.sha256 = "  sha256:" + d.sha256 + " ";
         },
         1, ""},
    };
    for (const Case& c : cases) {
        // A new object for each row brings its own folder, peer and request list, so counts do not
        // carry over.
        Download d;
        c.prepare(d);
        const auto outcome = d.run();
        ASSERT_TRUE(outcome.ok()) << c.label << ": " << outcome.error();
        EXPECT_EQ(read_file(d.target), d.bytes) << c.label;
        EXPECT_FALSE(fs::exists(d.partial)) << c.label;
        EXPECT_FALSE(fs::exists(d.target.parent_path() / ".fr.pmtiles.previous")) << c.label;
        // Rows with no request must also reach 5000: bytes found on disk count as progress.
        EXPECT_EQ(d.tracker.bytes_done(), SIZE) << c.label;
        const auto requests = d.fixture.peer.requests();
        ASSERT_EQ(requests.size(), c.requests) << c.label;
        if (!requests.empty()) {
            EXPECT_EQ(requests[0].range, c.range) << c.label;
        }
    }
}

TEST(DownloadArtifact, IgnoredResumeLowersTheBytesAtOnce) {
    Download d;
    write_file(d.partial, d.bytes.substr(0, 1000));
    d.fixture.peer.set_fault(d.key, DistributionFault::IgnoreRange);
    ASSERT_TRUE(d.run().ok());
    // La reprise peut d'abord annoncer les 1000 octets du partiel (selon le délai entre deux
    // annonces) ; la réponse 200 les retire avant que le moindre octet du corps ne compte.
    const auto events = d.fixture.platform->events();
    ASSERT_FALSE(events.empty());
    std::size_t lowered = 0;
    // Skips the leading events until one reports 0, and each skipped one must say exactly 1000.
    // The sequence 1000, 1000, 0 stops at index 2; 1000, 6000 fails at index 1. Without any 0 the
    // index reaches the end and the assertion after the loop fails.
    while (lowered < events.size() && events[lowered].payload["bytesDone"] != 0) {
        EXPECT_EQ(events[lowered].payload["bytesDone"], 1000) << "annonce " << lowered;
        ++lowered;
    }
    ASSERT_LT(lowered, events.size()) << "aucune annonce ne ramène les octets à 0";
}

TEST(DownloadArtifact, RefusedAnswersAndBodiesKeepOrDropThePartialFile) {
    struct Case {
        const char* label;
        DistributionFault fault;
        std::size_t partial_before;
        std::string message;  // fin attendue du message (le début cite l'adresse ou la cible)
        // No value means the partial file must be gone; a number is its exact size after the
        // failure.
        std::optional<std::size_t> partial_after;
    };
    // A refused status or Content-Range leaves the 1000 earlier bytes untouched, and a short body
    // keeps its 4999 for a resume. A long body stops with 5001 on disk, one byte past the
    // announced size. A full-length file with the wrong checksum has nothing left to resume, so it
    // is deleted.
    const std::vector<Case> cases = {
        {"404", DistributionFault::NotFound, 0, ": HTTP 404 Not Found", std::nullopt},
        {"500", DistributionFault::ServerError, 1000, ": HTTP 500 Internal Server Error", 1000},
        {"Content-Range faux", DistributionFault::WrongContentRange, 1000,
         ": Content-Range inattendu (bytes 0-4999/5000)", 1000},
        {"corps court", DistributionFault::ShortBody, 0, ": 4999 octets reçus sur 5000", 4999},
        {"corps long", DistributionFault::LongBody, 0, ": taille reçue supérieure aux 5000 octets annoncés", 5001},
        {"empreinte fausse", DistributionFault::WrongBody, 0, ": checksum SHA-256 différent", std::nullopt},
    };
    for (const Case& c : cases) {
        Download d;
        if (c.partial_before > 0) write_file(d.partial, d.bytes.substr(0, c.partial_before));
        d.fixture.peer.set_fault(d.key, c.fault);
        const auto outcome = d.run();
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_TRUE(outcome.error().ends_with(c.message)) << c.label << ": " << outcome.error();
        EXPECT_FALSE(fs::exists(d.target)) << c.label;
        if (c.partial_after) {
            EXPECT_EQ(fs::file_size(d.partial), *c.partial_after) << c.label;
        } else {
            EXPECT_FALSE(fs::exists(d.partial)) << c.label;
        }
        // L'essai suivant, le pair guéri, finit le travail à partir de ce qui reste.
        d.fixture.peer.set_fault(d.key, DistributionFault::None);
        // The same folder is used again: 1000 or 4999 bytes can be resumed, while 5001 is too long
        // and forces a restart.
        ASSERT_TRUE(d.run().ok()) << c.label;
        EXPECT_EQ(read_file(d.target), d.bytes) << c.label;
    }
}

TEST(DownloadArtifact, ShortBodyIsResumedFromItsLength) {
    Download d;
    d.fixture.peer.set_fault(d.key, DistributionFault::ShortBody);
    ASSERT_FALSE(d.run().ok());
    d.fixture.peer.set_fault(d.key, DistributionFault::None);
    ASSERT_TRUE(d.run().ok());
    EXPECT_EQ(d.fixture.peer.requests().back().range, "bytes=4999-");
}

TEST(DownloadArtifact, CancelStopsMidStreamAndKeepsThePartialFile) {
    Download d;
    // The constructor hashed and published the 5000-byte content, so the digest and the peer's
    // copy must both be redone for the 409600 bytes used here.
    d.bytes = content(400 * 1024);
    d.sha256 = ventrel_test::sha256_hex(d.bytes);
    d.fixture.put(d.key, d.bytes);
    d.fixture.peer.set_fault(d.key, DistributionFault::Slow);
    // Annulé dès que des octets sont arrivés, bien avant la fin du corps lent.
    std::thread canceller([&] {
        std::error_code missing;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        // While the file does not exist, file_size returns its error value, not 0, so the error
        // code has to be tested as well. The ten-second limit lets the thread end even if no byte
        // ever arrives.
        while ((fs::file_size(d.partial, missing) == 0 || missing) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
    });
    const auto outcome = ventrel_test::run_to_completion<Status>([&]() {
        return ventrel_lib::oaci_data::download_artifact(d.fixture.service->client(), d.fixture.peer.base_url(), d.key,
                                                         d.sha256, d.target, d.bytes.size(), &d.tracker);
    });
    canceller.join();
    // Reset only after the join; otherwise the thread could set the flag again and cancel the
    // downloads of later tests in this process.
    ventrel_lib::oaci_data::CANCEL_REQUESTED = false;
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Téléchargement annulé");
    EXPECT_FALSE(fs::exists(d.target));
    const auto kept = fs::file_size(d.partial);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, d.bytes.size());
}

// Covers a parent folder, its percent-encoded form, a query, a fragment and a control character.
// The empty request list shows that the key is checked before anything is sent.
TEST(DownloadArtifact, UnsafeKeysNeverReachTheNetwork) {
    for (const std::string key : {"../secret", "files/%2e%2e/x", "files/a?b", "files/a#b", "files/\x01"}) {
        Download d;
        d.key = key;
        const auto outcome = d.run();
        ASSERT_FALSE(outcome.ok()) << key;
        EXPECT_EQ(outcome.error(), "clé de distribution invalide: " + key);
        EXPECT_TRUE(d.fixture.peer.requests().empty()) << key;
    }
}

TEST(InstallStagedFile, FailedFinalMoveRestoresThePreviousFile) {
    ventrel_test::TempDir temp;
    const auto destination = temp.path() / "fr.pmtiles";
    write_file(destination, "ancienne");
    // The staged file does not exist, so the move has to fail; the old content must then be back
    // under its own name with no .previous copy beside it.
    const auto moved = ventrel_lib::oaci_data::install_staged_file(temp.path() / "absent", destination);
    ASSERT_FALSE(moved.ok());
    EXPECT_TRUE(moved.error().starts_with("installation " + destination.string() + ": ")) << moved.error();
    EXPECT_EQ(read_file(destination), "ancienne");
    EXPECT_FALSE(fs::exists(temp.path() / ".fr.pmtiles.previous"));
}

// Pic de mémoire résidente du processus, en octets ; remis au niveau présent par clear_refs.
std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value is in kB after a six-character label, and stoull skips the blanks and stops at
        // the unit: "VmHWM: 20480 kB" gives 20971520.
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST(DownloadArtifact, TwoHundredMebibytesStreamWithFlatMemory) {
    constexpr std::uint64_t BIG = 200ull * 1024 * 1024;
    ventrel_test::DistributionFixture fixture;
    const auto source = fixture.peer.folder() / "files" / "big.pmtiles";
    fs::create_directories(source.parent_path());
    ventrel_lib::Sha256 hasher;
    {
        // Closing this scope flushes the file, so the peer serves it complete.
        std::ofstream out(source, std::ios::binary);
        const std::string block = content(1024 * 1024);
        for (std::uint64_t i = 0; i < BIG / block.size(); ++i) {
            std::string varied = block;
            // The block index overwrites the first eight bytes, so the 200 blocks differ and a
            // repeated or swapped one would change the digest.
            std::memcpy(varied.data(), &i, sizeof i);
            hasher.update(varied);
            out << varied;
        }
    }
    const std::string digest = ventrel_lib::hex_lower(hasher.finish());
    const auto target = fixture.root() / "big.pmtiles";
    // Done after the source is built and before the first reading, so that earlier peaks cannot
    // hide growth during the transfer.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto before = peak_resident_bytes();
    DistributionProgressTracker tracker(std::nullopt, "FR", 1, BIG);
    const auto outcome = ventrel_test::run_to_completion<Status>([&]() {
        return ventrel_lib::oaci_data::download_artifact(fixture.service->client(), fixture.peer.base_url(),
                                                         "files/big.pmtiles", digest, target, BIG, &tracker);
    });
    const auto after = peak_resident_bytes();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(fs::file_size(target), BIG);
    EXPECT_EQ(tracker.bytes_done(), BIG);
    // Quelques tampons de transfert, jamais le fichier.
    EXPECT_LT(after - before, 32ull * 1024 * 1024) << "avant " << before << ", pic " << after;
}

}  // namespace
