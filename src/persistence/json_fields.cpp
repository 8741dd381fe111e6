#include "persistence/json_fields.hpp"

#include <cmath>
#include <limits>

namespace ventrel_lib::persistence {

namespace {
const nlohmann::json* member_of(const nlohmann::json& document, std::string_view member) {
    if (!document.is_object()) return nullptr;
    auto found = document.find(std::string(member));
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

std::optional<std::int64_t> rounded_member(const nlohmann::json& document, std::string_view member) {
    const auto number = number_member(document, member);
    if (!number || std::isnan(*number)) return std::nullopt;
    const double rounded = std::round(*number);
    constexpr double LOWEST = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    // 2^63 : premier double au-delà du plus grand entier 64 bits.
    constexpr double BEYOND_HIGHEST = 9223372036854775808.0;
    if (rounded <= LOWEST) return std::numeric_limits<std::int64_t>::min();
    if (rounded >= BEYOND_HIGHEST) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

}  // namespace ventrel_lib::persistence
