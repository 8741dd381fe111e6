/*
 * Writes a list of entries as a gzip-compressed tar straight into a memory buffer with libarchive.
 * Each entry gets its header first, then its content if it is a non-empty file, and names go in as
 * given.
 */
#include "support/tar_gz.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace ventrel_test {

std::string tar_gz(const std::vector<TarEntry>& entries) {
    // The buffer does not grow while writing: 64 MiB bounds the compressed archive, and used
    // receives the length really written.
    std::string out(64u * 1024u * 1024u, '\0');
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    size_t used = 0;
    if (archive_write_open_memory(writer, out.data(), out.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error("archive d'essai : ouverture");
    }
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.kind) {
            case TarEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
                break;
            case TarEntry::Kind::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case TarEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.data.c_str());
                break;
            case TarEntry::Kind::Hardlink:
                // A hard link is a regular entry with a target and no size, so no content follows
                // its header.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.data.c_str());
                break;
            case TarEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        archive_write_header(writer, entry);
        // For links, data is the target already stored in the header and must not be written again
        // as content.
        if (item.kind == TarEntry::Kind::File && !item.data.empty()) {
            archive_write_data(writer, item.data.data(), item.data.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes the end of the tar and gzip streams, so used is final from here and the
    // resize must come after.
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

}  // namespace ventrel_test
