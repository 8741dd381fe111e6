/*
 * Plays a whole exchange with SOFIA and returns the text of the bulletin. run_pib_session drives
 * it: a first request collects cookies, a form post saves the preparation, and a second post asks
 * for the bulletin. The order matters, since each post sends the cookies gathered so far in a jar
 * local to the call. The first failure ends the session with a message.
 */
#include "sia/sofia_session.hpp"

#include <algorithm>

#include "common/percent_decoding.hpp"
#include "common/white_space.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "sia/sia_common.hpp"

namespace ventrel_lib::sia {

namespace {

constexpr std::string_view MESSAGE_OPEN = "<div id=\"Message\">";
constexpr std::string_view MESSAGE_CLOSE = "</div>";

bool is_visible_ascii_or_tab(std::string_view value) {
    // Bytes from 0x80 up fail the range test both ways: negative when char is signed, above 0x7E
    // when it is not.
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

}  // namespace

std::string urlencoding_encode(std::string_view text) { return percent_encoded(text); }

void collect_cookies(CookieJar& jar, const http::ResponseHeaders& headers) {
    for (const auto& [name, value] : headers) {
        // The comparison is exact, so header names must arrive in lower case. A value holding any
        // other byte is skipped whole, not cut.
        if (name != "set-cookie" || !is_visible_ascii_or_tab(value)) continue;
        const std::string_view pair = std::string_view(value).substr(0, value.find(';'));
        // The first "=" separates: "SID=ab=c; Path=/" gives "SID" the value "ab=c".
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        jar.insert_or_assign(std::string(trim_white_space(pair.substr(0, equals))),
                             std::string(trim_white_space(pair.substr(equals + 1))));
    }
}

std::string cookie_header(const CookieJar& jar) {
    std::string header;
    // The map yields cookies sorted by name, not in order of arrival; an empty jar gives an empty
    // header.
    for (const auto& [name, value] : jar) {
        if (!header.empty()) header += "; ";
        header += name + "=" + value;
    }
    return header;
}

std::optional<std::string> extract_sling_message(std::string_view page) {
    const auto open = page.find(MESSAGE_OPEN);
    if (open == std::string_view::npos) return std::nullopt;
    const auto start = open + MESSAGE_OPEN.size();
    const auto close = page.find(MESSAGE_CLOSE, start);
    // A message without its closing tag counts as absent, so a page cut short does not pass for a
    // complete bulletin.
    if (close == std::string_view::npos) return std::nullopt;
    return unescape_entities(trim_white_space(page.substr(start, close - start)));
}

std::string sofia_text(const http::HttpResponse& response) {
    return http::decode_response_text(response.body, response.content_type);
}

// `settings` and `fields` are references and must outlive the task; the cookie and referer are
// owned by it.
runtime::Task<Result<http::HttpResponse, http::HttpError>> post_sofia_form(const SiaSettings& settings,
                                                                           const FormFields& fields,
                                                                           std::string cookie, std::string referer) {
    http::HttpRequest request;
    request.method = http::HttpRequest::Method::Post;
    request.url = settings.sofia_base_url + "/sofia";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
                       {"X-Requested-With", "XMLHttpRequest"},
                       {"Cookie", std::move(cookie)},
                       {"Referer", std::move(referer)},
                       {"Origin", settings.sofia_base_url}};
    for (const auto& [name, value] : fields) {
        // A pair adds at least its "=", so a non-empty body means that one has already been
        // written. Order and repeated names are kept: "aero[]" with "LFPG" becomes
        // "aero%5B%5D=LFPG".
        if (!request.body.empty()) request.body += '&';
        request.body += urlencoding_encode(name) + "=" + urlencoding_encode(value);
    }
    // run_pib_session looks for SOFIA's own message in error pages too, so their body is needed.
    request.read_body_outside_2xx = true;
    request.max_body_bytes = SOFIA_PAGE_MAX_BYTES;
    follow_only_sia(request, settings.hosts());
    co_return co_await settings.client().send(std::move(request));
}

runtime::Task<Result<std::string>> run_pib_session(const SiaSettings& settings, FormFields save_fields,
                                                   FormFields bulletin_fields, std::string_view page_path) {
    // Copies `page_path` at the start of the task; `settings` is read until the end and must stay
    // alive that long.
    const std::string page_url = settings.sofia_base_url + std::string(page_path);
    CookieJar jar;

    http::HttpRequest form_page;
    form_page.url = page_url;
    form_page.max_body_bytes = SOFIA_PAGE_MAX_BYTES;
    follow_only_sia(form_page, settings.hosts());
    auto page = co_await settings.client().send(std::move(form_page));
    if (!page) co_return fail("SOFIA injoignable : " + page.error().description);
    collect_cookies(jar, page->headers);
    // The first page counts only for its cookies; its text is not examined here.
    if (jar.empty()) co_return fail("SOFIA n'a pas fourni de cookie de session.");

    auto saved = co_await post_sofia_form(settings, save_fields, cookie_header(jar), page_url);
    if (!saved) co_return fail("SOFIA (session) : " + saved.error().description);
    // Cookies renewed by this reply must be in the jar before the next post builds its header from
    // it.
    collect_cookies(jar, saved->headers);
    if (!saved->is_success()) {
        const auto message = extract_sling_message(sofia_text(*saved));
        co_return fail("SOFIA (session) : " + message.value_or(http::http_status_text(saved->status)));
    }

    auto bulletin = co_await post_sofia_form(settings, bulletin_fields, cookie_header(jar), page_url);
    if (!bulletin) co_return fail("SOFIA (PIB) : " + bulletin.error().description);
    // The message is sought before the status is judged: without one the reply is unreadable
    // whatever its status, and with an error status it becomes the error text.
    auto message = extract_sling_message(sofia_text(*bulletin));
    if (!message) co_return fail("Réponse SOFIA illisible (" + http::http_status_text(bulletin->status) + ").");
    if (!bulletin->is_success()) co_return fail("SOFIA : " + *message);
    co_return std::move(*message);
}

}  // namespace ventrel_lib::sia
