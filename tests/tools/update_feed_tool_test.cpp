/*
 * Runs the release script on a tiny tree and checks the feed it produces from both sides. The
 * script writes an archive, latest.json and the public key into one output directory; the test
 * reads them back, verifies the signature with the application's own function, then has the
 * minisign command verify the same archive. It needs the script to succeed first, since the later
 * steps read its output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_update/minisign.hpp"
#include "app_update/update_constants.hpp"
#include "support/file_bytes.hpp"
#include "support/minisign_oracle.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// L'outil signe avec OpenSSL au format minisign : minisign -V l'accepte, notre vérification
// aussi, et son flux porte la version, la plateforme et l'adresse relative de l'archive.
TEST(UpdateFeedTool, BuildsASignedFeedThatMinisignAndWeAccept) {
    if (!ventrel_test::MinisignOracle::available()) GTEST_SKIP() << "minisign absent (paquet Debian des essais)";
    ventrel_test::TempDir dir;
    fs::create_directories(dir.path() / "arbre");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script packs it.
    std::ofstream(dir.path() / "arbre" / "ventrel") << "binaire";
    const fs::path out = dir.path() / "flux";
    const std::string tool = std::string(VENTREL_TESTS_DIR) + "/../tools/update-feed/make-update-feed.sh";
    // Passing the application's own architecture constant makes the script's file name and
    // platform key match those looked up below.
    const std::string command = "VENTREL_UPDATE_ARCH=" + std::string(ventrel_lib::app_update::UPDATE_ARCH) + " '" +
                                tool + "' '" + out.string() + "' 0.35.0 '" + (dir.path() / "arbre").string() +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::string name = "ventrel-0.35.0-linux-" + std::string(ventrel_lib::app_update::UPDATE_ARCH) + ".tar.gz";
    const std::string archive = ventrel_test::file_bytes(out / name);
    const auto feed = nlohmann::json::parse(ventrel_test::file_bytes(out / "latest.json"));
    EXPECT_EQ(feed["version"], "0.35.0");
    const auto& platform = feed["platforms"]["linux-" + std::string(ventrel_lib::app_update::UPDATE_ARCH)];
    // The address is the bare file name, so it resolves next to latest.json wherever the feed is
    // hosted.
    EXPECT_EQ(platform["url"], name);

    const std::string public_key = ventrel_test::file_bytes(out / "public-key.txt");
    const std::string signature = platform["signature"].get<std::string>();
    // The key file ends with one more character than the key, its line end, which is removed
    // before verifying.
    EXPECT_TRUE(ventrel_lib::app_update::verify_release_signature(public_key.substr(0, public_key.size() - 1),
                                                                  signature, "0.35.0", archive));
    EXPECT_FALSE(ventrel_lib::app_update::verify_release_signature(public_key, signature, "0.36.0", archive));
    // No signature file is named, so minisign looks for the archive's name followed by .minisig:
    // the script has to leave that file beside it.
    const std::string oracle = "minisign -V -q -p '" + (out / "public-key.pub").string() + "' -m '" +
                               (out / name).string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(oracle.c_str()), 0);
}

}  // namespace
