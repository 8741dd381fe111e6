#include "simulation/xgps_datagram.hpp"

#include "common/utf8.hpp"
#include "simulation/simulation_constants.hpp"

#include <locale.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ventrel_lib::simulation {

namespace {

constexpr std::size_t FIELD_COUNT = 6;
constexpr std::u32string_view XGPS_PREFIX = U"XGPS";

// Points de code d'un texte UTF-8 bien formé ; rien au premier octet fautif.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return std::nullopt;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Bits de tête : 7 pour un octet seul, puis 5, 4 ou 3.
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        text.push_back(code);
        i += length;
    }
    return text;
}

// Propriété Unicode White_Space : une fin de ligne « \r\n » d'un pont de simulateur passe.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::u32string_view trim(std::u32string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Nombre décimal : signe facultatif, chiffres, fraction et exposant facultatifs ; ni « inf »,
// ni « nan », ni hexadécimal (que strtod accepterait).
bool is_decimal_number(std::u32string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == U'.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == U'e' || text[i] == U'E')) {
        ++i;
        if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

// strtod dans la locale « C » : le séparateur décimal reste le point quelle que soit la locale
// du bureau. Un dépassement donne l'infini (refusé plus loin), un sous-dépassement zéro.
double read_c_double(const std::string& ascii) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(ascii.c_str(), nullptr, c_locale);
}

std::optional<double> read_number(std::u32string_view field) {
    const auto text = trim(field);
    if (!is_decimal_number(text)) return std::nullopt;
    std::string ascii(text.begin(), text.end());
    const double value = read_c_double(ascii);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

bool is_valid_name_field(std::u32string_view field) {
    if (!field.starts_with(XGPS_PREFIX) || field.size() == XGPS_PREFIX.size()) return false;
    for (char32_t c : field) {
        if (is_control(c)) return false;
    }
    return true;
}

}  // namespace

std::optional<SimulatorFix> parse_xgps(std::span<const std::byte> datagram) {
    const auto decoded = decode_utf8(std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()));
    if (!decoded) return std::nullopt;
    const auto text = trim(*decoded);

    std::vector<std::u32string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(U',', start);
        fields.push_back(text.substr(start, comma == std::u32string_view::npos ? std::u32string_view::npos : comma - start));
        // Une septième case, même vide (virgule finale), rejette la trame : inutile d'aller plus loin.
        if (comma == std::u32string_view::npos || fields.size() > FIELD_COUNT) break;
        start = comma + 1;
    }
    if (fields.size() != FIELD_COUNT || !is_valid_name_field(fields[0])) return std::nullopt;

    std::array<double, FIELD_COUNT - 1> values{};
    for (std::size_t i = 1; i < FIELD_COUNT; ++i) {
        const auto value = read_number(fields[i]);
        if (!value) return std::nullopt;
        values[i - 1] = *value;
    }
    const auto [longitude, latitude, altitude, track, speed] = values;
    if (std::abs(longitude) > 180.0 || std::abs(latitude) > 90.0) return std::nullopt;
    if (!(track >= 0.0 && track <= 360.0) || !(speed >= 0.0) || speed > MAX_GROUND_SPEED_MPS) return std::nullopt;

    SimulatorFix fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.altitude = altitude;
    fix.heading = std::fmod(track, 360.0);
    fix.speed = speed;
    return fix;
}

}  // namespace ventrel_lib::simulation
