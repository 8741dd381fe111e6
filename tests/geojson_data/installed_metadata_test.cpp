/*
 * Checks how the record of installed layer files in the aero folder is written, read back and
 * brought into agreement with the files present on disk. Tests put layer files or hand-written
 * JSON in the folder, call read_synced_metadata, then compare the returned value with what
 * read_metadata finds afterwards. That pairing matters because the sync both returns a result and
 * may rewrite the file, whereas read_metadata reports the stored text without consulting the layer
 * files. Cases where the sync must not write compare the raw bytes or check that the file is
 * absent.
 */
#include "geojson_data/installed_metadata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "common/file_io.hpp"
#include "common/time_text.hpp"
#include "geojson_data/aero_folder.hpp"

namespace ventrel_lib::geojson_data {
namespace {

namespace fs = std::filesystem;

// Adds a raw view of the metadata file to the shared folder fixture, so a test can see formatting
// and unwanted rewrites that comparing parsed values would hide.
class InstalledMetadataTest : public ventrel_test::AeroFolderTest {
protected:
    // The placeholder keeps a missing file from throwing in the middle of a comparison; the
    // failure message then shows "(absent)" as the actual text.
    std::string metadata_text() { return read_file_bytes(folder / METADATA_FILE_NAME).value_or("(absent)"); }
};

using ventrel_test::installed_record;

// Covers two starting points with one outcome: the folder does not exist yet, then it exists with
// nothing in it. Neither is an error, and a sync that finds nothing to record must not create a
// metadata file.
TEST_F(InstalledMetadataTest, MissingFolderOrEmptyFolderGivesEmptyMetadataAndWritesNothing) {
    auto synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced) << synced.error();
    EXPECT_EQ(*synced, InstalledMetadata{});
    fs::create_directories(folder);
    synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced);
    EXPECT_TRUE(synced->files.empty());
    EXPECT_FALSE(fs::exists(folder / METADATA_FILE_NAME));
}

