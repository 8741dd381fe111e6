/*
 * Builds the form fields for SOFIA requests, along with the clock-based values placed in them. The
 * default start time and the identifier each have an overload taking an explicit time, so a given
 * instant always yields the same result. Both field builders keep a fixed order, and
 * save_session_fields appends to a list the caller has already begun.
 */
#include "sia/pib_fields.hpp"

#include <cstdint>
#include <cstdio>

#include "common/time_text.hpp"

namespace ventrel_lib::sia {

namespace {

// Entier de 128 bits de GCC : hors norme, d'où __extension__.
__extension__ typedef unsigned __int128 Nanoseconds;

constexpr std::int64_t VALID_FROM_DELAY_S = 300;
constexpr std::uint64_t UUID_MULTIPLIER = 0xF42D4C957F2DULL;  // 268475395571501

// digits is a minimum width, not a limit, so callers mask the value first. The buffer holds 16
// digits and the terminator.
std::string hex(std::uint64_t value, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string default_valid_from(std::chrono::system_clock::time_point now) {
    // Fractions are dropped before the delay is added: 12:00:00.9 gives 12:05:00.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < 0) return "1970-01-01T00:00:00Z";
    return utc_seconds_text(seconds + VALID_FROM_DELAY_S).value_or("1970-01-01T00:00:00Z");
}

std::string default_valid_from() { return default_valid_from(std::chrono::system_clock::now()); }

std::string pseudo_uuid(std::int64_t seconds, std::uint32_t nanoseconds) {
    // Secondes × 10⁹ sur 128 bits : le produit ne déborde jamais ; zéro avant 1970.
    const Nanoseconds n =
        seconds < 0 ? 0 : static_cast<Nanoseconds>(seconds) * 1'000'000'000u + static_cast<Nanoseconds>(nanoseconds);
    const auto low = static_cast<std::uint64_t>(n);
    // The product wraps modulo 2^64, then its low 48 bits fill the last 12 digits.
    const std::uint64_t mixed = (low * UUID_MULTIPLIER) & ((1ULL << 48) - 1);
    // The groups take bits 0-31, 32-47, 48-59 and 60-73 of the count, with 4 as version and 8 to b
    // as variant digit. One second exactly starts 3b9aca00-0000-4000-8000.
    return hex(low & 0xFFFF'FFFFULL, 8) + "-" + hex((low >> 32) & 0xFFFF, 4) + "-" +
           hex(0x4000 + ((low >> 48) & 0x0FFF), 4) + "-" + hex(0x8000 + static_cast<std::uint64_t>((n >> 60) & 0x3FFF), 4) +
           "-" + hex(mixed, 12);
}

std::string pseudo_uuid(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    // Rounding down keeps the remainder between 0 and 999999999, even before 1970, so the unsigned
    // cast holds.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return pseudo_uuid(seconds.count(), static_cast<std::uint32_t>(rest.count()));
}

std::string pseudo_uuid() { return pseudo_uuid(std::chrono::system_clock::now()); }

FormFields pib_common_fields(std::string_view valid_from, std::string_view duration, std::string_view traffic,
                             std::string_view uuid) {
    return {{"valid_from", std::string(valid_from)},
            {"duration", std::string(duration)},
            {"traffic", std::string(traffic)},
            {"uuid", std::string(uuid)},
            {"isFromSofia", "true"}};
}

void save_session_fields(FormFields& fields, std::string_view operation, std::string_view href,
                         std::string_view flight_type, std::string_view route_value) {
    fields.emplace_back(":operation", "postsaveinsessionprepa");
    fields.emplace_back("operation", std::string(operation));
    fields.emplace_back("target", "#id_zone_result");
    fields.emplace_back("href", std::string(href));
    fields.emplace_back("typeVol", std::string(flight_type));
    fields.emplace_back("departure_date", "");
    fields.emplace_back("departure_time", "");
    fields.emplace_back("lang", "fr");
    fields.emplace_back("routeVal", std::string(route_value));
}

}  // namespace ventrel_lib::sia
