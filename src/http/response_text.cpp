/*
 * Turns the raw bytes of a response body into UTF-8 text. decode_response_text looks first for a
 * byte order mark, then for the charset parameter, and passes the bytes to UTF-8 repair, to
 * decode_utf16, or to iconv through a Converter that lives for one body. A charset that iconv
 * cannot open falls back to UTF-8 repair, so bad input gives replacement characters rather than an
 * error.
 */
#include "http/response_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include <iconv.h>

#include "common/utf8.hpp"

namespace ventrel_lib::http {

namespace {

enum class Endian { Little, Big };

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F would be with a signed char.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string decode_utf16(std::string_view bytes, Endian endian) {
    const auto unit_at = [&](std::size_t i) {
        const auto a = static_cast<std::uint8_t>(bytes[i]);
        const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
        return endian == Endian::Little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        const char32_t unit = unit_at(at);
        // A high surrogate needs a whole second unit, hence at + 3. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size()) {
            const char32_t next = unit_at(at + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                at += 2;
                continue;
            }
        }
        // Only the unpaired half is consumed, so the unit after it is still decoded on its own.
        const bool lone_surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        append_utf8(out, lone_surrogate ? REPLACEMENT_CHARACTER : unit);
    }
    // An odd byte count leaves one byte that cannot form a unit.
    if (at < bytes.size()) append_utf8(out, REPLACEMENT_CHARACTER);
    return out;
}

class Converter {
public:
    explicit Converter(const std::string& charset) : handle_(iconv_open("UTF-8", charset.c_str())) {}
    ~Converter() {
        if (known()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool known() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Une séquence refusée donne U+FFFD et la lecture reprend à l'octet suivant.
    std::string convert(std::string_view bytes) {
        std::string out;
        char buffer[4096];
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        while (in_left > 0) {
            char* write = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t done = iconv(handle_, &in, &in_left, &write, &room);
            out.append(buffer, static_cast<std::size_t>(write - buffer));
            // E2BIG only means the buffer is full: its content is already in out, and iconv has
            // moved in and in_left forward, so the loop resumes there.
            if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            append_utf8(out, REPLACEMENT_CHARACTER);
            // A sequence cut off at the end of the body (EINVAL) stops the loop, and one U+FFFD
            // stands for the whole remainder.
            if (errno != EILSEQ) break;
            ++in;
            --in_left;
        }
        return out;
    }

private:
    iconv_t handle_;
};

// Expects charset in lower case. Plain "utf-16" is read as little-endian.
std::string decode_with(std::string_view bytes, const std::string& charset) {
    if (charset == "utf-8" || charset == "utf8") return repair_utf8(bytes);
    if (charset == "utf-16le" || charset == "utf-16") return decode_utf16(bytes, Endian::Little);
    if (charset == "utf-16be") return decode_utf16(bytes, Endian::Big);
    Converter converter(charset);
    if (!converter.known()) return repair_utf8(bytes);
    return converter.convert(bytes);
}

}  // namespace

std::optional<std::string> charset_parameter(std::string_view content_type) {
    // Each pass takes the text between two semicolons, and the first charset wins: text/html;
    // Charset="ISO-8859-1" gives ISO-8859-1, its case kept.
    for (auto at = content_type.find(';'); at != std::string_view::npos; at = content_type.find(';', at + 1)) {
        std::string_view parameter = content_type.substr(at + 1);
        parameter = trim(parameter.substr(0, parameter.find(';')));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos || lower(trim(parameter.substr(0, equals))) != "charset") continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string decode_response_text(std::string_view body, std::string_view content_type) {
    if (body.starts_with("\xEF\xBB\xBF")) return repair_utf8(body.substr(3));
    if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), Endian::Little);
    if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), Endian::Big);
    const auto charset = charset_parameter(content_type);
    return decode_with(body, lower(charset.value_or("utf-8")));
}

}  // namespace ventrel_lib::http