TEST_F(InstalledMetadataTest, WrittenFormShowsEveryMemberWithNulls) {
    InstalledMetadata metadata;
    // This record leaves its AIRAC cycle, size, source and digest unset, so the expected text
    // shows that unset members are written as null and not omitted. The comparison also fixes the
    // member order, the two-space indent and the lack of a final newline.
    metadata.files.push_back(installed_record("asp", "FR", "fr_asp.geojson"));
    ASSERT_TRUE(write_metadata(folders, metadata));
    EXPECT_EQ(metadata_text(),
              "{\n"
              "  \"country\": null,\n"
              "  \"updatedAt\": null,\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"key\": \"asp\",\n"
              "      \"country\": \"FR\",\n"
              "      \"file\": \"fr_asp.geojson\",\n"
              "      \"downloadedAt\": \"2026-08-20T10:15:00Z\",\n"
              "      \"airacCycle\": null,\n"
              "      \"size\": null,\n"
              "      \"active\": true,\n"
              "      \"source\": null,\n"
              "      \"sha256\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    // Equality after the round trip shows that null is read back as an unset optional, so writing
    // and reading lose nothing.
    EXPECT_EQ(read_metadata(folders), metadata);
    // Écrit par un fichier temporaire renommé : rien d'autre ne reste dans le dossier.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u);

    // The second write replaces the first one completely: the asp record is gone, and an empty
    // list is written as [] on one line.
    ASSERT_TRUE(write_metadata(folders, InstalledMetadata{"CH", "2026-08-20T10:15:00Z", {}}));
    EXPECT_EQ(metadata_text(),
              "{\n  \"country\": \"CH\",\n  \"updatedAt\": \"2026-08-20T10:15:00Z\",\n  \"files\": []\n}");
}

TEST_F(InstalledMetadataTest, LayerFilesWithoutMetadataGetFreshRecordsInCanonicalOrder) {
    // The French file is created before the Swiss one, yet the Swiss record is expected first, so
    // the result cannot simply follow creation order.
    put("fr_asp.geojson", "{}");
    put("ch_itv.geojson", "12345");
    // Rien de tout cela n'est un fichier de calque.
    put("fr_asp.geojson.tmp", "x");
    // Layer file names are matched in lower case: this upper-case name yields no record.
    put("FR_ASP.geojson", "x");
    put("notes.txt", "x");
    // A directory and a symbolic link can both carry a perfectly formed layer name. Neither may be
    // recorded, which is why the expected count stays at two although four entries here have
    // well-formed names.
    fs::create_directories(folder / "fr_nav.geojson");
    fs::create_symlink(folder / "fr_asp.geojson", folder / "de_asp.geojson");
    // A date 400 days back separates the file's modification time from the moment of the test. If
    // the sync stamped records with the current time, the comparison further down would fail.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(folder / "fr_asp.geojson", written);

    auto synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced) << synced.error();
    ASSERT_EQ(synced->files.size(), 2u);
    const auto& ch = synced->files[0];
    const auto& fr = synced->files[1];
    EXPECT_EQ(ch.file, "ch_itv.geojson");
    EXPECT_EQ(ch.key, "itv");
    EXPECT_EQ(ch.country, "CH");
    // Five bytes, the length of the text "12345". The content is not JSON, so building a record
    // does not depend on the file being parseable.
    EXPECT_EQ(ch.size, 5u);
    EXPECT_TRUE(ch.active);
    // Source and digest cannot be learned from a file found on disk, so they stay unset instead of
    // being filled with a guess.
    EXPECT_EQ(ch.source, std::nullopt);
    EXPECT_EQ(ch.sha256, std::nullopt);
    EXPECT_EQ(fr.file, "fr_asp.geojson");
    EXPECT_EQ(fr.country, "FR");
    // La date de modification, à la seconde, et le cycle AIRAC de cette date.
    const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
    // The file clock may have another epoch and a finer resolution than the system clock. The time
    // is therefore converted and floored to whole seconds before being turned into milliseconds
    // for iso_from_ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    EXPECT_EQ(fr.downloaded_at.size(), 20u);
    EXPECT_EQ(fr.downloaded_at.back(), 'Z');
    // Compares the first 19 characters, such as 2026-08-20T10:15:00, so whatever iso_from_ms puts
    // after the seconds has no influence. The final Z is checked separately.
    EXPECT_EQ(fr.downloaded_at.substr(0, 19), iso_from_ms(ms)->substr(0, 19));
    ASSERT_TRUE(fr.airac_cycle);
    EXPECT_EQ(fr.airac_cycle->size(), 4u);
    // The fresh records were also stored: reading the file again gives exactly what the sync
    // returned.
    EXPECT_EQ(read_metadata(folders), *synced);
}

TEST_F(InstalledMetadataTest, RecordOfADeletedFileDisappearsOthersKeepTheirContent) {
    put("fr_asp.geojson", "{}");
    InstalledMetadata metadata{"FR", "2026-08-20T10:15:00Z", {}};
    // This record departs from the helper's values in activation, source, digest, size and cycle,
    // and has no country. If the sync rebuilt it from the folder instead of keeping it, the
    // equality below would break.
    auto kept = installed_record("asp", std::nullopt, "fr_asp.geojson");
    kept.active = false;
    kept.source = "SIA";
    kept.sha256 = "ab";
    kept.size = 2;
    kept.airac_cycle = "2608";
    // Only fr_asp.geojson exists on disk, so the nav record is the one that has to go.
    metadata.files = {installed_record("nav", "FR", "fr_nav.geojson"), kept};
    ASSERT_TRUE(write_metadata(folders, metadata));

    auto synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced);
    // The country and update time are carried over unchanged: dropping a record during a sync does
    // not count as a new update.
    const InstalledMetadata expected{"FR", "2026-08-20T10:15:00Z", {kept}};
    EXPECT_EQ(*synced, expected);
    EXPECT_EQ(read_metadata(folders), expected);
}

TEST_F(InstalledMetadataTest, NothingChangedNothingRewrittenOrderKept) {
    put("fr_asp.geojson", "{}");
    put("ch_asp.geojson", "{}");
    InstalledMetadata metadata;
    // France before Switzerland is the reverse of canonical order. It must survive, since sorting
    // here would cause a rewrite although the set of files has not changed.
    metadata.files = {installed_record("asp", "FR", "fr_asp.geojson"), installed_record("asp", "CH", "ch_asp.geojson")};
    ASSERT_TRUE(write_metadata(folders, metadata));
    // Texte à la main : une réécriture se verrait.
    std::string text = metadata_text();
    // The writer ends its text at the closing brace, so one extra newline leaves the JSON
    // equivalent but makes the bytes recognisable. Had the sync rewritten the file, the newline
    // would be lost.
    text += "\n";
    put(METADATA_FILE_NAME, text);
    auto synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced);
    EXPECT_EQ(*synced, metadata);
    EXPECT_EQ(metadata_text(), text);
}

