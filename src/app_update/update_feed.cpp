/*
 * Fills in the feed address template and turns the feed's JSON body into an optional update.
 * parse_update_feed checks the version, the platform entry and the download address before
 * comparing versions, so a malformed feed is an error even when it offers nothing newer. An empty
 * optional means the feed was valid but holds no later version.
 */
#include "app_update/update_feed.hpp"

#include "http/url_text.hpp"

namespace ventrel_lib::app_update {

namespace {

constexpr std::string_view INVALID_FEED = "Could not fetch a valid release JSON from the remote: ";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern
    // cannot loop forever. The pattern must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

Failure<std::string> invalid(std::string_view detail) { return fail(std::string(INVALID_FEED) + std::string(detail)); }

}  // namespace

bool is_allowed_update_address(std::string_view url) {
    // Whitespace and line breaks are refused before the address is split.
    if (url.find_first_of(" \t\r\n") != std::string_view::npos) return false;
    const auto parts = http::split_url(url);
    if (!parts || parts->host.empty()) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && http::is_loopback_host_name(parts->host);
}

namespace {

}  // namespace

std::string feed_url(std::string_view url_template, std::string_view target, std::string_view arch) {
    std::string url(url_template);
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{arch}}", arch);
    return url;
}

Result<std::optional<UpdateRecord>> parse_update_feed(std::string_view body, std::string_view platform_key,
                                                      const SemanticVersion& current) {
    // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
    const auto feed = nlohmann::json::parse(body, nullptr, false);
    if (feed.is_discarded()) return invalid("the response is not JSON");
    if (!feed.is_object()) return invalid("the response is not a JSON object");
    const auto version_field = feed.find("version");
    if (version_field == feed.end() || !version_field->is_string()) return invalid("missing field `version`");
    std::string version_text = version_field->get<std::string>();
    // Un « v » de tête est toléré, comme dans les étiquettes de dépôt.
    if (version_text.starts_with('v')) version_text.erase(0, 1);
    const auto version = parse_semantic_version(version_text);
    if (!version) return invalid("invalid field `version`: " + version_text);

    const auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object()) return invalid("missing field `platforms`");
    const auto platform = platforms->find(std::string(platform_key));
    if (platform == platforms->end() || !platform->is_object()) {
        // Uses fail directly, so a missing platform does not carry the invalid-feed prefix.
        return fail("the platform `" + std::string(platform_key) + "` was not found in the response `platforms` object");
    }
    const auto url = platform->find("url");
    const auto signature = platform->find("signature");
    if (url == platform->end() || !url->is_string()) return invalid("missing field `url`");
    if (signature == platform->end() || !signature->is_string()) return invalid("missing field `signature`");
    if (!is_allowed_update_address(url->get_ref<const std::string&>())) {
        // The query string is left out of the message.
        return invalid("refused download address (https required outside loopback): " +
                       std::string(http::without_query(url->get_ref<const std::string&>())));
    }

    // Equal versions count as no update: with 1.4.0 running, a feed at 1.4.0 or 1.3.9 gives
    // nullopt and 1.4.1 gives a record.
    if (compare_semantic_versions(*version, current) <= 0) return std::optional<UpdateRecord>();
    UpdateRecord record;
    record.version = version_text;
    // Notes of another type are dropped without an error, whereas pub_date below is kept whatever
    // its JSON type.
    if (const auto notes = feed.find("notes"); notes != feed.end() && notes->is_string()) record.notes = *notes;
    if (const auto date = feed.find("pub_date"); date != feed.end()) record.pub_date = *date;
    record.url = url->get<std::string>();
    record.signature = signature->get<std::string>();
    record.raw = feed;
    return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace ventrel_lib::app_update
