#include <gtest/gtest.h>

#include "geojson_data/aero_run_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path PROJECT = fs::path(VENTREL_TESTS_DIR).parent_path();

// La distribution de démonstration telle que l'outil l'écrit : le manifeste aéronautique et, sous
// chacun de ses chemins, le fichier livré avec la page de même nom ; un seau openAIP sans objet.
TEST(DemoAeroData, FranceInstallsFromTheDemonstrationPackage) {
    ventrel_test::AeroRunFixture f;
    const auto manifest_text = ventrel_lib::read_file_bytes(PROJECT / "tools/demo-aero-data/aero-manifest.json");
    ASSERT_TRUE(manifest_text.ok());
    f.put("aero-manifest.json", *manifest_text);
    const json manifest = json::parse(*manifest_text);
    const auto& files = manifest["countries"]["FR"]["files"];
    for (const auto& file : files) {
        const std::string path = file["path"];
        auto bytes = ventrel_lib::read_file_bytes(PROJECT / "frontend/data" / fs::path(path).filename());
        ASSERT_TRUE(bytes.ok()) << path;
        f.put(path, *bytes);
    }

    const auto answer = f.call("update_geojson_data", {{"country", "FR"}, {"scope", {{"map", false}}}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value["dataState"], "ok") << answer.value["dataMessage"];
    EXPECT_EQ(answer.value["catalogAvailable"], true);
    ASSERT_EQ(answer.value["files"].size(), files.size());
    for (const auto& file : answer.value["files"]) {
        EXPECT_EQ(file["message"], "OK: installé") << file["key"];
        EXPECT_EQ(file["source"], "SIA") << file["key"];
    }
    // Le paquet figé reste à jour quel que soit le cycle courant : seul son propre cycle compte.
    const auto checked = f.call("check_geojson_updates", {{"country", "FR"}});
    ASSERT_TRUE(checked.ok) << checked.text;
    const json france = ventrel_test::country_entry(checked.value, "FR");
    EXPECT_EQ(france["state"], "current") << france;
    EXPECT_EQ(france["installedCycle"], manifest["countries"]["FR"]["cycle"]);
    for (const auto& file : checked.value["files"]) EXPECT_EQ(file["state"], "current") << file["key"];
}

}  // namespace
