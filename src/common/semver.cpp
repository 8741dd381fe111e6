/*
 * Parses semantic versions strictly and orders them by precedence. Parsing peels the text from the
 * right, build metadata first and pre-release next, until only three dotted numbers remain.
 * Comparison walks the numbers and then the pre-release identifiers in step, stopping at the first
 * difference. It relies on rules the parser enforces, namely no empty identifiers and no leading
 * zeros in numeric ones.
 */
#include "common/semver.hpp"

#include <charconv>

namespace ventrel_lib {

namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    // Empty text is not a number, which also makes "1..3" fail.
    return !s.empty();
}

// Accepts "0" but not "01". A number above 64 bits, such as 18446744073709551616, makes from_chars
// report an error and is refused, not wrapped.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Identifiants séparés par des points, non vides ; `numeric_rule` interdit les zéros de tête
// des identifiants numériques (pré-version).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (part.empty()) return false;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
        }
        if (numeric_rule && all_digits(part) && part.size() > 1 && part.front() == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    const auto invalid = [&] { return fail("version sémantique invalide: " + std::string(text)); };
    SemanticVersion version;
    std::string_view rest = text;
    // The build part must go first because it may itself contain "-". "1.2.3-rc.1+a-b" gives build
    // "a-b", then pre-release "rc.1", then "1.2.3"; cutting at "-" first would misread
    // "1.2.3+a-b".
    if (const auto plus = rest.find('+'); plus != rest.npos) {
        version.build = std::string(rest.substr(plus + 1));
        // A "+" or "-" with nothing after it is refused, so an empty field in a parsed version
        // means the part was absent.
        if (!valid_identifiers(version.build, false)) return invalid();
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != rest.npos) {
        version.pre_release = std::string(rest.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) return invalid();
        rest = rest.substr(0, dash);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        const bool last = i == 2;
        if (last != (dot == rest.npos)) return invalid();
        const auto number = numeric_part(rest.substr(0, dot));
        if (!number) return invalid();
        *fields[i] = *number;
        rest = last ? std::string_view{} : rest.substr(dot + 1);
    }
    return version;
}

}  // namespace ventrel_lib

namespace ventrel_lib {

namespace {

int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Un identifiant de pré-version : numérique (comparé en nombre, toujours avant un alphanumérique)
// ou alphanumérique (comparé en ASCII).
int compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // Comparing digit strings by length, then by character, gives numeric order without
        // conversion, so identifiers too long for 64 bits still compare correctly: "9" comes
        // before "10" because it is shorter.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // sans zéro de tête
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (const int order = compare_numbers(a.major, b.major)) return order;
    if (const int order = compare_numbers(a.minor, b.minor)) return order;
    if (const int order = compare_numbers(a.patch, b.patch)) return order;
    // Sans pré-version, une version suit toutes ses pré-versions.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // Two releases are equal here; otherwise the one without a pre-release is the greater, so
        // 1.0.0-rc.1 precedes 1.0.0.
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    }
    std::string_view left = a.pre_release;
    std::string_view right = b.pre_release;
    while (true) {
        const std::size_t left_dot = left.find('.');
        const std::size_t right_dot = right.find('.');
        // When no dot is left, substr receives npos and takes the whole remainder as the last
        // identifier.
        if (const int order = compare_identifiers(left.substr(0, left_dot), right.substr(0, right_dot))) return order;
        const bool left_end = left_dot == std::string_view::npos;
        const bool right_end = right_dot == std::string_view::npos;
        // All shared identifiers are equal at this point, so the list that ends first precedes:
        // "alpha" comes before "alpha.1".
        if (left_end || right_end) return left_end == right_end ? 0 : (left_end ? -1 : 1);
        left.remove_prefix(left_dot + 1);
        right.remove_prefix(right_dot + 1);
    }
}

}  // namespace ventrel_lib
