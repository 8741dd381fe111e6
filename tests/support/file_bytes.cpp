/*
 * Lets tests look at what is really on disk: file contents, directory entries and the descriptors
 * this process holds.
 */
#include "support/file_bytes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace ventrel_test {

// Each file is read whole, so a match cannot be missed across a block boundary. A file that cannot
// be opened counts as empty; a missing directory throws.
bool any_file_contains(const std::filesystem::path& directory, std::string_view text) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(directory)) {
        if (!item.is_regular_file()) continue;
        std::ifstream file(item.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entry_names(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    // Directory iteration has no specified order, hence the sort below. Subdirectories are listed
    // but not entered.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry of /proc/self/fd is a link to the opened file. The comparison is textual, so pass the
// absolute path as the kernel writes it.
std::size_t descriptors_open_on(const std::filesystem::path& path) {
    const std::string wanted = path.string();
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator walk("/proc/self/fd", error), end; !error && walk != end;
         walk.increment(error)) {
        std::error_code link_error;
        const std::string target = std::filesystem::read_symlink(walk->path(), link_error).string();
        // Linux appends " (deleted)" to the link target once the file is unlinked. A link that
        // cannot be read is skipped.
        if (!link_error && (target == wanted || target == wanted + " (deleted)")) ++count;
    }
    return count;
}

}  // namespace ventrel_test
