/*
 * Checks how the cache root gets set up at start. Asking for the root of fresh folders is an
 * error; prepare_data_folders creates the directory, with its missing parents, and records it so
 * that later calls return it. When creation fails, the error is reported in the result and the
 * root stays unset.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/setup.hpp"
#include "app_context/app_handle.hpp"
#include "support/temp_dir.hpp"
#include "weather_cache/cache_root.hpp"

namespace {

using namespace ventrel_lib;

TEST(WeatherCacheRoot, IsUnsetUntilInitialisedThenCreatedWithParents) {
    EXPECT_EQ(weather_cache::weather_cache_root(app_context::DataFolders{}).error(), "cache météo non initialisé");

    ventrel_test::TempDir dir;
    const auto data_dir = dir.path() / "profil" / "fr.ventrel.app";
    const auto prepared = prepare_data_folders(app_context::AppHandle(app_context::headless_platform(data_dir)));
    ASSERT_TRUE(prepared.weather_cache.ok()) << prepared.weather_cache.error();
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / "weather-cache"));
    EXPECT_EQ(*weather_cache::weather_cache_root(*prepared.folders), data_dir / "weather-cache");
}

TEST(WeatherCacheRoot, AFileInTheWayIsReported) {
    ventrel_test::TempDir dir;
    // The temporary stream closes at the end of this statement, so the file already occupies the
    // directory's name when the folders are prepared.
    std::ofstream(dir.path() / "weather-cache") << "x";
    const auto prepared = prepare_data_folders(app_context::AppHandle(app_context::headless_platform(dir.path())));
    ASSERT_FALSE(prepared.weather_cache.ok());
    EXPECT_TRUE(prepared.weather_cache.error().starts_with("création du cache météo impossible: "))
        << prepared.weather_cache.error();
    EXPECT_EQ(weather_cache::weather_cache_root(*prepared.folders).error(), "cache météo non initialisé");
}

}  // namespace
