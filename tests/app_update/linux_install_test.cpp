/*
 * Installs tar.gz archives over a small existing tree and looks at what is left on disk. The
 * fixture writes an old binary, an old helper and a local file that the archives do not contain. A
 * successful install replaces the first two and keeps the third; in the failure tests
 * expect_old_tree must find the whole old tree again, with no transit folder beside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app_update/linux_install.hpp"
#include "support/file_bytes.hpp"
#include "support/tar_gz.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ventrel_lib::app_update::install_update;
using ventrel_test::file_bytes;
using ventrel_test::tar_gz;
using ventrel_test::TarEntry;
using Kind = ventrel_test::TarEntry::Kind;

struct InstallFixture : ::testing::Test {
    ventrel_test::TempDir dir;
    fs::path prefix = dir.path() / "opt-ventrel";

    void SetUp() override {
        fs::create_directories(prefix / "lib");
        write(prefix / "ventrel", "ancien binaire");
        write(prefix / "lib" / "aide", "ancienne aide");
        write(prefix / "notes-locales", "à garder");
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the installer looks at it.
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    void expect_old_tree() const {
        EXPECT_EQ(file_bytes(prefix / "ventrel"), "ancien binaire");
        EXPECT_EQ(file_bytes(prefix / "lib" / "aide"), "ancienne aide");
        EXPECT_EQ(file_bytes(prefix / "notes-locales"), "à garder");
        // This folder exists in NEW_TREE but not in the old tree, so finding it would mean that a
        // failed install left something behind.
        EXPECT_FALSE(fs::exists(prefix / "nouveau"));
        // Aucun dossier de transit ne reste à côté.
        for (const auto& entry : fs::directory_iterator(prefix)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".ventrel-update")) << entry.path();
        }
    }
};

// Comme « tar -C arbre . » : la racine « ./ » d'abord.
const std::vector<TarEntry> NEW_TREE = {
    {"./", "", Kind::Directory, 0755},
    {"./ventrel", "nouveau binaire", Kind::File, 0755},
    {"lib/", "", Kind::Directory, 0755},
    {"lib/aide", "nouvelle aide", Kind::File, 0644},
    {"nouveau/donnees.bin", std::string(300000, 'x'), Kind::File, 0644},
};

// Covers replaced, added and untouched files in one install, then the mode bits and the leftovers.
TEST_F(InstallFixture, ReplacesTheTreeByRenamesAndKeepsOtherFiles) {
    // Le binaire en cours reste lisible par son descripteur : l'ancien fichier n'est pas réécrit.
    std::ifstream running(prefix / "ventrel");
    const auto status = install_update(prefix, tar_gz(NEW_TREE));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(file_bytes(prefix / "ventrel"), "nouveau binaire");
    EXPECT_EQ(file_bytes(prefix / "lib" / "aide"), "nouvelle aide");
    // The archive has no entry for the folder nouveau itself, so the installer has to create the
    // parent of this file.
    EXPECT_EQ(file_bytes(prefix / "nouveau" / "donnees.bin").size(), 300000u);
    EXPECT_EQ(file_bytes(prefix / "notes-locales"), "à garder");
    std::string old;
    // This is the first read from the stream opened before the install. It still gives the old
    // text because a rename gives the name to a new file and leaves the open one alone.
    std::getline(running, old);
    EXPECT_EQ(old, "ancien binaire");
    struct stat binary {};
    ASSERT_EQ(::stat((prefix / "ventrel").c_str(), &binary), 0);
    // The mask removes the file type bits from st_mode, which leaves the permissions to compare
    // with the 0755 of the archive entry.
    EXPECT_EQ(binary.st_mode & 0777, 0755u);
    for (const auto& entry : fs::directory_iterator(prefix)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ventrel-update")) << entry.path();
    }
}

// Un échange qui échoue au milieu : ceux déjà faits sont défaits, l'ancien arbre reste entier.
TEST_F(InstallFixture, AFailureMidwayLeavesTheOldFiles) {
    // The rounds share one prefix, so whatever an incomplete rollback left behind in one round
    // would also disturb the next.
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(at);
        const auto status = install_update(prefix, tar_gz(NEW_TREE), {.fail_swap_at = at});
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().find("previous version kept"), std::string::npos) << status.error();
        expect_old_tree();
    }
}

TEST_F(InstallFixture, RefusesUnsafeOrBrokenArchivesBeforeWritingAnything) {
    // This valid entry comes first in most of the refused archives, so the entry after it is the
    // reason for the refusal and not a missing binary.
    const TarEntry binary{"ventrel", "nouveau binaire", Kind::File, 0755};
    const std::string good = tar_gz(NEW_TREE);
    struct Case {
        const char* label;
        std::string archive;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"remontée", tar_gz({binary, {"../dehors", "x"}}), "install: refused archive entry path: ../dehors"},
        {"remontée au milieu", tar_gz({binary, {"lib/../../dehors", "x"}}),
         "install: refused archive entry path: lib/../../dehors"},
        {"chemin absolu", tar_gz({binary, {"/tmp/dehors", "x"}}), "install: refused archive entry path: /tmp/dehors"},
        {"lien symbolique", tar_gz({binary, {"lib/lien", "/etc/passwd", Kind::Symlink}}),
         "install: refused link in the archive: lib/lien"},
        {"lien physique", tar_gz({binary, {"lib/dur", "ventrel", Kind::Hardlink}}),
         "install: refused link in the archive: lib/dur"},
        {"tube nommé", tar_gz({binary, {"lib/tube", "", Kind::Fifo}}),
         "install: refused special file in the archive: lib/tube"},
        {"sans binaire", tar_gz({{"lib/aide", "x"}}), "install: the archive has no `ventrel` binary"},
        {"doublon", tar_gz({binary, binary}), "install: duplicate archive entry: ventrel"},
        {"un fichier sur un dossier", tar_gz({binary, {"lib", "x"}}), "install: " + (prefix / "lib").string() + " is in the way"},
        {"tronquée", good.substr(0, good.size() / 2), ""},
        {"pas une archive", "bonjour", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto status = install_update(prefix, c.archive);
        ASSERT_FALSE(status);
        // A row without an exact text is held to the common prefix alone, since damaged data can
        // fail at different points of the reading.
        if (!c.error.empty()) EXPECT_EQ(status.error(), c.error);
        else EXPECT_TRUE(status.error().starts_with("install: ")) << status.error();
        expect_old_tree();
        // Both climbing paths would land here: from the prefix, ../dehors and lib/../../dehors
        // each lead to the folder that contains it.
        EXPECT_FALSE(fs::exists(dir.path() / "dehors"));
    }
}

TEST_F(InstallFixture, AFolderThatCannotBeWrittenGivesTheReason) {
    // Root passes over permission bits, so the install would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root écrit partout";
    // With read and execute alone the folder can be listed and entered, but no entry can be
    // created or renamed in it.
    fs::permissions(prefix, fs::perms::owner_read | fs::perms::owner_exec);
    const auto status = install_update(prefix, tar_gz(NEW_TREE));
    // The rights come back before the first ASSERT, because an early return would leave a folder
    // that the cleanup could not empty.
    fs::permissions(prefix, fs::perms::owner_all);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("Permission denied"), std::string::npos) << status.error();
    expect_old_tree();
}

}  // namespace
