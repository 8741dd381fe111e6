/*
 * Groups what the SIA routes share: JSON replies, decoding of page text and the filter on outgoing
 * addresses. For the filter, sia_hosts reduces the configured addresses to a list of hosts, and
 * is_sia_address tests an address against it, either directly or from the redirect callback that
 * follow_only_sia installs on a request before it is sent.
 */
#include "sia/sia_common.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/ascii_case.hpp"
#include "common/utf8.hpp"
#include "http/url_text.hpp"
#include "loopback/cross_origin.hpp"
#include "loopback/replies.hpp"

namespace ventrel_lib::sia {

namespace {

// The result is built apart and the search resumes after each match, so inserted text is not
// searched again in the same pass. `from` must not be empty: the position would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string unescape_entities(std::string_view text) {
    std::string out(text);
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&apos;", "'");
    replace_all(out, "&#39;", "'");
    replace_all(out, "&#039;", "'");
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&amp;", "&");
    return out;
}

void cors_json(loopback::Response& response) {
    for (const auto& [name, value] : loopback::cors_headers(JSON_UTF8)) response.set(name, value);
}

loopback::Response error_response(loopback::HttpStatus status, std::string_view message) {
    // Un message peut porter des octets du dehors : il est rendu UTF-8 valide avant la sérialisation.
    const nlohmann::json body = {{"error", repair_utf8(message)}};
    return loopback::cross_origin_reply(status, JSON_UTF8, body.dump());
}

std::vector<std::string> sia_hosts(const std::vector<std::string>& base_urls) {
    std::vector<std::string> hosts;
    for (const auto& url : base_urls) {
        // An address that cannot be split is left out without an error, so the list may be shorter
        // than the input.
        if (const auto parts = http::split_url(url)) hosts.push_back(ascii_lower(parts->host));
    }
    return hosts;
}

bool is_sia_address(std::string_view url, const std::vector<std::string>& hosts) {
    const auto parts = http::split_url(url);
    if (!parts || ascii_lower(parts->scheme) != "https") return false;
    return std::ranges::find(hosts, ascii_lower(parts->host)) != hosts.end();
}

void follow_only_sia(http::HttpRequest& request, std::vector<std::string> hosts) {
    // The callback owns its list, so it stays valid after the caller's vector is gone.
    request.redirect_allowed = [hosts = std::move(hosts)](std::string_view url) { return is_sia_address(url, hosts); };
    request.redirect_refusal = "redirection refusée vers un hôte hors du SIA";
}

}  // namespace ventrel_lib::sia
