/*
 * Turns members of a JSON document into plain column values; a missing member, a wrong type or a
 * document that is not an object gives an empty result instead of an error. Every reader goes
 * through one lookup that returns a pointer into the document. The two rounding readers share one
 * conversion and differ only in what they do with a number outside signed 64 bits.
 */
#include "persistence/json_fields.hpp"

#include <cmath>
#include <limits>

namespace ventrel_lib::persistence {

namespace {
const nlohmann::json* member_of(const nlohmann::json& document, std::string_view member) {
    if (!document.is_object()) return nullptr;
    auto found = document.find(std::string(member));
    // The pointer aims inside the document, so it is valid only while that document lives
    // unchanged.
    return found == document.end() ? nullptr : &*found;
}
}  // namespace

std::string text_member(const nlohmann::json& document, std::string_view member) {
    const auto* value = member_of(document, member);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> non_empty_text_member(const nlohmann::json& document, std::string_view member) {
    std::string text = text_member(document, member);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<double> number_member(const nlohmann::json& document, std::string_view member) {
    const auto* value = member_of(document, member);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

namespace {

// Exactly -2^63, which a double can hold; 2^63 - 1 cannot be held, so the upper bound is tested
// with a strict comparison.
constexpr double LOWEST = static_cast<double>(std::numeric_limits<std::int64_t>::min());
// 2^63 : premier double au-delà du plus grand entier 64 bits.
constexpr double BEYOND_HIGHEST = 9223372036854775808.0;

enum class OutOfRange { Clamp, Nothing };

std::optional<std::int64_t> rounded(const nlohmann::json& document, std::string_view member, OutOfRange rule) {
    const auto* value = member_of(document, member);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    // Un entier JSON se lit exactement : passé par un double, INT64_MAX deviendrait 2^63.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        if (rule == OutOfRange::Nothing) return std::nullopt;
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    const double number = value->get<double>();
    // Comparisons with NaN are false, so without this exit the clamping rule would turn NaN into
    // the largest integer.
    if (std::isnan(number)) return std::nullopt;
    const double whole = std::round(number);
    // 2.5 becomes 3 and -2.5 becomes -3; 1e19 fails this test, then gives nothing or the largest
    // integer depending on the rule.
    if (whole >= LOWEST && whole < BEYOND_HIGHEST) return static_cast<std::int64_t>(whole);
    if (rule == OutOfRange::Nothing) return std::nullopt;
    return whole < LOWEST ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<std::int64_t> rounded_member(const nlohmann::json& document, std::string_view member) {
    return rounded(document, member, OutOfRange::Clamp);
}

std::optional<std::int64_t> rounded_member_within_int64(const nlohmann::json& document, std::string_view member) {
    return rounded(document, member, OutOfRange::Nothing);
}

}  // namespace ventrel_lib::persistence
