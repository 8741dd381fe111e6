/*
 * Joins the identifier to the user data directory reported by GLib, or fails when that base is
 * null or empty.
 */
#include "shell/user_directories.hpp"

#include <glib.h>

namespace ventrel_lib::shell {

Result<std::filesystem::path> user_application_data_directory(std::string_view identifier) {
    const char* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') return fail("unknown path");
    return std::filesystem::path(base) / std::string(identifier);
}

}  // namespace ventrel_lib::shell