// Un enregistrement illisible est laissé de côté, dit en français ; les autres gardent leur
// activation et leur source.
TEST_F(InstalledMetadataTest, OneBadRecordKeepsTheOthers) {
    put("fr_asp.geojson", "{}");
    put("fr_nav.geojson", "{}");
    put("ch_apt.geojson", "{}");
    // Record 0 is complete, record 1 lacks downloadedAt, record 2 gives size as a string and
    // record 3 repeats active. Files exist for the first three but not for rpp, so rpp can neither
    // be read nor rebuilt.
    put(METADATA_FILE_NAME, R"({"country":"FR","updatedAt":null,"files":[
        {"key":"asp","country":"FR","file":"fr_asp.geojson","downloadedAt":"2026-08-20T10:15:00Z",
         "active":false,"source":"SIA"},
        {"key":"nav","country":"FR","file":"fr_nav.geojson"},
        {"key":"apt","country":"CH","file":"ch_apt.geojson","downloadedAt":"2026-08-20T10:15:00Z",
         "source":"openAIP","size":"2"},
        {"key":"rpp","country":"FR","file":"fr_rpp.geojson","downloadedAt":"2026-08-20T10:15:00Z",
         "active":false,"active":true}
    ]})");
    testing::internal::CaptureStderr();
    auto synced = read_synced_metadata(folders);
    // The captured text is taken back before the assertions, because an ASSERT that returned early
    // would leave standard error redirected for later tests.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(synced) << synced.error();
    EXPECT_NE(log.find("[DATA] enregistrement de metadata.json ignoré: missing field `downloadedAt` at /files/1"),
              std::string::npos)
        << log;
    // The location points at the member, not just the record, so a log line tells the user which
    // value has the wrong type. Indexes count from zero in the files array.
    EXPECT_NE(log.find("at /files/2/size"), std::string::npos) << log;
    EXPECT_NE(log.find("duplicate field `active` at /files/3"), std::string::npos) << log;

    // Three records result from four entries: one kept, two rebuilt from files on disk, and rpp
    // dropped for want of a file. Since the set changed, the list comes out in canonical order,
    // Switzerland first.
    ASSERT_EQ(synced->files.size(), 3u);
    EXPECT_EQ(synced->country, "FR");
    // Le premier garde son état ; les deux autres fichiers présents sont refaits depuis le dossier.
    EXPECT_EQ(synced->files[0].file, "ch_apt.geojson");
    EXPECT_EQ(synced->files[1].file, "fr_asp.geojson");
    EXPECT_FALSE(synced->files[1].active);
    EXPECT_EQ(synced->files[1].source, "SIA");
    EXPECT_EQ(synced->files[2].file, "fr_nav.geojson");
    EXPECT_TRUE(synced->files[2].active);
    EXPECT_EQ(read_metadata(folders), *synced);
}

TEST_F(InstalledMetadataTest, TornOrInvalidFileReadsEmptyAndIsRebuiltFromLayerFiles) {
    // The text stops in the middle of a file name, as after an interrupted write. read_metadata
    // has no error to return, so unreadable content gives the same value as no content.
    put(METADATA_FILE_NAME, R"({"country":"FR","files":[{"key":"asp","country":"FR","file":"fr_a)");
    EXPECT_EQ(read_metadata(folders), InstalledMetadata{});
    // Sans fichier de calque, le fichier fautif reste tel quel.
    auto synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced);
    EXPECT_TRUE(synced->files.empty());
    EXPECT_EQ(metadata_text(), R"({"country":"FR","files":[{"key":"asp","country":"FR","file":"fr_a)");

    // Once a layer file exists there is something to record, and the damaged text is replaced by a
    // readable one.
    put("fr_asp.geojson", "{}");
    synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced);
    ASSERT_EQ(synced->files.size(), 1u);
    EXPECT_EQ(read_metadata(folders), *synced);

    // In turn: null where a list is required, a repeated top-level member, text after the closing
    // brace, and a byte that is not UTF-8. Damage at this level empties the whole result, unlike a
    // bad record inside a well-formed list.
    for (const char* invalid : {R"({"files":null})", R"({"files":[],"files":[]})", "{} x", "\xff"}) {
        put(METADATA_FILE_NAME, invalid);
        EXPECT_EQ(read_metadata(folders), InstalledMetadata{}) << invalid;
    }
}

