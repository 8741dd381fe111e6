#pragma once

#include <filesystem>

namespace ventrel_test {

// Dossier temporaire supprimé à la fin du test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace ventrel_test
