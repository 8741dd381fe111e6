#include "shell/assets/request_path.hpp"

#include <cstdint>
#include <optional>

namespace ventrel_lib::shell {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Un « % » qui n'est pas suivi de deux chiffres hexadécimaux reste tel quel.
std::string percent_decoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hex_digit(text[i + 1]);
            const auto low = hex_digit(text[i + 2]);
            if (high && low) {
                bytes += static_cast<char>((*high << 4) | *low);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

// Bornes du deuxième octet d'une séquence, selon l'octet de tête (tableau 3-7 d'Unicode).
struct Lead {
    std::size_t length;
    std::uint8_t low;
    std::uint8_t high;
};

std::optional<Lead> lead_of(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return Lead{2, 0x80, 0xBF};
    if (byte == 0xE0) return Lead{3, 0xA0, 0xBF};
    if (byte == 0xED) return Lead{3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return Lead{3, 0x80, 0xBF};
    if (byte == 0xF0) return Lead{4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return Lead{4, 0x80, 0xBF};
    if (byte == 0xF4) return Lead{4, 0x80, 0x8F};
    return std::nullopt;
}

// Chaque plus longue partie invalide devient un seul U+FFFD, comme le font les navigateurs.
std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte < 0x80) {
            text += bytes[i++];
            continue;
        }
        const auto lead = lead_of(byte);
        std::size_t valid = 1;
        while (lead && valid < lead->length && i + valid < bytes.size()) {
            const auto next = static_cast<std::uint8_t>(bytes[i + valid]);
            const std::uint8_t low = valid == 1 ? lead->low : 0x80;
            const std::uint8_t high = valid == 1 ? lead->high : 0xBF;
            if (next < low || next > high) break;
            ++valid;
        }
        if (lead && valid == lead->length) {
            text += bytes.substr(i, valid);
        } else {
            text += REPLACEMENT_CHARACTER;
        }
        i += valid;
    }
    return text;
}

}  // namespace

std::string asset_path_from_request(std::string_view request_path) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = utf8_lossy(percent_decoded(path));
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    return decoded.empty() ? "index.html" : decoded;
}

}  // namespace ventrel_lib::shell
