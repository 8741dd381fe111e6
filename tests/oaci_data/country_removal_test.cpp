/*
 * Runs remove_country against real files in a temporary folder and compares both the disk and the
 * metadata with what should remain. Each test builds an InstalledData, registers countries with
 * install, calls remove_country, then looks at the files and, where it matters, at the metadata.
 * Three outcomes are covered: true when the country was listed and removed, false when it was not
 * listed, and an error when the metadata lock is poisoned.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "common/file_io.hpp"

#include "oaci_data/country_removal.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/metadata_write_lock.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ventrel_lib::oaci_data::CountryInstall;
using ventrel_lib::oaci_data::OaciMetadata;
using ventrel_lib::oaci_data::remove_country;

struct InstalledData {
    InstalledData() {
        folders.data = temp.path() / "data";
        folders.fonts = *folders.data / "fonts";
        // remove_country and poison reach the same lock through this shared pointer, so it must be
        // set before either is called.
        folders.metadata_write_lock = std::make_shared<ventrel_lib::oaci_data::MetadataWriteLock>();
        fs::create_directories(*folders.data / "terrain");
        // Base files that entry() does not name; world.pmtiles has to outlive even the last
        // country.
        for (const char* name : {"world.pmtiles", "terrain_world_v1_terrarium.pmtiles"}) touch(root() / name);
        touch(*folders.fonts / "Noto Sans Bold" / "0-255.pbf");
    }
    const fs::path& root() const { return *folders.data; }
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    // Pose les fichiers de l'entrée et l'inscrit.
    void install(const std::string& code, const CountryInstall& entry) {
        for (const auto& name : {entry.pmtiles, entry.peak_file, entry.railway_file, entry.terrain_terrarium,
                                 entry.terrain_hypsometric}) {
            // An empty name or one with a slash is registered without a file being made:
            // "../garde.txt" would land outside root, so its test creates that file itself.
            if (!name.empty() && name.find('/') == std::string::npos) touch(root() / name);
        }
        for (const auto& name : entry.agglomeration_files) touch(root() / name);
        for (const auto& name : entry.terrain_files) touch(root() / "terrain" / name);
        // Read, change, write back: installing CH after FR keeps the FR entry.
        auto metadata = ventrel_lib::oaci_data::read_metadata(folders);
        metadata.countries[code] = entry;
        metadata.world_build = "distribution:w1";
        // ASSERT in a helper only leaves install; the calling test goes on.
        ASSERT_TRUE(ventrel_lib::oaci_data::write_metadata(folders, metadata).ok());
    }

    ventrel_test::TempDir temp;
    ventrel_lib::app_context::DataFolders folders;
};

// Three names do not depend on cc: partagé.dem, relief_commun.pmtiles and rail_commun.geojson. Two
// entries built here share exactly those files, while "fr" gets fr.pmtiles, fr_1.dem and so on for
// itself.
CountryInstall entry(const std::string& cc) {
    return {cc + ".pmtiles", "distribution:v1", {cc + "_1.dem", "partagé.dem"}, cc + "_tr.pmtiles",
            "relief_commun.pmtiles", {cc + "_a.geojson", cc + "_b.geojson"}, cc + "_peak.geojson", "rail_commun.geojson"};
}

TEST(RemoveCountry, DeletesOwnFilesKeepsSharedOnesUntilTheLastCountryGoes) {
    InstalledData data;
    data.install("FR", entry("fr"));
    data.install("CH", entry("ch"));
    const fs::path& root = data.root();

    // Surrounding spaces and lower case still have to reach the key FR.
    auto removed = remove_country(data.folders, " fr ");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_TRUE(*removed);
    for (const fs::path& gone : {root / "fr.pmtiles", root / "fr_a.geojson", root / "fr_peak.geojson",
                                 root / "terrain" / "fr_1.dem", root / "fr_tr.pmtiles"}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
    }
    // Nommés aussi par CH, quel que soit leur rôle : relief, archive de relief, voies ferrées.
    for (const fs::path& kept : {root / "terrain" / "partagé.dem", root / "relief_commun.pmtiles",
                                 root / "rail_commun.geojson", root / "world.pmtiles",
                                 root / "terrain_world_v1_terrarium.pmtiles",
                                 root / "fonts" / "Noto Sans Bold" / "0-255.pbf"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    auto metadata = ventrel_lib::oaci_data::read_metadata(data.folders);
    EXPECT_FALSE(metadata.countries.contains("FR"));
    EXPECT_EQ(metadata.world_build, "distribution:w1");

    // value_or(false) makes an error and an unlisted country fail alike. With CH gone no entry
    // names the shared files any more, so they go too.
    ASSERT_TRUE(remove_country(data.folders, "CH").value_or(false));
    EXPECT_FALSE(fs::exists(root / "terrain" / "partagé.dem"));
    EXPECT_FALSE(fs::exists(root / "relief_commun.pmtiles"));
    EXPECT_FALSE(fs::exists(root / "rail_commun.geojson"));
    EXPECT_TRUE(fs::exists(root / "world.pmtiles"));
    EXPECT_TRUE(ventrel_lib::oaci_data::read_metadata(data.folders).countries.empty());
}

TEST(RemoveCountry, UnlistedCountryLeavesTheMetadataFileUntouched) {
    InstalledData data;
    data.install("FR", entry("fr"));
    const auto file = data.root() / "oaci-data.json";
    // The size alone would miss a rewrite with the same content, hence the time as well.
    const auto before = fs::last_write_time(file);
    const auto size = fs::file_size(file);
    auto removed = remove_country(data.folders, "BE");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(*removed);
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(fs::file_size(file), size);
}

TEST(RemoveCountry, NamesThatAreNotPlainFileNamesAreNeverDeleted) {
    InstalledData data;
    CountryInstall odd = entry("fr");
    odd.peak_file = "../garde.txt";
    // root joined with an empty name is root itself, which is why that folder is checked below.
    odd.railway_file = "";
    odd.pmtiles = "world.pmtiles";
    data.install("FR", odd);
    InstalledData::touch(data.temp.path() / "garde.txt");
    // Un dossier à la place d'un fichier n'est pas retiré, et le retrait continue.
    fs::remove(data.root() / "fr_a.geojson");
    fs::create_directories(data.root() / "fr_a.geojson");
    ASSERT_TRUE(remove_country(data.folders, "FR").value_or(false));
    EXPECT_TRUE(fs::exists(data.temp.path() / "garde.txt"));
    EXPECT_TRUE(fs::exists(data.root() / "world.pmtiles"));
    EXPECT_TRUE(fs::is_directory(data.root()));
    EXPECT_TRUE(fs::is_directory(data.root() / "fr_a.geojson"));
    // fr_b comes after fr_a in the list, so its absence shows that the folder in the way did not
    // stop the removal.
    EXPECT_FALSE(fs::exists(data.root() / "fr_b.geojson"));
}

// Une faute (exception) pendant que le verrou est tenu le déclare empoisonné.
void poison(ventrel_lib::app_context::DataFolders& folders) {
    try {
        // held is released while the exception unwinds the stack, and that is what marks the lock.
        auto held = folders.metadata_write_lock->lock();
        throw std::runtime_error("faute simulée");
    } catch (const std::runtime_error&) {
    }
}

TEST(RemoveCountry, PoisonedLockFailsWithoutTouchingAnything) {
    InstalledData data;
    data.install("FR", entry("fr"));
    const auto before = ventrel_lib::read_file_bytes(data.root() / "oaci-data.json");
    poison(data.folders);
    const auto removed = remove_country(data.folders, "FR");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "verrou metadata OACI empoisonné");
    EXPECT_TRUE(fs::exists(data.root() / "fr.pmtiles"));
    // The fallbacks differ, so two failed reads cannot pass as equal.
    EXPECT_EQ(ventrel_lib::read_file_bytes(data.root() / "oaci-data.json").value_or(""), before.value_or("-"));
}

}  // namespace
