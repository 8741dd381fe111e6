/*
 * Turns a Range header into inclusive byte positions, and positions back into Content-Range text.
 * The parser settles the unit and the single range first, then splits into the suffix form and the
 * form with a start, both reading numbers through one strict decimal helper. A successful parse
 * gives first <= last < size_bytes.
 */
#include "lib/loopback/byte_range.hpp"

#include <charconv>
#include <optional>

namespace ventrel_lib::loopback {

namespace {

constexpr const char* INVALID_RANGE = "range invalide";

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Requiring stop to reach end rejects "12x" and "2-3"; a number too big for 64 bits sets
    // error.
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::string ByteRange::content_range(std::uint64_t size_bytes) const {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size_bytes);
}

Result<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size_bytes) {
    constexpr std::string_view UNIT = "bytes=";
    // A zero size must be refused here: size_bytes - 1 would wrap around below.
    if (!header.starts_with(UNIT) || size_bytes == 0) return fail(INVALID_RANGE);
    const std::string_view ranges = header.substr(UNIT.size());
    const auto dash = ranges.find('-');
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos) return fail(INVALID_RANGE);

    const std::string_view first_text = ranges.substr(0, dash);
    const std::string_view last_text = ranges.substr(dash + 1);
    if (first_text.empty()) {
        const auto suffix = decimal(last_text);
        if (!suffix || *suffix == 0) return fail(INVALID_RANGE);
        // With 1000 bytes, "-200" gives 800-999 and "-5000" gives 0-999.
        const std::uint64_t length = *suffix < size_bytes ? *suffix : size_bytes;
        return ByteRange{size_bytes - length, size_bytes - 1};
    }
    const auto first = decimal(first_text);
    if (!first || *first >= size_bytes) return fail(INVALID_RANGE);
    if (last_text.empty()) return ByteRange{*first, size_bytes - 1};
    const auto last = decimal(last_text);
    if (!last || *last < *first) return fail(INVALID_RANGE);
    return ByteRange{*first, *last < size_bytes ? *last : size_bytes - 1};
}

}  // namespace ventrel_lib::loopback
