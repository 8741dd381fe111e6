/*
 * Creates the missing folders of a path and reports system failures as text prefixed with the
 * caller's step. The private variant walks the path part by part to set the mode at creation.
 */
#include "common/directories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace ventrel_lib {

Status create_directory_tree(const std::filesystem::path& folder, std::string_view step) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(std::string(step) + ": " + error.message());
    return success();
}

Status create_private_directory_tree(const std::filesystem::path& folder, std::string_view step) {
    std::filesystem::path built;
    for (const auto& part : folder) {
        built /= part;
        if (part.empty() || part == "/") continue;
        // EEXIST also covers a plain file or a link, so stat, which follows links, decides whether
        // the walk goes on.
        if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) {
            struct stat metadata {};
            if (::stat(built.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode)) continue;
            return fail(std::string(step) + ": " + std::error_code(ENOTDIR, std::system_category()).message());
        }
        return fail(std::string(step) + ": " + std::error_code(errno, std::system_category()).message());
    }
    return success();
}

}  // namespace ventrel_lib
