/*
 * Converts raw path captures into text or 32-bit integers, returning a failure that quotes the
 * capture.
 */
#include "loopback/capture_parsing.hpp"

#include <charconv>

#include "common/percent_decoding.hpp"
#include "common/utf8.hpp"

namespace ventrel_lib::loopback {

Result<std::string> decode_capture(std::string_view raw) {
    std::string decoded = percent_decoded(raw);
    // Checked after decoding, since "%FF" is plain ASCII until it becomes a lone invalid byte.
    if (!is_valid_utf8(decoded)) return fail("chemin invalide : « " + repair_utf8(raw) + " » n'est pas de l'UTF-8");
    return decoded;
}

Result<std::uint32_t> parse_u32_capture(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars ne lit ni signe ni blanc : il ne reste que des chiffres.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Empty text fails with invalid_argument, 4294967296 with result_out_of_range, and "12a"
    // because stop falls short of end.
    if (error != std::errc{} || stop != end) {
        return fail("chemin invalide : « " + repair_utf8(text) + " » n'est pas un entier de 0 à 4294967295");
    }
    return value;
}

}  // namespace ventrel_lib::loopback
