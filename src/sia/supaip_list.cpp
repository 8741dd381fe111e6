/*
 * Reads supplement entries out of an HTML list page by plain text searches, without building a
 * document tree. parse_list_page has collect_list_rows cut the page into rows and gives each to
 * parse_list_row, leaving out those that yield nothing, so one unreadable row does not lose the
 * others. The rows are views into the page, which must stay alive while they are used.
 */
#include "sia/supaip_list.hpp"

#include <cstdio>
#include <limits>
#include <utility>

#include "common/white_space.hpp"
#include "sia/sia_common.hpp"

namespace ventrel_lib::sia {

namespace {

// Stops before the closing quote of the attribute, so a class that continues with more text
// matches as well.
constexpr std::string_view ROW_MARKER = "<tr class=\"tr_ligne_document";

// Le texte entre `open` (à partir de `from`) et le `close` qui le suit.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto body = start + open.size();
    const auto end = text.find(close, body);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(body, end - body);
}

// Chaque balise ôtée (de « < » au « > » suivant) ; un « > » seul disparaît aussi.
std::string without_tags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Text after a "<" that is never closed is dropped up to the end.
    bool inside = false;
    for (const char c : text) {
        if (c == '<') {
            inside = true;
        } else if (c == '>') {
            inside = false;
        } else if (!inside) {
            out.push_back(c);
        }
    }
    return out;
}

// Entier décimal non signé de 32 bits : un « + » en tête admis, des chiffres seulement.
std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked at each digit: the value is below 2^32 before the next multiplication by ten, so
        // the 64-bit sum cannot overflow however long the text is. 4294967296 is the first number
        // refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool is_ascii_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Les mots séparés par un seul blanc ; l'espace insécable (U+00A0) compte comme blanc.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    std::string word;
    // Puts the separating space before a word, and only when one is already written, so no blank
    // is left at either end.
    const auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out.push_back(' ');
        out += word;
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_ascii_blank(c)) {
            flush();
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            // U+00A0 is the byte pair C2 A0, and both are consumed. C2 alone is not enough, since
            // it also starts other characters such as "°" (C2 B0), which are kept.
            flush();
            ++i;
        } else {
            word.push_back(text[i]);
        }
    }
    flush();
    return out;
}

// Le texte du premier élément strong après `label` dans la partie des dates.
std::string strong_after(std::string_view dates, std::string_view label) {
    auto at = dates.find(label);
    if (at == std::string_view::npos) return {};
    // Each search starts where the previous one ended, and the tag is matched without its ">" so
    // that it may carry attributes. Any missing part gives an empty text.
    at = dates.find("<strong", at + label.size());
    if (at == std::string_view::npos) return {};
    at = dates.find('>', at);
    if (at == std::string_view::npos) return {};
    const auto end = dates.find("</strong>", at + 1);
    if (end == std::string_view::npos) return {};
    return std::string(trim_white_space(dates.substr(at + 1, end - at - 1)));
}

bool box_ticked(std::string_view dates, std::string_view box) {
    // The quotes are part of the searched text, so a longer name that merely contains `box` does
    // not match.
    const std::string needle = "name=\"" + std::string(box) + "\"";
    const auto at = dates.find(needle);
    if (at == std::string_view::npos) return false;
    const auto end = dates.find('>', at);
    if (end == std::string_view::npos) return false;
    // Only the rest of this tag is searched, so a neighbouring box that is ticked does not count.
    return dates.substr(at, end - at).find("checked") != std::string_view::npos;
}

}  // namespace

// 25 becomes 2025 and 2025 stays as it is; 100 to 1999 also pass unchanged, and parse_list_row
// then refuses them.
std::uint32_t full_supaip_year(std::uint32_t year) { return year < 100 ? 2000 + year : year; }

std::string supaip_number(std::uint32_t seq, std::uint32_t year) {
    char text[32];
    // 7 and 2025 give "007/25". The width of three is a minimum, so 1234 keeps its four digits;
    // the longest result, ten digits and "/25", fits the buffer.
    std::snprintf(text, sizeof text, "%03u/%02u", seq, year % 100);
    return text;
}

