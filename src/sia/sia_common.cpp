#include "sia/sia_common.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "loopback/cross_origin.hpp"
#include "loopback/replies.hpp"

namespace ventrel_lib::sia {

namespace {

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

}  // namespace ventrel_lib::sia
