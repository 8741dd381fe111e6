#include "common/time_text.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace ventrel_lib {

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// Bornes des dates représentables (années ±262 143).
constexpr std::int64_t MAX_YEAR = 262'143;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Date civile (grégorienne proleptique) d'un nombre de jours depuis 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t month_index = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::optional<std::string> format_utc(std::int64_t seconds, std::uint32_t nanos) {
    const std::int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    const std::int64_t second_of_day = seconds - days * SECONDS_PER_DAY;
    const CivilDate date = civil_from_days(days);
    if (date.year > MAX_YEAR || date.year < -MAX_YEAR) return std::nullopt;

    char year[16];
    if (date.year >= 0 && date.year <= 9999) {
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
    } else {
        std::snprintf(year, sizeof year, "%+05lld", static_cast<long long>(date.year));
    }
    char fraction[16] = "";
    if (nanos % 1'000'000 == 0 && nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%03u", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0 && nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%06u", nanos / 1'000);
    } else if (nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%09u", nanos);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s-%02u-%02uT%02lld:%02lld:%02lld%s+00:00", year, date.month, date.day,
                  static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
                  static_cast<long long>(second_of_day % 60), fraction);
    return std::string(text);
}

std::chrono::nanoseconds since_epoch() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

}  // namespace

std::int64_t now_ms() {
    return floor_div(static_cast<std::int64_t>(since_epoch().count()), 1'000'000);
}

std::string now_rfc3339() {
    const auto ns = static_cast<std::int64_t>(since_epoch().count());
    const std::int64_t seconds = floor_div(ns, 1'000'000'000);
    return *format_utc(seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000));
}

Result<std::string> iso_from_ms(std::int64_t ms) {
    const std::int64_t seconds = floor_div(ms, 1000);
    const auto millis = static_cast<std::uint32_t>(ms - seconds * 1000);
    if (auto text = format_utc(seconds, millis * 1'000'000)) return *text;
    return fail("date non représentable: " + std::to_string(ms) + " ms");
}

}  // namespace ventrel_lib
