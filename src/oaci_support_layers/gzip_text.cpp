/*
 * Decompresses one gzip stream held in memory, chunk by chunk through a fixed buffer, into a
 * string whose size is capped. The zlib state lives in a small owner object, so every return
 * releases it.
 */
#include "oaci_support_layers/gzip_text.hpp"

#include <zlib.h>

#include <array>
#include <limits>

namespace ventrel_lib::oaci_support_layers {

namespace {

constexpr std::size_t INFLATE_BUFFER_BYTES = 32 * 1024;
// 15 bits de fenêtre, + 16 : en-tête et fin gzip attendus.
constexpr int GZIP_WINDOW_BITS = 15 + 16;

// Not copyable: zlib's inner state points back to its z_stream, and two owners would release it
// twice.
class Inflater {
public:
    Inflater() { ready_ = inflateInit2(&stream_, GZIP_WINDOW_BITS) == Z_OK; }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

private:
    // Zeroed before inflateInit2, because zlib reads the allocator fields: null ones select its
    // own.
    z_stream stream_{};
    bool ready_ = false;
};

std::string zlib_error(const z_stream& stream, int code) {
    // zlib does not set msg for every error; zError then gives the general text of the code.
    return stream.msg != nullptr ? std::string(stream.msg) : std::string(zError(code));
}

}  // namespace

Result<std::string> gunzip(std::string_view compressed, std::size_t max_bytes) {
    // avail_in is a uInt, so a longer input would be cut by the cast below.
    if (compressed.size() > std::numeric_limits<uInt>::max()) return fail("métadonnées démesurées");
    Inflater inflater;
    if (!inflater.ready()) return fail("décompression gzip impossible");
    z_stream& stream = inflater.stream();
    // zlib ne modifie pas l'entrée ; son interface n'a pas de pointeur constant.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());

    std::string text;
    std::array<char, INFLATE_BUFFER_BYTES> buffer;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int code = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible; the truncation test below decides.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return fail(zlib_error(stream, code));
        const std::size_t produced = buffer.size() - stream.avail_out;
        // Tested before appending: the text never exceeds max_bytes, and exactly max_bytes passes.
        if (text.size() + produced > max_bytes) return fail("métadonnées démesurées");
        text.append(buffer.data(), produced);
        if (code == Z_STREAM_END) return text;
        // Plus rien à lire et rien de produit : le flux s'arrête avant sa fin.
        if (produced == 0 && stream.avail_in == 0) return fail("flux gzip tronqué");
    }
}

}  // namespace ventrel_lib::oaci_support_layers
