/*
 * Splits a raw query string into a decoded map, then checks single values before they are used
 * further on. parse_query comes first, since param, shaped_param and valid_from_param read only
 * its map; the list and item checks work on plain text and need no map. A value of the wrong shape
 * raises no exception: the message travels in the error field beside the value, so a caller must
 * look at error before using value. No state is kept between calls.
 */
#include "sia/query_params.hpp"

#include <algorithm>

#include "common/ascii_case.hpp"
#include "common/percent_decoding.hpp"
#include "common/white_space.hpp"

namespace ventrel_lib::sia {

namespace {

// Plain range comparisons do not depend on the locale, and they are false for the bytes of
// accented UTF-8 characters whether char is signed or not.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_letter(char c) { return is_ascii_upper(c) || (c >= 'a' && c <= 'z'); }
// True for an empty text, so callers test the size as well.
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_ascii_digit); }

// Expects digits only, and few enough to fit an int; callers check both beforehand. Leading zeros
// have no effect: "0130" gives 130.
int number_of(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

std::string decoded_component(std::string_view text) {
    // The plus signs are replaced before the percent decoding, so an encoded plus survives:
    // "a+b%2Bc" becomes "a b+c".
    std::string spaced(text);
    std::ranges::replace(spaced, '+', ' ');
    return percent_decoded(spaced);
}

// Degrés et minutes d'une coordonnée, bornés : 0 à 59 minutes, au plus `max_degrees` en tout.
bool valid_degrees_minutes(std::string_view digits, std::size_t degree_digits, int max_degrees) {
    const int degrees = number_of(digits.substr(0, degree_digits));
    const int minutes = number_of(digits.substr(degree_digits));
    // The limit is compared in minutes, so the maximum itself passes but nothing beyond it: with
    // 90 degrees, "9000" gives 5400 and is accepted, "9001" gives 5401 and is refused.
    return minutes <= 59 && degrees * 60 + minutes <= max_degrees * 60;
}

constexpr std::size_t LETTERS_MAX = 4;
constexpr std::size_t DIGITS_MAX = 3;
constexpr std::size_t DATE_TIME_MAX = 25;

bool has_shape(std::string_view value, ValueShape shape) {
    switch (shape) {
        case ValueShape::Letters:
            return !value.empty() && value.size() <= LETTERS_MAX && std::ranges::all_of(value, is_ascii_letter);
        case ValueShape::Digits:
            return !value.empty() && value.size() <= DIGITS_MAX && all_digits(value);
        case ValueShape::DateTime:
            // Only this shape accepts an empty value, and testing that first means front() is not
            // called on an empty view.
            return value.empty() || (value.size() <= DATE_TIME_MAX && is_ascii_digit(value.front()) &&
                                     std::ranges::all_of(value, [](char c) {
                                         return is_ascii_digit(c) || c == '-' || c == ':' || c == 'T' || c == 'Z';
                                     }));
    }
    return false;
}

std::string shape_error(std::string_view key, ValueShape shape) {
    const std::string name = "Paramètre " + std::string(key) + " invalide ";
    switch (shape) {
        case ValueShape::Letters:
            return name + "(lettres seulement, 4 au plus).";
        case ValueShape::Digits:
            return name + "(1 à 3 chiffres).";
        case ValueShape::DateTime:
            // Leaves the switch for the final return, which also gives a result for a value
            // outside the enumerators.
            break;
    }
    return name + "(date et heure UTC, par exemple 2025-03-01T08:05:00Z).";
}

}  // namespace

QueryParams parse_query(std::string_view raw_query) {
    QueryParams query;
    while (!raw_query.empty()) {
        const auto amp = raw_query.find('&');
        const std::string_view member = raw_query.substr(0, amp);
        raw_query = amp == std::string_view::npos ? std::string_view{} : raw_query.substr(amp + 1);
        // Skips the empty members left by "a=1&&b=2" or by a trailing "&".
        if (member.empty()) continue;
        const auto equals = member.find('=');
        const std::string_view name = member.substr(0, equals);
        // The first "=" separates, so "a=b=c" gives "a" the value "b=c"; a bare "flag" is stored
        // with an empty value.
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : member.substr(equals + 1);
        // Decoding comes after the splitting, so an encoded "%26" or "%3D" stays part of the value
        // instead of acting as a separator.
        query.insert_or_assign(decoded_component(name), decoded_component(value));
    }
    return query;
}

std::string param(const QueryParams& query, std::string_view name, std::string_view fallback) {
    const auto found = query.find(name);
    if (found == query.end() || is_blank_text(found->second)) return std::string(fallback);
    return found->second;
}

std::vector<std::string> upper_query_item(std::string_view list) {
    std::vector<std::string> items;
    for (;;) {
        const auto comma = list.find(',');
        const std::string_view piece = trim_white_space(list.substr(0, comma));
        if (!piece.empty()) items.push_back(ascii_upper(piece));
        // The exit test follows the handling of the piece, so the text after the last comma is
        // read too: "lfpg, ,lfbo," gives "LFPG" and "LFBO".
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return items;
}

bool is_aerodrome_code(std::string_view item) {
    return item.size() >= 4 && item.size() <= 6 &&
           std::ranges::all_of(item, [](char c) { return is_ascii_digit(c) || is_ascii_letter(c); });
}

bool valid_route_item(std::string_view item) {
    if (is_aerodrome_code(item)) return true;
    // The hemisphere letters below must be capitals, hence upper_query_item first. For
    // "4851N00221E", latitude 4851 is 2931 minutes out of 5400 and longitude 00221 is 141 out of
    // 10800, so it is accepted.
    if (item.size() != 11) return false;
    const std::string_view latitude = item.substr(0, 4);
    const std::string_view longitude = item.substr(5, 5);
    if (!all_digits(latitude) || !all_digits(longitude)) return false;
    if (item[4] != 'N' && item[4] != 'S') return false;
    if (item[10] != 'E' && item[10] != 'W') return false;
    return valid_degrees_minutes(latitude, 2, 90) && valid_degrees_minutes(longitude, 3, 180);
}

bool is_valid_duration(std::string_view duration) {
    if (duration.size() != 4 || !all_digits(duration)) return false;
    const int value = number_of(duration);
    return value >= 1 && value <= 9600;
}

ShapedValue shaped_param(const QueryParams& query, const FormValue& rule) {
    ShapedValue read{param(query, rule.key, rule.fallback), std::nullopt};
    // The fallback is checked like a received value, so a rule needs a fallback that fits its own
    // shape.
    if (!has_shape(read.value, rule.shape)) read.error = shape_error(rule.key, rule.shape);
    return read;
}

ShapedValue valid_from_param(const QueryParams& query, const std::string& fallback) {
    const auto found = query.find("valid_from");
    // Does not go through param, which would replace an empty value by the fallback; here it stays
    // empty and passes the check, while a value made of spaces is refused.
    ShapedValue read{found == query.end() ? fallback : found->second, std::nullopt};
    if (!has_shape(read.value, ValueShape::DateTime)) read.error = shape_error("valid_from", ValueShape::DateTime);
    return read;
}

}  // namespace ventrel_lib::sia
