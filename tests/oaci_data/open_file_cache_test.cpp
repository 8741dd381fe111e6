#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "oaci_data/open_file_cache.hpp"
#include "support/temp_dir.hpp"

namespace {

using ventrel_lib::FileDescriptor;
using ventrel_lib::oaci_data::CachedFile;
using ventrel_lib::oaci_data::OpenFileCache;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

CachedFile opened(const fs::path& path) {
    auto file = std::make_shared<const FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(file->is_open()) << path;
    return {std::move(file), static_cast<std::uint64_t>(fs::file_size(path)), nullptr};
}

std::string read_at(const CachedFile& file, std::size_t size) {
    std::string bytes(size, '\0');
    const ssize_t count = ::pread(file.file->get(), bytes.data(), size, 0);
    bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    return bytes;
}

// Gardé comme le fait la route : le premier passage pose le suivi, le suivant garde le fichier.
void keep_from_disk(OpenFileCache& cache, const fs::path& root, const std::string& name) {
    cache.keep(name, opened(root / name), cache.find(name).generation);
    cache.keep(name, opened(root / name), cache.find(name).generation);
    ASSERT_TRUE(cache.find(name).hit) << name;
}

// Ce qui change ce qu'un nom désigne, ou sa taille, fait repasser par le disque dès la recherche
// suivante ; un voisin écrit ne touche pas au fichier gardé.
TEST(OpenFileCache, ChangesInTheFolderAreSeenByTheNextLookup) {
    ventrel_test::TempDir dir;
    const fs::path& root = dir.path();
    struct Case {
        const char* label;
        void (*change)(const fs::path& file);
        bool still_kept;
    };
    const Case cases[] = {
        {"remplacé par renommage",
         [](const fs::path& file) {
             write_file(file.string() + ".tmp", "nouveau");
             fs::rename(file.string() + ".tmp", file);
         },
         false},
        {"retiré", [](const fs::path& file) { fs::remove(file); }, false},
        {"déplacé sous un autre nom", [](const fs::path& file) { fs::rename(file, file.string() + ".ancien"); }, false},
        {"retiré, un autre lien restant",
         [](const fs::path& file) {
             fs::create_hard_link(file, file.string() + ".lien");
             fs::remove(file);
         },
         false},
        {"raccourci en place", [](const fs::path& file) { fs::resize_file(file, 4); }, false},
        {"réécrit en place",
         [](const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::in) << "AN"; }, false},
        {"voisin écrit", [](const fs::path& file) { write_file(file.string() + ".voisin", "x"); }, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        OpenFileCache cache(root);
        const std::string name = "f" + std::to_string(index++) + ".pmtiles";
        write_file(root / name, "ancien contenu");
        keep_from_disk(cache, root, name);
        c.change(root / name);
        EXPECT_EQ(cache.find(name).hit.has_value(), c.still_kept) << c.label;
    }

}

// Un fichier ouvert pendant qu'il était remplacé n'est pas gardé : son ancien contenu ne
// reviendrait qu'à la prochaine éviction.
TEST(OpenFileCache, FileOpenedAcrossAChangeIsNotKept) {
    ventrel_test::TempDir dir;
    OpenFileCache cache(dir.path());
    write_file(dir.path() / "a.pmtiles", "ancien");
    write_file(dir.path() / "b.pmtiles", "b");
    keep_from_disk(cache, dir.path(), "b.pmtiles");

    const auto before = cache.find("a.pmtiles");
    const CachedFile old_file = opened(dir.path() / "a.pmtiles");
    write_file(dir.path() / "a.tmp", "nouveau");
    fs::rename(dir.path() / "a.tmp", dir.path() / "a.pmtiles");
    cache.find("b.pmtiles");  // lit l'évènement avant que le fichier ouvert ne soit rendu
    cache.keep("a.pmtiles", old_file, before.generation);
    EXPECT_FALSE(cache.find("a.pmtiles").hit);
}

// Borné : le moins récemment servi part ; une réponse qui le tient encore le lit toujours.
TEST(OpenFileCache, EvictsTheLeastRecentlyUsedWithoutClosingItUnderAReader) {
    ventrel_test::TempDir dir;
    OpenFileCache cache(dir.path(), 2);
    for (const char* name : {"a.pmtiles", "b.pmtiles", "c.pmtiles"}) write_file(dir.path() / name, name);
    keep_from_disk(cache, dir.path(), "a.pmtiles");
    keep_from_disk(cache, dir.path(), "b.pmtiles");
    const auto held = cache.find("a.pmtiles").hit;  // a devient le plus récent
    ASSERT_TRUE(held);
    keep_from_disk(cache, dir.path(), "c.pmtiles");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("b.pmtiles").hit);
    cache.keep("b.pmtiles", opened(dir.path() / "b.pmtiles"), cache.find("b.pmtiles").generation);
    EXPECT_FALSE(cache.find("a.pmtiles").hit);
    EXPECT_EQ(read_at(*held, 100), "a.pmtiles");
}

}  // namespace
