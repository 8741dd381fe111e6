#include "loopback/origin_guard.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "loopback/cross_origin.hpp"
#include "loopback/loopback_constants.hpp"
#include "loopback/replies.hpp"
#include "app_context/app_origin.hpp"

namespace ventrel_lib::loopback {

namespace {

constexpr std::array<std::string_view, 3> LOOPBACK_HOST_NAMES = {"::1", "127.0.0.1", "localhost"};
constexpr std::array<std::string_view, 2> LOOPBACK_ORIGINS = {"http://127.0.0.1", "http://localhost"};

// Les deux formes en sous-domaine de boucle locale servent la même page aux vues web sans schéma propre.
// Jamais détruit : lu par les connexions jusqu'à la fin du processus.
const std::array<std::string, 3>& embedded_page_origins() {
    static const auto* origins = new std::array<std::string, 3>{
        std::string(app_context::APP_ORIGIN),
        "http://" + std::string(app_context::APP_SCHEME) + ".localhost",
        "https://" + std::string(app_context::APP_SCHEME) + ".localhost",
    };
    return *origins;
}

bool is_decimal_port(std::string_view digits) {
    return !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string_view> first_field(const RequestHeader& header, bhttp::field name) {
    const auto field = header.find(name);
    if (field == header.end()) return std::nullopt;
    return field->value();
}

}  // namespace

bool is_readable_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

bool is_loopback_host(std::string_view host) {
    std::string_view name = host.substr(0, host.rfind(':'));
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        name = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return std::ranges::find(LOOPBACK_HOST_NAMES, name) != LOOPBACK_HOST_NAMES.end();
}

bool is_trusted_origin(std::string_view origin) {
    for (std::string_view loopback : LOOPBACK_ORIGINS) {
        if (origin == loopback) return true;
        if (origin.starts_with(loopback) && origin.substr(loopback.size()).starts_with(':') &&
            is_decimal_port(origin.substr(loopback.size() + 1))) {
            return true;
        }
    }
    return std::ranges::find(embedded_page_origins(), origin) != embedded_page_origins().end();
}

std::optional<Response> origin_guard(const RequestHeader& header) {
    const auto host = first_field(header, bhttp::field::host);
    const bool host_passes = host && is_readable_header_value(*host) && is_loopback_host(*host);
    // Les chargements du moteur de rendu et les clients locaux n'envoient pas d'Origin.
    const auto origin = first_field(header, bhttp::field::origin);
    const bool origin_passes = !origin || (is_readable_header_value(*origin) && is_trusted_origin(*origin));

    if (host_passes && origin_passes) return std::nullopt;
    Response refusal = plain_text_reply(HttpStatus::forbidden, ORIGIN_REFUSED);
    // Une page d'une autre origine ne lit pas le refus ; celle de l'application, si.
    if (origin_passes) open_to_other_origins(refusal);
    return refusal;
}

}  // namespace ventrel_lib::loopback
