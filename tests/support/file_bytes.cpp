#include "support/file_bytes.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace ventrel_test {

bool any_file_contains(const std::filesystem::path& directory, std::string_view text) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(directory)) {
        if (!item.is_regular_file()) continue;
        std::ifstream file(item.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace ventrel_test