TEST_F(InstalledMetadataTest, ReadingIsLenientForUnlistedMembersAndDefaults) {
    // Unlisted members appear both at the top level and inside the record, and whitespace follows
    // the last brace. No layer file is put in the folder, which shows that read_metadata does not
    // drop records whose file is missing.
    put(METADATA_FILE_NAME, R"({"extra":{"a":1},"files":[{"key":"asp","file":"fr_asp.geojson",)"
                            R"("downloadedAt":"2026-08-20T10:15:00Z","other":[1,2],"size":null}]}  )"
                            "\n");
    auto metadata = read_metadata(folders);
    ASSERT_EQ(metadata.files.size(), 1u);
    // The record says nothing about active, and an absent value means switched on.
    EXPECT_TRUE(metadata.files[0].active);
    EXPECT_EQ(metadata.files[0].size, std::nullopt);
    EXPECT_EQ(metadata.country, std::nullopt);
}

TEST_F(InstalledMetadataTest, CanonicalOrder) {
    // Country ranks before key, a missing country comes first, and letter case is ignored: were
    // "fr" sorted after "FR", fr_asp2 would land behind fr_nav. The two French asp entries share
    // country and key, and are expected in both input and name order.
    std::vector<InstalledFileMeta> files = {
        installed_record("nav", "FR", "fr_nav.geojson"), installed_record("asp", "FR", "fr_asp.geojson"),
        installed_record("asp", std::nullopt, "x.geojson"), installed_record("asp", "CH", "ch_asp.geojson"),
        installed_record("asp", "fr", "fr_asp2.geojson"),
    };
    std::stable_sort(files.begin(), files.end(), installed_file_order);
    std::string order;
    for (const auto& file : files) order += file.file + " ";
    EXPECT_EQ(order, "x.geojson ch_asp.geojson fr_asp.geojson fr_asp2.geojson fr_nav.geojson ");
}

// Verrou empoisonné : la remise en accord répond encore, mais n'écrit rien.
TEST_F(InstalledMetadataTest, PoisonedLockReadsButNeverWrites) {
    put("fr_asp.geojson", "{}");
    try {
        // The guard must be alive when the exception leaves the block, because its destruction
        // during unwinding is what poisons the lock.
        auto held = folders.geojson_metadata_write_lock->lock();
        ASSERT_TRUE(held);
        throw std::runtime_error("faute sous le verrou");
    } catch (const std::runtime_error&) {
    }
    auto synced = read_synced_metadata(folders);
    ASSERT_TRUE(synced);
    // The record is still built from the folder and handed to the caller, even though nothing can
    // be stored.
    EXPECT_EQ(synced->files.size(), 1u);
    EXPECT_FALSE(fs::exists(folder / METADATA_FILE_NAME));
    // Verrou distinct de celui des cartes.
    EXPECT_TRUE(folders.metadata_write_lock->lock());
}

// Écriture impossible : dite sur l'erreur standard, l'appelant a quand même les enregistrements.
TEST_F(InstalledMetadataTest, WriteFailureDuringSyncIsReportedNotFatal) {
    put("fr_asp.geojson", "{}");
    // A directory occupying the metadata file's name blocks the write without relying on
    // permissions, which would not stop a test run as root.
    fs::create_directories(folder / METADATA_FILE_NAME);
    testing::internal::CaptureStderr();
    auto synced = read_synced_metadata(folders);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->files.size(), 1u);
    EXPECT_NE(log.find("[DATA] métadonnées non réécrites: écriture metadata: "), std::string::npos) << log;
}

}  // namespace
}  // namespace ventrel_lib::geojson_data
