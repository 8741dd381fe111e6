/*
 * Gives Beast's serializer the bytes of a response body, whichever of the three variants holds it.
 * Text and shared memory go out as one buffer pointing at the existing bytes, while a file slice
 * is read into a buffer owned by the writer, one batch per call to get. The writer keeps only a
 * reference to the body, which must outlive it.
 */
#include "loopback/reply_body.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ventrel_lib::loopback {

std::uint64_t ReplyBody::size(const value_type& body) {
    if (const auto* slice = std::get_if<FileSlice>(&body)) return slice->length;
    if (const auto* shared = std::get_if<MemorySlice>(&body)) return shared->length;
    return std::get<std::string>(body).size();
}

// The flag in the pair says whether get must be called again; boost::none without an error means
// there is no body left.
boost::optional<std::pair<ReplyBody::writer::const_buffers_type, bool>> ReplyBody::writer::get(
    boost::beast::error_code& error) {
    error = {};
    if (const auto* slice = std::get_if<FileSlice>(&body_)) return next_pieces(*slice, error);
    if (const auto* shared = std::get_if<MemorySlice>(&body_)) {
        return std::make_pair(const_buffers_type(shared->bytes->data() + shared->offset, shared->length), false);
    }
    const auto& text = std::get<std::string>(body_);
    return std::make_pair(const_buffers_type(text.data(), text.size()), false);
}

boost::optional<std::pair<ReplyBody::writer::const_buffers_type, bool>> ReplyBody::writer::next_pieces(
    const FileSlice& slice, boost::beast::error_code& error) {
    // Progress lives in sent_ between calls: with offset 100 and length 50, a first batch of 30
    // bytes makes the next read start at 130 with 20 remaining.
    const std::uint64_t remaining = slice.length - sent_;
    if (remaining == 0) return boost::none;
    constexpr std::size_t PIECES_BYTES = FILE_PIECE_BYTES * FILE_PIECES_PER_WRITE;
    if (!pieces_) pieces_ = std::make_unique_for_overwrite<char[]>(PIECES_BYTES);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, PIECES_BYTES));
    std::size_t filled = 0;
    while (filled < wanted) {
        const std::size_t piece = std::min(wanted - filled, FILE_PIECE_BYTES);
        const auto at = static_cast<off_t>(slice.offset + sent_ + filled);
        const ssize_t read = ::pread(slice.file->get(), pieces_.get() + filled, piece, at);
        // Interrupted before reading anything: the same piece is asked for again.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            error = {errno, boost::system::system_category()};
            return boost::none;
        }
        filled += static_cast<std::size_t>(read);
        // A short read ends the batch early; the next call resumes from the bytes really read.
        if (static_cast<std::size_t>(read) < piece) break;
    }
    // Fichier raccourci depuis la lecture de sa taille : ce qui reste part, puis la réponse ne peut
    // pas être complétée ; l'écriture échoue et la connexion se ferme.
    if (filled == 0) {
        error = boost::system::errc::make_error_code(boost::system::errc::io_error);
        return boost::none;
    }
    sent_ += filled;
    return std::make_pair(const_buffers_type(pieces_.get(), filled), sent_ < slice.length);
}

}  // namespace ventrel_lib::loopback
