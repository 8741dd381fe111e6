/*
 * Reports whether each pairing of GLYPH_FONTS with GLYPH_RANGES has a regular file on disk,
 * stopping at the first path refused or missing.
 */
#include "oaci_data/glyph_files.hpp"

#include "common/file_io.hpp"
#include "oaci_data/paths.hpp"

namespace ventrel_lib::oaci_data {

bool glyph_files_present(const app_context::DataFolders& folders) {
    for (const auto font : GLYPH_FONTS) {
        for (const auto range : GLYPH_RANGES) {
            const auto path = font_path(folders, font, range);
            if (!path || !regular_file_exists(*path)) return false;
        }
    }
    return true;
}

}  // namespace ventrel_lib::oaci_data
