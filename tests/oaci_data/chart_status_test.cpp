/*
 * Checks the JSON state that read_oaci_data_status builds from the files on disk and the recorded
 * country metadata. The ChartStatus fixture prepares a data root in a temporary folder; a test
 * puts files there, records the installs that name them, then calls status() and compares fields.
 * Disk and metadata are written separately, so a test can make them disagree. Later tests follow
 * an escaped address through a real loopback server, repeat the get_oaci_data_status command
 * through the dispatcher, and read the state with no root at all.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/setup.hpp"
#include "common/sha256.hpp"
#include "oaci_data/chart_status.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_data/world_relief.hpp"
#include "support/loopback_client.hpp"
#include "support/dispatch.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Archive réduite à ce que lit l'examen de la couche de support : en-tête v3 et métadonnées en clair.
std::string support_archive(bool with_support_layer) {
    // The supportLayers field depends on this layer id: the archive that lists only roads must be
    // reported without support layers.
    const std::string metadata = with_support_layer ? R"({"vector_layers":[{"id":"ventrel_support"}]})"
                                                    : R"({"vector_layers":[{"id":"roads"}]})";
    std::string header(127, '\0');
    header.replace(0, 7, "PMTiles");
    header[7] = 3;
    // Writes two 64-bit little-endian numbers: the metadata offset at byte 24 and its length at
    // byte 32. The offset is 127 because the metadata follows the header directly. The roads text
    // is 34 bytes long, so byte 32 holds 0x22 and the next seven stay zero.
    for (int i = 0; i < 8; ++i) {
        header[static_cast<std::size_t>(24 + i)] = static_cast<char>((127ull >> (8 * i)) & 0xff);
        header[static_cast<std::size_t>(32 + i)] = static_cast<char>((metadata.size() >> (8 * i)) & 0xff);
    }
    // In the PMTiles v3 header this byte gives the internal compression, and 1 means none, so the
    // metadata can be read as it stands.
    header[97] = 1;
    return header + metadata;
}

// Members are public because the table of IncompleteCountriesKeepWhatIsOnDisk reaches them through
// a ChartStatus reference, which protected access from the derived test class would not allow.
class ChartStatus : public ::testing::Test {
public:
    // A fatal failure here makes googletest skip the test body, so no test runs on a root that was
    // not initialised.
    void SetUp() override { ASSERT_TRUE(init_root(root()).ok()); }

    fs::path root() const { return *folders_.data; }

    void put(const fs::path& path, const std::string& bytes) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // One file for each pair of font and range. Calling it again restores a deleted font, which
    // the table of incomplete countries relies on between rows.
    void put_fonts() const {
        for (auto font : GLYPH_FONTS) {
            for (auto range : GLYPH_RANGES) put(*font_path(folders_, font, range), "g");
        }
    }

    void put_world() const {
        put(root() / WORLD_ARCHIVE, "monde");
        put(root() / WORLD_TERRARIUM_ARCHIVE, "t");
        put(root() / WORLD_HYPSOMETRIC_ARCHIVE, "h");
    }

    // Pays complet par ses rasters de relief, archive avec couche de support.
    CountryInstall put_country(const std::string& stem) const {
        CountryInstall install;
        install.pmtiles = stem + ".pmtiles";
        install.source_build = "distribution:2026.1";
        install.terrain_files = {"Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem"};
        install.agglomeration_files = {stem + "_agglo_a.geojson", stem + "_agglo_b.geojson"};
        install.peak_file = stem + "_peaks.geojson";
        install.railway_file = stem + "_rail.geojson";
        put(root() / install.pmtiles, support_archive(true));
        // Rasters live in the terrain subfolder, unlike the other files of a country, which sit
        // directly in the root.
        put(root() / "terrain" / install.terrain_files[0], "dem");
        for (const auto& name : install.agglomeration_files) put(root() / name, "{}");
        put(root() / install.peak_file, "{}");
        put(root() / install.railway_file, "{}");
        return install;
    }

    // Replaces the whole metadata file: countries not passed in are gone, and record({}) leaves
    // none. The file also gets a new modification date, even for the same content.
    void record(const std::map<std::string, CountryInstall>& countries) const {
        OaciMetadata metadata;
        for (const auto& [code, install] : countries) metadata.countries[code] = install;
        ASSERT_TRUE(write_metadata(folders_, metadata).ok());
    }

    ordered_json status() const {
        // EXPECT is used because a fatal assertion cannot appear in a function that returns a
        // value; after a failure the caller receives a null JSON value.
        auto read = read_oaci_data_status(folders_);
        EXPECT_TRUE(read.ok()) << read.error();
        return read ? *read : ordered_json();
    }

    // ordered_json keeps insertion order, so comparing this list checks the order of the fields as
    // well as their presence.
    static std::vector<std::string> keys(const ordered_json& object) {
        std::vector<std::string> names;
        for (const auto& item : object.items()) names.push_back(item.key());
        return names;
    }

    // Suffixe « ?v={taille}-{ms} » attendu d'un fichier.
    std::string version_of(const fs::path& path, std::uint64_t size) const {
        struct stat metadata {};
        EXPECT_EQ(::stat(path.c_str(), &metadata), 0);
        // Whole milliseconds, with the rest cut off: 12 s and 345678901 ns give 12345. The size
        // comes from the caller and is not compared with the file, since some addresses are
        // expected to carry 0.
        const auto ms = static_cast<std::uint64_t>(metadata.st_mtim.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(metadata.st_mtim.tv_nsec) / 1'000'000u;
        return "?v=" + std::to_string(size) + "-" + std::to_string(ms);
    }

    // Must stay declared before folders_, whose initialiser uses its path.
    ventrel_test::TempDir dir_;
    ventrel_lib::app_context::DataFolders folders_ = ventrel_lib::data_folders_under(dir_.path());
};

TEST_F(ChartStatus, EmptyRootIsNotReadyAndVersionsOnlyTheWorldRelief) {
    const auto s = status();
    EXPECT_EQ(keys(s), (std::vector<std::string>{"ready", "dataDir", "worldUrl", "terrainVersion", "countries"}));
    EXPECT_EQ(s["ready"], false);
    EXPECT_EQ(s["dataDir"], root().string());
    EXPECT_TRUE(s["worldUrl"].is_null());
    EXPECT_EQ(s["countries"], ordered_json::array());
    // With no terrain file or country present, the version is the SHA-256 of the world relief
    // digest's raw bytes, so it is never empty.
    const auto& relief = world_relief_digest();
    EXPECT_EQ(s["terrainVersion"],
              ventrel_lib::hex_lower(ventrel_lib::sha256(std::string_view(
                  reinterpret_cast<const char*>(relief.data()), relief.size()))));
}

TEST_F(ChartStatus, ReadyNeedsTheWorldAndBothWorldReliefArchives) {
    put(root() / WORLD_ARCHIVE, "monde");
    put(root() / WORLD_TERRARIUM_ARCHIVE, "t");
    auto s = status();
    // Two of the three world archives are not enough for ready, yet worldUrl is already given
    // because its own file exists. The 5 is the length of "monde".
    EXPECT_EQ(s["ready"], false);
    EXPECT_EQ(s["worldUrl"],
              "http://127.0.0.1:14300/oaci-data/world.pmtiles" + version_of(root() / WORLD_ARCHIVE, 5));
    // Un dossier au nom de l'archive n'est pas un fichier.
    fs::create_directory(root() / WORLD_HYPSOMETRIC_ARCHIVE);
    EXPECT_EQ(status()["ready"], false);
    // The folder has to go first, since a file cannot be opened for writing under the name of an
    // existing directory.
    fs::remove(root() / WORLD_HYPSOMETRIC_ARCHIVE);
    put(root() / WORLD_HYPSOMETRIC_ARCHIVE, "h");
    EXPECT_EQ(status()["ready"], true);
}

TEST_F(ChartStatus, CompleteCountryEntryInPageOrder) {
    put_world();
    put_fonts();
    auto fr = put_country("fr");
    fr.terrain_terrarium = "fr_terrarium.pmtiles";
    fr.terrain_hypsometric = "fr_hypso.pmtiles";
    put(root() / fr.terrain_terrarium, "tt");
    put(root() / fr.terrain_hypsometric, "hh");
    record({{"FR", fr}});

    const auto entry = status()["countries"][0];
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"country", "installed", "sourceBuild", "continent",
                                                     "countryBounds", "continentBounds", "pmtilesUrl", "pmtilesSize",
                                                     "terrainTerrariumUrl", "terrainHypsometricUrl", "terrainTiles",
                                                     "agglomerationUrls", "peakUrl", "railwayUrl", "supportLayers"}));
    const std::string base = "http://127.0.0.1:14300/oaci-data/";
    // 171 bytes: 127 of header and 44 of metadata.
    const auto archive_size = support_archive(true).size();
    EXPECT_EQ(entry["country"], "FR");
    EXPECT_EQ(entry["installed"], true);
    EXPECT_EQ(entry["sourceBuild"], "distribution:2026.1");
    EXPECT_EQ(entry["pmtilesUrl"], base + "fr.pmtiles" + version_of(root() / "fr.pmtiles", archive_size));
    EXPECT_EQ(entry["pmtilesSize"], archive_size);
    // The relief, peak and railway addresses carry size 0 although their files are not empty ("tt"
    // is two bytes), so their version changes with the date alone. The main archive's address
    // carries its real size.
    EXPECT_EQ(entry["terrainTerrariumUrl"],
              base + "fr_terrarium.pmtiles" + version_of(root() / "fr_terrarium.pmtiles", 0));
    EXPECT_EQ(entry["terrainHypsometricUrl"], base + "fr_hypso.pmtiles" + version_of(root() / "fr_hypso.pmtiles", 0));
    EXPECT_EQ(entry["terrainTiles"], 1);
    // Agglomeration addresses have no version suffix.
    EXPECT_EQ(entry["agglomerationUrls"],
              ordered_json::array({base + "fr_agglo_a.geojson", base + "fr_agglo_b.geojson"}));
    EXPECT_EQ(entry["peakUrl"], base + "fr_peaks.geojson" + version_of(root() / "fr_peaks.geojson", 0));
    EXPECT_EQ(entry["railwayUrl"], base + "fr_rail.geojson" + version_of(root() / "fr_rail.geojson", 0));
    EXPECT_EQ(entry["supportLayers"], true);
    // Emprise de la région grossie de la France, et celle de l'Europe.
    EXPECT_EQ(entry["continent"], "Europe");
    // Both boxes are in degrees, in the order west, south, east, north.
    const auto box = entry["countryBounds"];
    ASSERT_TRUE(box.is_array()) << box;
    EXPECT_LT(box[0].get<double>(), -5.2);  // Ouessant, grossi
    EXPECT_GT(box[2].get<double>(), 9.6);   // la Corse, grossie
    EXPECT_LT(box[1].get<double>(), 41.3);
    EXPECT_GT(box[3].get<double>(), 51.1);
    EXPECT_LT(box[2].get<double>(), 11.0);  // pas les départements d'outre-mer, unités à part
    const auto europe = entry["continentBounds"];
    ASSERT_TRUE(europe.is_array()) << europe;
    EXPECT_LT(europe[0].get<double>(), box[0].get<double>());
    EXPECT_GT(europe[3].get<double>(), 70.0);
}

TEST_F(ChartStatus, IncompleteCountriesKeepWhatIsOnDisk) {
    put_world();
    put_fonts();
    struct Case {
        const char* label;
        // A plain function pointer takes only lambdas without captures, so the fixture is passed
        // as an argument. It runs after put_country and before record, and may change the files,
        // the description or both.
        void (*spoil)(const ChartStatus&, CountryInstall&);
        bool installed;
    };
    const Case cases[] = {
        {"complet par ses rasters", [](const ChartStatus&, CountryInstall&) {}, true},
        {"une police manquante",
         [](const ChartStatus& t, CountryInstall&) { fs::remove(*font_path(t.folders_, "Noto Sans Bold", "0-255")); },
         false},
        {"trois agglomérations",
         [](const ChartStatus& t, CountryInstall& c) {
             // The third file does exist, so the refusal comes from the number of agglomerations,
             // not from a missing file.
             c.agglomeration_files.push_back("zz_agglo_c.geojson");
             t.put(t.root() / "zz_agglo_c.geojson", "{}");
         },
         false},
        {"un raster sur deux, sans archives de relief",
         [](const ChartStatus&, CountryInstall& c) { c.terrain_files.push_back("absent.dem"); }, false},
        {"un raster sur deux, archives de relief présentes",
         [](const ChartStatus& t, CountryInstall& c) {
             // The missing raster is the same as in the row above; having both relief archives on
             // disk is what makes the country complete here.
             c.terrain_files.push_back("absent.dem");
             c.terrain_terrarium = "zz_t.pmtiles";
             c.terrain_hypsometric = "zz_h.pmtiles";
             t.put(t.root() / "zz_t.pmtiles", "t");
             t.put(t.root() / "zz_h.pmtiles", "h");
         },
         true},
        {"sans voie ferrée", [](const ChartStatus& t, CountryInstall& c) { fs::remove(t.root() / c.railway_file); },
         false},
        {"nom avec un dossier",
         [](const ChartStatus& t, CountryInstall& c) {
             // The file is present in the subfolder, so it is the name containing a folder that is
             // refused.
             c.peak_file = "sous/zz_peaks.geojson";
             t.put(t.root() / "sous" / "zz_peaks.geojson", "{}");
         },
         false},
    };
    for (const auto& c : cases) {
        // All rows share one root. put_country writes the standard files again, which brings back
        // a deleted railway; extra files from earlier rows remain but are no longer named by the
        // metadata.
        auto zz = put_country("zz");
        c.spoil(*this, zz);
        record({{"ZZ", zz}});
        const auto entry = status()["countries"][0];
        EXPECT_EQ(entry["installed"], c.installed) << c.label;
        // Only a complete country gets an archive address, while the size, agglomerations, support
        // layers and count of rasters found are reported either way.
        EXPECT_EQ(entry["pmtilesUrl"].is_string(), c.installed) << c.label;
        EXPECT_EQ(entry["pmtilesSize"], support_archive(true).size()) << c.label;
        EXPECT_FALSE(entry["agglomerationUrls"].empty()) << c.label;
        EXPECT_EQ(entry["supportLayers"], true) << c.label;
        EXPECT_EQ(entry["terrainTiles"], 1) << c.label;
        // ZZ has no known region, so even the installed row expects null here.
        EXPECT_TRUE(entry["continent"].is_null() && entry["countryBounds"].is_null() &&
                    entry["continentBounds"].is_null())
            << c.label;
        // Without this, the row that deletes a font would make the following rows fail for that
        // reason instead of their own.
        put_fonts();
    }
}

TEST_F(ChartStatus, CountriesSortedAndMissingArchiveShownAsSuch) {
    // put_world() is not called, and CH is still expected as installed: a country's state does not
    // depend on the world archives.
    put_fonts();
    auto ch = put_country("ch");
    auto be = put_country("be");
    fs::remove(root() / be.pmtiles);
    put(root() / ch.pmtiles, support_archive(false));
    record({{"CH", ch}, {"BE", be}});
    const auto countries = status()["countries"];
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(countries[0]["country"], "BE");
    EXPECT_EQ(countries[0]["installed"], false);
    EXPECT_TRUE(countries[0]["pmtilesSize"].is_null());
    EXPECT_EQ(countries[0]["supportLayers"], false);
    EXPECT_EQ(countries[1]["country"], "CH");
    EXPECT_EQ(countries[1]["installed"], true);
    EXPECT_EQ(countries[1]["supportLayers"], false);
}

TEST_F(ChartStatus, TerrainVersionFollowsTheTerrainSources) {
    const auto empty = status()["terrainVersion"].get<std::string>();
    // SHA-256 gives 256 bits, hence 64 hexadecimal digits, expected in lower case.
    EXPECT_EQ(empty.size(), 64u);
    EXPECT_EQ(empty.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto fr = put_country("fr");
    record({{"FR", fr}});
    const auto with_fr = status();
    EXPECT_NE(with_fr["terrainVersion"], empty);
    // Sans changement sur le disque : deux états identiques, adresses comprises.
    EXPECT_EQ(status(), with_fr);

    // Même contenu réécrit, nouvelle date : nouvelle version.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    record({{"FR", fr}});
    const auto rewritten = status()["terrainVersion"];
    EXPECT_NE(rewritten, with_fr["terrainVersion"]);

    put(root() / WORLD_TERRARIUM_ARCHIVE, "relief mondial");
    const auto with_world_relief = status()["terrainVersion"];
    EXPECT_NE(with_world_relief, rewritten);

    record({});
    EXPECT_NE(status()["terrainVersion"], with_world_relief);
}

// Characters with a meaning in an address must be escaped in the name, or "fr?v=1.pmtiles" would
// be cut at its question mark. The é is two bytes in UTF-8, hence two escapes. The suffix's own
// question mark stays bare because it does start the query.
TEST_F(ChartStatus, UnusualFileNamesStayOneAddressSegment) {
    const struct {
        const char* name;
        const char* address;
    } cases[] = {
        {"fr 2026.pmtiles", "fr%202026.pmtiles"},
        {"fr?v=1.pmtiles", "fr%3Fv%3D1.pmtiles"},
        {"fr#a.pmtiles", "fr%23a.pmtiles"},
        {"100%.pmtiles", "100%25.pmtiles"},
        {"carte-é.pmtiles", "carte-%C3%A9.pmtiles"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oaci_file_address(c.name, 12, 34), std::string("http://127.0.0.1:14300/oaci-data/") + c.address +
                                                         "?v=12-34")
            << c.name;
    }
    // L'adresse rendue mène au fichier par la vraie route.
    put(root() / "fr?v=1 #%.pmtiles", "contenu");
    ventrel_test::LoopbackServer server(ventrel_test::test_router(ventrel_test::unreachable_upstreams(), folders_));
    const std::string address = oaci_short_address("fr?v=1 #%.pmtiles");
    // Only the path is kept, with its escapes, because the test server listens on a port of its
    // own instead of 14300.
    const std::string path = address.substr(std::string("http://127.0.0.1:14300").size());
    const auto reply = ventrel_test::send_request(server.port(), {"GET", path});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "contenu");
}

// La page redemande l'état à chaque bascule et après chaque installation : la commande, appelée
// de suite, répond chaque fois et rend ce qu'elle a pris des dossiers gérés.
TEST(ChartStatusCommand, RepeatedCallsKeepTheManagedFolders) {
    ventrel_test::TempDir dir;
    const ventrel_lib::app_context::AppHandle app(ventrel_lib::app_context::headless_platform(dir.path()));
    const auto prepared = ventrel_lib::prepare_data_folders(app);
    ASSERT_TRUE(prepared.chart_root.ok()) << prepared.chart_root.error();
    const auto folders = app.state().get<ventrel_lib::app_context::DataFolders>();
    ASSERT_NE(folders, nullptr);
    // Counted after this test took its own pointer, so the baseline includes it. A lower count
    // later would mean that the command released a share it did not own.
    const auto holders = folders.use_count();
    for (int call = 0; call < 8; ++call) {
        const auto reply = ventrel_test::dispatch_and_wait(app, "get_oaci_data_status", nlohmann::json::object());
        ASSERT_TRUE(reply.ok) << "appel " << call << ": " << reply.value.dump();
        // La réponse part avant la fin de la tâche, qui peut tenir encore sa copie un instant.
        EXPECT_GE(folders.use_count(), holders) << "appel " << call;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Waits up to two seconds for the last task to let go of its copy; a count still above the
    // baseline after that means one was kept.
    while (folders.use_count() != holders && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(folders.use_count(), holders);
    // The value must still be there after eight calls, which shows that the command did not move
    // it out of the shared state.
    ASSERT_TRUE(folders->data.has_value());
    EXPECT_EQ(*folders->data, dir.path() / DATA_ROOT_DIRECTORY);
}

// Without a root the read returns an error and not an empty state, so the caller can tell "not
// ready" from "nothing installed".
TEST(ChartStatusWithoutRoot, FailsUntilTheRootIsReady) {
    const ventrel_lib::app_context::DataFolders not_ready;
    const auto read = read_oaci_data_status(not_ready);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "dossier DATA OACI non initialisé");
}

}  // namespace
