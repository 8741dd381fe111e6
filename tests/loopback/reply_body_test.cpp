/*
 * Checks how a slice of a file is turned into the bytes of a response body, without opening a
 * socket. A helper drives Beast's serializer by hand and records the bytes, the size of each body
 * step and the error that stopped it. One test takes a slice from the middle of a large file, the
 * other a slice longer than its file.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "loopback/replies.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::loopback;

// The bytes include the header, while body_pieces holds one size per step taken after it, so its
// entries show how much each write would carry.
struct Written {
    std::string bytes;
    std::vector<std::size_t> body_pieces;
    boost::beast::error_code error;
};

// Ce que le sérialiseur de Beast tire du corps, morceau par morceau, sans réseau.
Written serialize(Response& response) {
    Written written;
    bhttp::response_serializer<ReplyBody> serializer(response);
    // Without the split, the serializer may hand out the header and the first body bytes together,
    // and the piece sizes would no longer describe the body alone.
    serializer.split(true);
    bool in_body = false;
    while (!serializer.is_done() && !written.error) {
        // Read before next(), so the step that emits the header is still counted as header.
        if (serializer.is_header_done()) in_body = true;
        serializer.next(written.error, [&](boost::beast::error_code&, const auto& buffers) {
            const std::size_t size = boost::asio::buffer_size(buffers);
            for (const auto& buffer : boost::beast::buffers_range_ref(buffers)) {
                written.bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            if (in_body) written.body_pieces.push_back(size);
            // Moves the serializer forward; without it, next() would offer the same buffers again
            // and the loop would not end.
            serializer.consume(size);
        });
    }
    return written;
}

FileSlice slice_of(const std::filesystem::path& path, std::uint64_t first, std::uint64_t length) {
    // The slice shares ownership of the descriptor, so the file stays open as long as the response
    // holds its body.
    auto file = std::make_shared<const ventrel_lib::FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(file->is_open());
    return FileSlice{std::move(file), first, length};
}

// Jamais plus de 16 morceaux de 4 096 octets en mémoire : le corps part en écritures bornées.
TEST(ReplyBody, FileSliceLeavesInBoundedWritesFromItsPosition) {
    ventrel_test::TempDir dir;
    std::string content(250'000, '\0');
    // The pattern repeats every 251 bytes, which divides neither 4,096 nor 65,536, so a block read
    // from the wrong position shows up as different bytes.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    std::ofstream(dir.path() / "archive.pmtiles", std::ios::binary) << content;

    Response response = empty_reply(HttpStatus::partial_content);
    response.body() = slice_of(dir.path() / "archive.pmtiles", 500, 200'000);
    response.prepare_payload();
    EXPECT_EQ(response[bhttp::field::content_length], "200000");
    const Written written = serialize(response);
    EXPECT_FALSE(written.error) << written.error.message();
    EXPECT_TRUE(written.bytes.ends_with("\r\n\r\n" + content.substr(500, 200'000)));
    // Three full writes make 196,608 bytes, which leaves 200,000 - 196,608 = 3,392 for the last.
    EXPECT_EQ(written.body_pieces, (std::vector<std::size_t>{65'536, 65'536, 65'536, 3'392}));
}

// Un fichier raccourci après la lecture de sa taille : l'écriture échoue au lieu d'envoyer moins
// que la longueur annoncée comme si tout allait bien.
TEST(ReplyBody, FileShorterThanTheSliceFailsTheWrite) {
    ventrel_test::TempDir dir;
    std::ofstream(dir.path() / "court.pmtiles", std::ios::binary) << "0123456789";

    Response response = empty_reply(HttpStatus::ok);
    response.body() = slice_of(dir.path() / "court.pmtiles", 0, 100);
    response.prepare_payload();
    const Written written = serialize(response);
    EXPECT_TRUE(written.error);
    // The ten bytes that exist were handed out before the error, so the failure comes after a
    // header that already announced 100.
    EXPECT_TRUE(written.bytes.ends_with("\r\n\r\n0123456789"));
}

}  // namespace
