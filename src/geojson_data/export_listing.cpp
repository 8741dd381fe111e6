#include "geojson_data/export_listing.hpp"

#include "common/percent_decoding.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"

namespace ventrel_lib::geojson_data {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// « +42 » ou « 42 » ; tout autre texte (vide, blanc, signe moins, dépassement) : rien.
std::optional<std::uint64_t> listed_size(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string listing_url(const std::string& bucket_url, const std::optional<std::string>& token) {
    std::string url = bucket_url + "/?list-type=2&max-keys=" + std::string(EXPORT_LISTING_MAX_KEYS);
    if (token) url += "&continuation-token=" + percent_encoded(*token);
    return url;
}

}  // namespace

std::optional<std::string> xml_unescape(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const auto start = text.find(open);
    if (start == text.npos) return std::nullopt;
    const auto content = start + open.size();
    const auto end = text.find(close, content);
    if (end == text.npos) return std::nullopt;
    std::string value(text.substr(content, end - content));
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    replace_all(value, "&quot;", "\"");
    replace_all(value, "&apos;", "'");
    replace_all(value, "&amp;", "&");
    return value;
}

ExportListingPage parse_export_listing(std::string_view body) {
    constexpr std::string_view CONTENTS = "<Contents>";
    ExportListingPage page;
    std::size_t at = body.find(CONTENTS);
    while (at != body.npos) {
        const std::size_t next = body.find(CONTENTS, at + CONTENTS.size());
        const std::string_view piece = body.substr(at + CONTENTS.size(), next == body.npos ? body.npos : next - at - CONTENTS.size());
        if (auto key = xml_unescape(piece, "Key")) {
            const auto size = xml_unescape(piece, "Size");
            page.entries.push_back({std::move(*key), size ? listed_size(*size) : std::nullopt});
        }
        at = next;
    }
    if (xml_unescape(body, "IsTruncated") == "true") page.continuation_token = xml_unescape(body, "NextContinuationToken");
    return page;
}

runtime::Task<Result<std::vector<ExportEntry>>> fetch_export_listing(const http::HttpClient& client,
                                                                     std::string bucket_url) {
    std::vector<ExportEntry> entries;
    std::optional<std::string> token;
    for (std::size_t page = 0; page < EXPORT_LISTING_MAX_PAGES; ++page) {
        http::HttpRequest request;
        request.url = listing_url(bucket_url, token);
        request.max_body_bytes = MAX_LISTING_PAGE_BYTES;
        auto response = co_await client.send(std::move(request));
        if (!response) {
            // Un corps trop gros se lit comme une lecture manquée.
            const bool reading = response.error().kind == http::TransportFailure::Read;
            co_return fail((reading ? "lecture du listing des exports: " : "listing des exports: ") +
                           response.error().description);
        }
        if (!response->is_success()) {
            co_return fail("listing des exports " + http::http_status_text(response->status));
        }
        auto parsed = parse_export_listing(http::decode_response_text(response->body, response->content_type));
        for (auto& entry : parsed.entries) {
            if (supported_geojson_country(entry.key)) entries.push_back(std::move(entry));
        }
        if (!parsed.continuation_token) break;
        token = std::move(parsed.continuation_token);
    }
    co_return entries;
}

}  // namespace ventrel_lib::geojson_data
