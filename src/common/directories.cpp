#include "common/directories.hpp"

#include <string>
#include <system_error>

namespace ventrel_lib {

Status create_directory_tree(const std::filesystem::path& folder, std::string_view step) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(std::string(step) + ": " + error.message());
    return success();
}

}  // namespace ventrel_lib
