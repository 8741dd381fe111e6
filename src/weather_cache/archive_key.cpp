/*
 * Checks weather archive keys and derives from them the local file paths and the remote address. A
 * key is first trimmed and cleared of its leading slashes, then examined segment by segment, so
 * that no segment can climb out of the cache root or of the distribution. sanitized_key must come
 * before cache_paths, which relies on its checks for the directories; weather_distribution_url
 * does its own.
 */
#include "weather_cache/archive_key.hpp"

#include "common/percent_decoding.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "weather_cache/weather_constants.hpp"

namespace ventrel_lib::weather_cache {

namespace {

std::string_view without_leading_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

// Aucun segment vide, « . » ni « .. », ni octet nul, barre inverse ou « :// ».
bool has_safe_segments(std::string_view rest) {
    // These are tested on the whole text, since "://" spans several segments.
    if (rest.empty() || rest.find('\0') != std::string_view::npos || rest.find('\\') != std::string_view::npos ||
        rest.find("://") != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = rest.find('/', start);
        const std::string_view segment =
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Doubled and trailing slashes are refused here too: "a//b" and "a/b/" each contain an
        // empty segment.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

Result<std::string> sanitized_key(std::string_view key) {
    const std::string_view rest = without_leading_slashes(trim_white_space(key));
    // The length is counted in bytes, after trimming, so surrounding blanks do not use up the
    // limit.
    const bool accepted = !rest.empty() && rest.size() <= WEATHER_KEY_MAX_BYTES && rest.ends_with(WEATHER_ARCHIVE_SUFFIX) &&
                          has_safe_segments(rest);
    if (!accepted) return fail("clé d'archive météo invalide: " + std::string(key));
    return std::string(rest);
}

// All segments but the last become directories: "a/b/c" gives root/a/b/c.bin and root/a/b/c.idx.
Result<CachePaths> cache_paths(const std::filesystem::path& root, std::string_view accepted_key) {
    std::filesystem::path entry = root;
    std::size_t start = 0;
    std::string_view name;
    while (true) {
        const std::size_t slash = accepted_key.find('/', start);
        name = accepted_key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (slash == std::string_view::npos) break;
        entry /= std::string(name);
        start = slash + 1;
    }
    // Only the last segment is checked again; the directories before it were joined as they stand,
    // hence the need for an accepted key.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("clé d'archive météo invalide");
    const std::string stem(name);
    // The extension is appended and does not replace one, so the key's own suffix stays in the
    // file name.
    return CachePaths{entry / (stem + ".bin"), entry / (stem + ".idx")};
}

std::filesystem::path index_part_path(const std::filesystem::path& index_path) {
    return std::filesystem::path(index_path.string() + ".part");
}

Result<std::string> weather_distribution_url(std::string_view base, std::string_view key) {
    const std::string_view rest = without_leading_slashes(trim_white_space(key));
    // Neither the archive suffix nor the maximum length is required here, unlike in sanitized_key.
    if (!has_safe_segments(rest)) return fail("clé météo invalide: " + std::string(key));
    std::string url(base);
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = rest.find('/', start);
        url += '/';
        // Encoding one segment at a time leaves the slashes between them as real separators.
        url += percent_encoded(
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return url;
        start = slash + 1;
    }
}

}  // namespace ventrel_lib::weather_cache