nlohmann::ordered_json supaip_item_json(const SupAipItem& item) {
    // ordered_json keeps the keys in the order written here, where the plain json type would sort
    // them.
    return {{"seq", item.seq},         {"year", item.year},       {"number", item.number},
            {"title", item.title},     {"validFrom", item.validFrom}, {"validTo", item.validTo},
            {"ifr", item.ifr},         {"vfr", item.vfr},         {"airac", item.airac},
            {"url", item.url}};
}

std::vector<std::string_view> collect_list_rows(std::string_view page) {
    std::vector<std::string_view> rows;
    auto at = page.find(ROW_MARKER);
    while (at != std::string_view::npos) {
        const auto start = at + ROW_MARKER.size();
        const auto next = page.find(ROW_MARKER, start);
        // A row runs up to the next marker, and the last one to the end of the page;
        // parse_list_row cuts the excess at "</tr>".
        rows.push_back(page.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        at = next;
    }
    return rows;
}

std::optional<SupAipItem> parse_list_row(std::string_view piece) {
    const std::string_view row = piece.substr(0, piece.find("</tr>"));
    const auto link_at = row.find("lien_sup_aip");
    if (link_at == std::string_view::npos) return std::nullopt;
    // Searching from the link onwards keeps an address, number or title from an earlier cell from
    // being taken.
    const std::string_view rest = row.substr(link_at);

    const auto href = between(rest, "href=\"", "\"");
    if (!href) return std::nullopt;
    // An "&" in the address is normally written "&amp;" in the page; the scheme is then tested on
    // the decoded text, the one that gets stored.
    std::string url = unescape_entities(trim_white_space(*href));
    if (!url.starts_with("https://")) return std::nullopt;

    const auto bold = between(rest, "<b>", "</b>");
    if (!bold) return std::nullopt;
    // Must stay a named variable, because `number_text` is a view into it.
    const std::string number = without_tags(*bold);
    const std::string_view number_text = trim_white_space(number);
    const auto slash = number_text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto seq = read_u32(trim_white_space(number_text.substr(0, slash)));
    const auto year = read_u32(trim_white_space(number_text.substr(slash + 1)));
    if (!seq || !year) return std::nullopt;
    const std::uint32_t full_year = full_supaip_year(*year);
    // supaip_number keeps two digits of the year, so limiting it to one century keeps each number
    // unambiguous. "012/25" gives 12 and 2025, then "012/25" again.
    if (*seq == 0 || full_year < 2000 || full_year > 2099) return std::nullopt;

    SupAipItem item;
    item.seq = *seq;
    item.year = full_year;
    item.number = supaip_number(item.seq, item.year);
    if (const auto title = between(rest, "<span>", "</span>")) {
        // Tags are removed before entities are decoded; the other way round, a "&lt;" in the title
        // would be taken for the start of a tag. A row without a title is still kept.
        item.title = collapse_white_space(unescape_entities(without_tags(*title)));
    }
    const auto dates_at = row.find("td_date_ligne_document");
    // Without the dates cell the view is empty: both dates come out empty and the three boxes
    // unticked, but the row is kept.
    const std::string_view dates = dates_at == std::string_view::npos ? std::string_view() : row.substr(dates_at);
    item.validFrom = strong_after(dates, "Valide du");
    item.validTo = strong_after(dates, "au");
    item.ifr = box_ticked(dates, "IFR");
    item.vfr = box_ticked(dates, "VFR");
    item.airac = box_ticked(dates, "AIRAC");
    item.url = std::move(url);
    return item;
}

std::vector<SupAipItem> parse_list_page(std::string_view page) {
    std::vector<SupAipItem> items;
    for (const auto piece : collect_list_rows(page)) {
        if (auto item = parse_list_row(piece)) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace ventrel_lib::sia
