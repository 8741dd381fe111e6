/*
 * Fetches the full list of published layer files from a bucket that answers in numbered-size pages
 * of XML. fetch_export_listing requests a page, hands the body to a blocking worker where
 * parse_export_listing cuts it into entries by plain text search, keeps the keys that name a layer
 * file, then feeds the page's continuation token into the next request. The pages must be read in
 * sequence, since each token comes from the page before. A failed page ends the whole fetch with
 * an error, and the entries already gathered are dropped.
 */
#include "geojson_data/export_listing.hpp"

#include "common/percent_decoding.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::geojson_data {

namespace {

struct NamedEscape {
    // Holds the closing semicolon but not the ampersand, because unescaped compares it with the
    // text that follows the ampersand.
    std::string_view name;
    char character;
};

// Les cinq échappements nommés, sans le « & » de tête. Aucun ne commence dans un autre, et le
// caractère rendu n'entre dans aucun nom : un passage unique de gauche à droite rend le même
// texte que cinq remplacements successifs « &amp; » en dernier, en temps linéaire (remplacer sur
// place décalait la suite du texte à chaque échappement).
constexpr NamedEscape NAMED_ESCAPES[] = {{"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}, {"amp;", '&'}};

// Text produced by an escape is not scanned again: "&amp;lt;" gives "&lt;", not "<", because the
// scan resumes after the "amp;" it has consumed.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t amp = text.find('&', at);
        if (amp == text.npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        at = amp + 1;
        const std::string_view rest = text.substr(at);
        const NamedEscape* known = nullptr;
        for (const auto& escape : NAMED_ESCAPES) {
            if (rest.starts_with(escape.name)) known = &escape;
        }
        // For an unknown name the ampersand goes out alone and the position stays just after it,
        // so "&#38;" is copied unchanged and a trailing "&" is kept.
        if (known == nullptr) {
            out.push_back('&');
        } else {
            out.push_back(known->character);
            at += known->name.size();
        }
    }
    return out;
}

// « +42 » ou « 42 » ; tout autre texte (vide, blanc, signe moins, dépassement) : rien.
std::optional<std::uint64_t> listed_size(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, which would otherwise wrap silently. With value at
        // 1844674407370955161, a digit 5 passes and gives exactly UINT64_MAX, while a digit 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string listing_url(const std::string& bucket_url, const std::optional<std::string>& token) {
    std::string url = bucket_url + "/?list-type=2&max-keys=" + std::string(EXPORT_LISTING_MAX_KEYS);
    // The token is opaque text from the server; encoding it keeps characters such as "&" or "+"
    // from changing the meaning of the query.
    if (token) url += "&continuation-token=" + percent_encoded(*token);
    return url;
}

}  // namespace

// Matches the bare opening tag, so an element written with attributes is not found. An empty
// element yields an empty string, which differs from the absent value given when either tag is
// missing.
std::optional<std::string> xml_unescape(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const auto start = text.find(open);
    if (start == text.npos) return std::nullopt;
    const auto content = start + open.size();
    const auto end = text.find(close, content);
    if (end == text.npos) return std::nullopt;
    return unescaped(text.substr(content, end - content));
}

ExportListingPage parse_export_listing(std::string_view body) {
    constexpr std::string_view CONTENTS = "<Contents>";
    ExportListingPage page;
    std::size_t at = body.find(CONTENTS);
    while (at != body.npos) {
        const std::size_t next = body.find(CONTENTS, at + CONTENTS.size());
        // Each piece stops at the next opening tag, so an entry without a size cannot borrow the
        // size of its neighbour. The last piece runs to the end of the body.
        const std::string_view piece = body.substr(at + CONTENTS.size(), next == body.npos ? body.npos : next - at - CONTENTS.size());
        if (auto key = xml_unescape(piece, "Key")) {
            const auto size = xml_unescape(piece, "Size");
            page.entries.push_back({std::move(*key), size ? listed_size(*size) : std::nullopt});
        }
        at = next;
    }
    // A page marked as truncated but carrying no token leaves this absent, which ends the paging.
    if (xml_unescape(body, "IsTruncated") == "true") page.continuation_token = xml_unescape(body, "NextContinuationToken");
    return page;
}

runtime::Task<Result<std::vector<ExportEntry>>> fetch_export_listing(const http::HttpClient& client,
                                                                     std::string bucket_url) {
    std::vector<ExportEntry> entries;
    std::optional<std::string> token;
    // The cap bounds the loop even if the server keeps returning a token; on reaching it, the
    // entries gathered so far are returned as a success.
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
        // Une page peut peser 16 Mio : décodage et lecture sur le groupe bloquant, pas sur le fil
        // d'entrées-sorties.
        auto parse = [body = std::move(response->body), content_type = std::move(response->content_type)]() {
            return Result<ExportListingPage>(parse_export_listing(http::decode_response_text(body, content_type)));
        };
        // The closure owns the body and its content type, both moved out of the response, so
        // neither may be read from the response after this point.
        auto read = co_await runtime::run_blocking(std::move(parse));
        if (!read) co_return fail("lecture du listing des exports: " + read.error());
        auto parsed = std::move(*read);
        for (auto& entry : parsed.entries) {
            if (supported_geojson_country(entry.key)) entries.push_back(std::move(entry));
        }
        if (!parsed.continuation_token) break;
        token = std::move(parsed.continuation_token);
    }
    co_return entries;
}

}  // namespace ventrel_lib::geojson_data
