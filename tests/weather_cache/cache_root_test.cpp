#include <gtest/gtest.h>

#include <fstream>

#include "app_context/app_handle.hpp"
#include "support/temp_dir.hpp"
#include "weather_cache/cache_root.hpp"

namespace {

using namespace ventrel_lib;

TEST(WeatherCacheRoot, IsUnsetUntilInitialisedThenCreatedWithParents) {
    EXPECT_EQ(weather_cache::weather_cache_root().error(), "cache météo non initialisé");

    ventrel_test::TempDir dir;
    const auto data_dir = dir.path() / "profil" / "fr.ventrel.app";
    ASSERT_TRUE(weather_cache::init_weather_cache(app_context::AppHandle(app_context::headless_platform(data_dir))).ok());
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / "weather-cache"));
    EXPECT_EQ(*weather_cache::weather_cache_root(), data_dir / "weather-cache");
}

TEST(WeatherCacheRoot, AFileInTheWayIsReported) {
    ventrel_test::TempDir dir;
    std::ofstream(dir.path() / "weather-cache") << "x";
    auto result = weather_cache::init_weather_cache(app_context::AppHandle(app_context::headless_platform(dir.path())));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("création du cache météo impossible: ")) << result.error();
    EXPECT_EQ(weather_cache::weather_cache_root().error(), "cache météo non initialisé");
}

}  // namespace
