/*
 * Checks two decisions about installed country data against real files in a temporary root. One is
 * whether a distributed package is already present, judged by file names, places and sizes; the
 * other is which files of a previous install may be deleted once the metadata names a newer one.
 * The fixture writes files of chosen sizes and builds the matching descriptions, and a test then
 * spoils one side or the other. For deletion, the metadata passed in must already hold the new
 * entry, since files named there are kept.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/setup.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_package.hpp"
#include "oaci_data/paths.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
namespace fs = std::filesystem;

// Members are public because the case table's lambdas reach them through an InstalledPackage
// reference; a class derived from the fixture may not use protected members that way.
class InstalledPackage : public ::testing::Test {
public:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a root that
    // was not initialised.
    void SetUp() override { ASSERT_TRUE(init_root(root()).ok()); }

    fs::path root() const { return *folders_.data; }

    // Writes exactly size bytes and replaces what was there, so calling it again with 39 shortens
    // a 40-byte file. The content is filler: these tests vary names, places and sizes.
    void put(const fs::path& path, std::size_t size) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }

    // Static, so that lambdas without a capture can call it. The second value is built from the
    // size: size 40 gives "fr/40".
    static DistributedArtifact artifact(std::string file, std::uint64_t size) {
        return {std::move(file), "fr/" + std::to_string(size), size, ""};
    }

    // Paquet complet sur le disque, polices comprises.
    DistributedCountry complete_package() const {
        DistributedCountry package;
        package.version = "2026.1";
        package.pmtiles = artifact("fr.pmtiles", 40);
        package.terrain = {artifact("Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem", 12)};
        package.agglomerations = {artifact("fr_agglo_a.geojson", 5), artifact("fr_agglo_b.geojson", 6)};
        package.peak = artifact("fr_peaks.geojson", 7);
        package.railway = artifact("fr_rail.geojson", 8);
        put(root() / "fr.pmtiles", 40);
        put(root() / "terrain" / "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem", 12);
        put(root() / "fr_agglo_a.geojson", 5);
        put(root() / "fr_agglo_b.geojson", 6);
        put(root() / "fr_peaks.geojson", 7);
        put(root() / "fr_rail.geojson", 8);
        for (auto font : GLYPH_FONTS) {
            for (auto range : GLYPH_RANGES) put(*font_path(folders_, font, range), 3);
        }
        return package;
    }

    // Announces the 3 bytes that complete_package() writes for each font file; the two numbers
    // must change together.
    std::vector<DistributedFont> fonts() const {
        std::vector<DistributedFont> list;
        for (auto font : GLYPH_FONTS) {
            for (auto range : GLYPH_RANGES) list.push_back({std::string(font), std::string(range), "k", 3, ""});
        }
        return list;
    }

    // dir_ must stay ahead of folders_, which is initialised from its path.
    ventrel_test::TempDir dir_;
    ventrel_lib::app_context::DataFolders folders_ = ventrel_lib::data_folders_under(dir_.path());
};

// Each case changes either the disk or the description, and the two must no longer match. A size
// is wrong by one byte in either direction, 39 or 41 for 40. The optional terrain archives count
// once announced: absent gives false, present at the right size gives true.
TEST_F(InstalledPackage, PresentOnlyWhenEveryFileHasItsAnnouncedSize) {
    const struct {
        const char* label;
        // A plain function pointer, so the lambdas cannot capture; the fixture and the package
        // come in as arguments.
        void (*spoil)(InstalledPackage&, DistributedCountry&);
        bool present;
    } cases[] = {
        {"paquet complet", [](InstalledPackage&, DistributedCountry&) {}, true},
        {"archive courte d'un octet",
         [](InstalledPackage& t, DistributedCountry&) { t.put(t.root() / "fr.pmtiles", 39); }, false},
        {"archive plus longue",
         [](InstalledPackage& t, DistributedCountry&) { t.put(t.root() / "fr.pmtiles", 41); }, false},
        {"police absente",
         [](InstalledPackage& t, DistributedCountry&) {
             fs::remove(*font_path(t.folders_, "Noto Sans Italic", "8192-8447"));
         },
         false},
        {"relief rangé hors du dossier terrain",
         [](InstalledPackage& t, DistributedCountry&) {
             // The file keeps its name and size and changes folder only, so the place must be what
             // fails.
             fs::rename(t.root() / "terrain" / "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem",
                        t.root() / "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem");
         },
         false},
        {"archive de relief annoncée mais absente",
         [](InstalledPackage&, DistributedCountry& p) {
             p.terrain_rasters.terrarium = artifact("fr_terrarium.pmtiles", 9);
         },
         false},
        {"archives de relief présentes",
         [](InstalledPackage& t, DistributedCountry& p) {
             p.terrain_rasters.terrarium = artifact("fr_terrarium.pmtiles", 9);
             p.terrain_rasters.hypsometric = artifact("fr_hypso.pmtiles", 10);
             t.put(t.root() / "fr_terrarium.pmtiles", 9);
             t.put(t.root() / "fr_hypso.pmtiles", 10);
         },
         true},
        {"nom refusé", [](InstalledPackage&, DistributedCountry& p) { p.peak.file = "../fr_peaks.geojson"; }, false},
        {"agglomération de mauvais type",
         [](InstalledPackage& t, DistributedCountry& p) {
             p.agglomerations[0] = artifact("fr_agglo_a.zip", 5);
             // The .zip is on disk with the announced 5 bytes, which leaves its type as the reason
             // for the refusal.
             t.put(t.root() / "fr_agglo_a.zip", 5);
         },
         false},
    };
    for (const auto& c : cases) {
        // Cases leave files behind, such as the two terrain archives, so the root is rebuilt to
        // keep one case from satisfying the next.
        fs::remove_all(root());
        ASSERT_TRUE(init_root(root()).ok());
        // The complete package has to be written before spoil runs, or it would put back the file
        // the case has just damaged.
        auto package = complete_package();
        c.spoil(*this, package);
        EXPECT_EQ(distributed_package_present(folders_, package, fonts()), c.present) << c.label;
    }
}

TEST_F(InstalledPackage, PresenceNeedsTheDataRoot) {
    auto package = complete_package();
    ventrel_lib::app_context::DataFolders not_ready;
    // The files are on disk both times, and only the folders differ. An empty font list asks for
    // no font, so the second call succeeds.
    EXPECT_FALSE(distributed_package_present(not_ready, package, {}));
    EXPECT_TRUE(distributed_package_present(folders_, package, {}));
}

// Names follow the stem except the terrain file, which is the same for each stem: two installs
// made here share it. The two terrain archive names stay empty.
CountryInstall install_named(std::string stem) {
    CountryInstall install;
    install.pmtiles = stem + ".pmtiles";
    install.source_build = "distribution:1";
    install.terrain_files = {"Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem"};
    install.agglomeration_files = {stem + "_agglo_a.geojson", stem + "_agglo_b.geojson"};
    install.peak_file = stem + "_peaks.geojson";
    install.railway_file = stem + "_rail.geojson";
    return install;
}

TEST_F(InstalledPackage, FilePathsLeaveOutEmptyAndUnsafeNames) {
    auto install = install_named("fr");
    install.terrain_hypsometric = "fr_hypso.pmtiles";
    // A name with a slash is left out of the set instead of being joined to the root, and so is
    // the empty terrarium name. The terrain file is the one placed under the terrain folder.
    install.peak_file = "sub/fr_peaks.geojson";
    const auto paths = install_file_paths(root(), install);
    const std::set<fs::path> expected = {
        root() / "fr.pmtiles",
        root() / "fr_agglo_a.geojson",
        root() / "fr_agglo_b.geojson",
        root() / "fr_rail.geojson",
        root() / "fr_hypso.pmtiles",
        root() / "terrain" / "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem",
    };
    EXPECT_EQ(paths, expected);
}

TEST_F(InstalledPackage, SupersededFilesGoUnlessAnotherCountryNamesThem) {
    // FR et MC partagent un fichier d'agglomérations et un raster de relief.
    auto previous = install_named("fr");
    previous.agglomeration_files = {"riviera_agglo.geojson", "fr_agglo_b.geojson"};
    auto monaco = install_named("mc");
    monaco.agglomeration_files = {"riviera_agglo.geojson", "mc_agglo_b.geojson"};
    auto next = install_named("fr");
    next.source_build = "distribution:2";
    next.agglomeration_files = {"fr2_agglo_a.geojson", "fr2_agglo_b.geojson"};
    // The new FR entry drops the shared terrain file, so the MC entry is what keeps it on disk.
    next.terrain_files = {};
    for (const auto& path : install_file_paths(root(), previous)) put(path, 1);
    for (const auto& path : install_file_paths(root(), monaco)) put(path, 1);
    for (const auto& path : install_file_paths(root(), next)) put(path, 1);

    OaciMetadata metadata;
    metadata.countries = {{"FR", next}, {"MC", monaco}};
    // The new FR entry still names fr.pmtiles and its peak and rail files. That leaves the terrain
    // file, riviera_agglo.geojson and fr_agglo_b.geojson; MC names the first two, so one file is
    // deleted.
    auto removed = remove_superseded_install_files(root(), previous, metadata);
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(*removed, 1u);  // fr_agglo_b.geojson seulement
    EXPECT_FALSE(fs::exists(root() / "fr_agglo_b.geojson"));
    EXPECT_TRUE(fs::exists(root() / "riviera_agglo.geojson"));
    EXPECT_TRUE(fs::exists(root() / "terrain" / "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem"));
    EXPECT_TRUE(fs::exists(root() / "fr.pmtiles"));
    EXPECT_TRUE(fs::exists(root() / "fr2_agglo_a.geojson"));

    // Sans monaco, le raster partagé et l'agglomération commune partent ; un fichier déjà
    // absent n'est pas compté.
    metadata.countries.erase("MC");
    fs::remove(root() / "riviera_agglo.geojson");
    removed = remove_superseded_install_files(root(), previous, metadata);
    ASSERT_TRUE(removed.ok()) << removed.error();
    // Three old names are now unclaimed, but riviera_agglo.geojson was removed by hand above and
    // fr_agglo_b.geojson by the first call. The terrain file alone is deleted and counted.
    EXPECT_EQ(*removed, 1u);
    EXPECT_FALSE(fs::exists(root() / "terrain" / "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem"));
}

TEST_F(InstalledPackage, ReplacedAgglomerationsAreTheOnlyDeletions) {
    const auto previous = install_named("fr");
    auto next = previous;
    next.agglomeration_files = {"fr_agglo_c.geojson", "fr_agglo_d.geojson"};
    for (const auto& path : install_file_paths(root(), previous)) put(path, 1);
    OaciMetadata metadata;
    metadata.countries = {{"FR", next}};
    auto removed = remove_superseded_install_files(root(), previous, metadata);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, 2u);
    EXPECT_FALSE(fs::exists(root() / "fr_agglo_a.geojson"));
    EXPECT_FALSE(fs::exists(root() / "fr_agglo_b.geojson"));
    EXPECT_TRUE(fs::exists(root() / "fr.pmtiles"));
    // Without a previous install there is nothing to replace: the call succeeds and reports zero.
    EXPECT_EQ(remove_superseded_install_files(root(), std::nullopt, metadata).value(), 0u);
}

// Ni dossier à la place d'un fichier, ni fichier du fond mondial, même nommés par une vieille entrée.
TEST_F(InstalledPackage, NeverDeletesAFolderOrAWorldFile) {
    auto previous = install_named("fr");
    previous.terrain_terrarium = "world.pmtiles";
    OaciMetadata metadata;
    metadata.countries = {{"FR", install_named("fr2")}};
    // An empty folder is something std::filesystem::remove would delete, so its survival shows
    // that it was refused for being a folder.
    fs::create_directory(root() / "fr_rail.geojson");
    put(root() / "world.pmtiles", 1);
    auto removed = remove_superseded_install_files(root(), previous, metadata);
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(fs::is_directory(root() / "fr_rail.geojson"));
    EXPECT_TRUE(fs::exists(root() / "world.pmtiles"));
}

TEST_F(InstalledPackage, UndeletableFileStopsWithItsPath) {
    auto previous = install_named("fr");
    OaciMetadata metadata;
    metadata.countries = {{"FR", install_named("fr2")}};
    // Un dossier non vide à la place du fichier ne se supprime pas, même pour root.
    put(root() / "fr_peaks.geojson" / "dedans", 1);
    auto removed = remove_superseded_install_files(root(), previous, metadata);
    ASSERT_FALSE(removed.ok());
    // rfind with position 0 is a prefix test. The text after the path is the reason for the
    // failure and is left open here.
    EXPECT_EQ(removed.error().rfind("suppression de l'ancienne donnée " + (root() / "fr_peaks.geojson").string() + ": ",
                                    0),
              0u)
        << removed.error();
}

}  // namespace
