/*
 * Cuts a URL into scheme, host and path, and recognises loopback hosts. Nothing is copied: the
 * returned views point into the caller's text, which must outlive them.
 */
#include "http/url_text.hpp"

#include <algorithm>
#include <cctype>

namespace ventrel_lib::http {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// With neither character present, find_first_of gives npos and substr keeps the whole address.
std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

std::optional<UrlParts> split_url(std::string_view url) {
    const std::string_view bare = without_query(url);
    const auto scheme_end = bare.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    const std::string_view after_scheme = bare.substr(scheme_end + 3);
    const auto authority_end = after_scheme.find('/');
    const std::string_view authority = after_scheme.substr(0, authority_end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host;
    // An IPv6 address contains colons, so it is cut at the bracket, not at the port separator:
    // "[::1]:8080" gives "::1".
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    const std::string_view path =
        authority_end == std::string_view::npos ? std::string_view{} : after_scheme.substr(authority_end);
    return UrlParts{bare.substr(0, scheme_end), host, path};
}

bool is_loopback_host_name(std::string_view host) {
    if (equals_ignoring_case(host, "localhost") || ends_with_ignoring_case(host, ".localhost")) return true;
    if (host == "::1") return true;
    // 127.a.b.c, quatre nombres décimaux de 0 à 255.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t at = 0;
    // The <= lets a trailing dot show up as an empty last part: "127.0.0.1." has size 10, at
    // reaches 10, and the name is refused. Without it, dot is the size and at goes past the end.
    while (at <= host.size()) {
        const auto dot = std::min(host.find('.', at), host.size());
        const std::string_view part = host.substr(at, dot - at);
        // At most three digits keeps value at 999 or less, so the int cannot overflow.
        if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int value = 0;
        for (char c : part) value = value * 10 + (c - '0');
        if (value > 255) return false;
        ++parts;
        at = dot + 1;
    }
    // "127.1" passes the prefix and range tests but has two parts, so it is refused.
    return parts == 4;
}

}  // namespace ventrel_lib::http
