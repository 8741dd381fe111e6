/*
 * Checks, trims and parses header text without copying it; the trimmed views point into the
 * caller's buffer, which must outlive them.
 */
#include "weather_cache/header_values.hpp"

#include <charconv>

namespace ventrel_lib::weather_cache {

bool is_visible_header_text(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
    }
    return true;
}

std::string_view trimmed_header_text(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> header_decimal(std::string_view text) {
    text = trimmed_header_text(text);
    // from_chars takes no plus sign, so one is removed here; a second one, or a minus, makes it
    // fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must use up the whole text: 12a stops after 12 and gives nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace ventrel_lib::weather_cache
