/*
 * Converts between epoch counts and RFC 3339 text with its own calendar arithmetic, independent of
 * the system's time zone and locale. Output splits a count into days and second of day, turns the
 * days into a date, and prints them in format_utc, which the public formatting functions share.
 * Input goes the other way: fields are checked, the date becomes days, and the offset is
 * subtracted. Divisions of possibly negative counts round down, so that times before 1970 land on
 * the right day.
 */
#include "common/time_text.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace ventrel_lib {

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// Bornes des dates représentables (années ±262 143).
constexpr std::int64_t MAX_YEAR = 262'143;

// Jours depuis 1970-01-01 d'une date civile (grégorienne proleptique).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the previous year.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146,097 days. The adjustment rounds down for negative years: year -1
    // falls in era -1 as year 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<std::uint64_t>(year - era * 400);
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31 for
    // April, 61 for May.
    const std::uint64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::uint64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // Shifts the origin from 0000-03-01 to 1970-01-01. For that date, era 4 gives 584,388 and
    // day_of_era is 135,080; their sum is 719,468, hence 0.
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

// Secondes de la première et de la dernière seconde représentables : tout calcul de date part
// d'une valeur bornée, aucun produit ne peut déborder 64 bits.
constexpr std::int64_t MIN_SECONDS = days_from_civil(-MAX_YEAR, 1, 1) * SECONDS_PER_DAY;
constexpr std::int64_t MAX_SECONDS = days_from_civil(MAX_YEAR, 12, 31) * SECONDS_PER_DAY + SECONDS_PER_DAY - 1;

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
    // Removes the leap days so that dividing by 365 gives the year: one per 1,460 days, less the
    // skipped century ones. The last term keeps the final day of the era, 146,096, in year 399 and
    // not 400.
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t month_index = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    // January and February go back to the following civil year, undoing the shift made in
    // days_from_civil.
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Rounds towards minus infinity where C++ truncates towards zero. Second -1 gives day -1, leaving
// second 86,399 of 1969-12-31; plain division would give day 0 and a negative time.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::optional<std::string> format_utc(std::int64_t seconds, std::uint32_t nanos) {
    if (seconds < MIN_SECONDS || seconds > MAX_SECONDS) return std::nullopt;
    const std::int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    const std::int64_t second_of_day = seconds - days * SECONDS_PER_DAY;
    const CivilDate date = civil_from_days(days);

    char year[24];
    if (date.year >= 0 && date.year <= 9999) {
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
    } else {
        // Outside four digits the sign is mandatory, and the width of 5 includes it: 10000 gives
        // "+10000", -1 gives "-0001".
        std::snprintf(year, sizeof year, "%+05lld", static_cast<long long>(date.year));
    }
    char fraction[16] = "";
    // Uses the shortest of 3, 6 or 9 digits that loses nothing, and no fraction for zero:
    // 500,000,000 gives ".500", 1,500,000 gives ".001500". nanos must be below one second.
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

// On failure value may already hold a partial number, so callers must drop it. There is no
// overflow check; the callers here read at most four digits.
bool digits_at(std::string_view text, std::size_t at, std::size_t count, std::int64_t& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

std::optional<std::int64_t> ms_from_rfc3339(std::string_view text) {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Twenty characters are the 19 of date and time plus at least a one-letter zone; this check
    // also makes the fixed indexes below valid.
    if (text.size() < 20 || !digits_at(text, 0, 4, year) || text[4] != '-' || !digits_at(text, 5, 2, month) ||
        text[7] != '-' || !digits_at(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        !digits_at(text, 11, 2, hour) || text[13] != ':' || !digits_at(text, 14, 2, minute) || text[16] != ':' ||
        !digits_at(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month is checked before days_in_month, which uses it as a table index. Second 60 is
    // accepted for leap seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month)) || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            // Digits after the third are consumed but dropped: ".123987" gives 123. Shorter
            // fractions are scaled up below, so ".5" gives 500.
            if (digits < 3) millis = millis * 10 + (text[at] - '0');
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits) millis *= 10;
    }
    std::int64_t offset_minutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        std::int64_t offset_hours = 0, offset_mins = 0;
        if (!digits_at(text, at + 1, 2, offset_hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits_at(text, at + 4, 2, offset_mins) || offset_hours > 23 || offset_mins > 59) {
            return std::nullopt;
        }
        // A positive offset means local time is ahead of UTC, so it is subtracted later:
        // 10:15+02:00 is 08:15 UTC.
        offset_minutes = (text[at] == '+' ? 1 : -1) * (offset_hours * 60 + offset_mins);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const std::int64_t seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                                     SECONDS_PER_DAY +
                                 hour * 3600 + minute * 60 + second - offset_minutes * 60;
    // The fraction is added even before 1970: 1969-12-31T23:59:59.500Z gives -1000 + 500 = -500.
    return seconds * 1000 + millis;
}

std::int64_t now_ms() {
    return floor_div(static_cast<std::int64_t>(since_epoch().count()), 1'000'000);
}

std::string now_rfc3339() {
    const auto ns = static_cast<std::int64_t>(since_epoch().count());
    const std::int64_t seconds = floor_div(ns, 1'000'000'000);
    // Dereferencing is sound: 64-bit nanoseconds reach only about 292 years either side of 1970,
    // well inside the bounds of format_utc.
    return *format_utc(seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000));
}

Result<std::string> iso_from_ms(std::int64_t ms) {
    // The upper bound includes the last 999 ms of the final representable second.
    if (ms < MIN_SECONDS * 1000 || ms > MAX_SECONDS * 1000 + 999) {
        return fail("date non représentable: " + std::to_string(ms) + " ms");
    }
    const std::int64_t seconds = floor_div(ms, 1000);
    // Flooring keeps this within 0 to 999: for ms = -1, seconds is -1 and millis is 999.
    const auto millis = static_cast<std::uint32_t>(ms - seconds * 1000);
    if (auto text = format_utc(seconds, millis * 1'000'000)) return *text;
    return fail("date non représentable: " + std::to_string(ms) + " ms");
}

Result<std::string> utc_seconds_text(std::int64_t seconds) {
    auto text = format_utc(seconds, 0);
    if (!text) return fail("date non représentable: " + std::to_string(seconds) + " s");
    text->replace(text->size() - std::string_view("+00:00").size(), std::string_view::npos, "Z");
    return *text;
}

}  // namespace ventrel_lib
