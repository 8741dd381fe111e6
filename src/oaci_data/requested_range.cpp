/*
 * Turns a request's Range header into one inclusive byte interval with its status, or into a ready
 * 416 reply. Checks run from the header as a whole down to its numbers, and the first failure ends
 * the work through the same refusal helper. A successful result on a non-empty file satisfies
 * first <= last < file_length. The text pieces are views into the header value, so nothing here
 * outlives the call except the numbers.
 */
#include "oaci_data/requested_range.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii_case.hpp"
#include "loopback/replies.hpp"

namespace ventrel_lib::oaci_data {

namespace {

using loopback::HttpStatus;
namespace bhttp = loopback::bhttp;

constexpr std::string_view UNIT = "bytes=";
constexpr std::string_view BLANKS = " \t";

// Accepts tab and printable ASCII. An empty value passes here and is refused later, when the unit
// doesn't match.
bool is_header_text(std::string_view value) {
    return std::ranges::all_of(value, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7e);
    });
}

std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(BLANKS);
    // Blank-only text must leave here, since substr with npos as its start would throw.
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(BLANKS) - start + 1);
}

// Chiffres décimaux, un « + » devant au plus, sur 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently:
        // 18446744073709551615 is accepted, while a final digit of 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Avec Content-Range « bytes */{longueur} », comme le veut HTTP pour un 416.
Failure<loopback::Response> invalid_range(std::uint64_t file_length) {
    loopback::Response refusal = loopback::plain_text_reply(HttpStatus::range_not_satisfiable, "range invalide");
    refusal.set(bhttp::field::content_range, "bytes */" + std::to_string(file_length));
    return fail_with(std::move(refusal));
}

}  // namespace

Result<RequestedRange, loopback::Response> requested_range(const loopback::RequestHeader& headers,
                                                           std::uint64_t file_length) {
    const auto fields = headers.count(bhttp::field::range);
    // An empty file gives 0 to 0, the same bounds as a one-byte file, so only the length tells
    // them apart.
    if (fields == 0) return RequestedRange{0, file_length == 0 ? 0 : file_length - 1, HttpStatus::ok};
    // Plusieurs lignes Range valent leur réunion par des virgules : plusieurs plages.
    if (fields > 1) return invalid_range(file_length);

    const std::string_view value = headers[bhttp::field::range];
    if (!is_header_text(value)) return invalid_range(file_length);
    const std::string_view unit_and_range = trimmed(value);
    // L'unité ne dépend pas de la casse (RFC 9110) : « Bytes=0-9 » est une plage.
    if (ascii_lower(unit_and_range.substr(0, UNIT.size())) != UNIT) return invalid_range(file_length);
    // The unit matched, so at least six characters exist and this substr can't throw.
    const std::string_view ranges = unit_and_range.substr(UNIT.size());
    // Only the first dash splits the text; in "1-2-3" the right side "2-3" then fails as a number.
    const auto dash = ranges.find('-');
    if (ranges.find(',') != std::string_view::npos || dash == std::string_view::npos) {
        return invalid_range(file_length);
    }
    // Must precede the computation of end, where 0 - 1 would wrap.
    if (file_length == 0) return invalid_range(file_length);

    const std::string_view left = trimmed(ranges.substr(0, dash));
    const std::string_view right = trimmed(ranges.substr(dash + 1));
    const std::uint64_t end = file_length - 1;
    // Suffix form, counting back from the end: on 1000 bytes, "-200" gives 800 to 999 and "-5000"
    // gives the entire file. A lone "-" fails because its right side has no digits.
    if (left.empty()) {
        const auto suffix = decimal(right);
        if (!suffix || *suffix == 0) return invalid_range(file_length);
        return RequestedRange{*suffix > file_length ? 0 : file_length - *suffix, end, HttpStatus::partial_content};
    }
    const auto first = decimal(left);
    if (!first) return invalid_range(file_length);
    std::uint64_t last = end;
    if (!right.empty()) {
        const auto asked = decimal(right);
        if (!asked) return invalid_range(file_length);
        // An end beyond the file is clamped: "900-5000" on 1000 bytes gives 900 to 999.
        last = std::min(*asked, end);
    }
    // Catches reversed bounds such as "5-2" and, thanks to the clamp, a start past the end such as
    // "1000-" on 1000 bytes.
    if (*first > last) return invalid_range(file_length);
    return RequestedRange{*first, last, HttpStatus::partial_content};
}

}  // namespace ventrel_lib::oaci_data
