/*
 * Reduces an announced digest to bare lowercase text, then compares it exactly with the computed
 * one.
 */
#include "common/digest_text.hpp"

#include "common/ascii_case.hpp"
#include "common/white_space.hpp"

namespace ventrel_lib {

namespace {

constexpr std::string_view DIGEST_PREFIX = "sha256:";

}  // namespace

std::string normalized_digest(std::string_view announced) {
    std::string_view text = trim_white_space(announced);
    while (text.starts_with(DIGEST_PREFIX)) text.remove_prefix(DIGEST_PREFIX.size());
    // Lowercasing comes last, so "SHA256:ab" keeps its prefix and becomes "sha256:ab".
    return ascii_lower(text);
}

bool digest_matches(std::string_view announced, std::string_view computed) {
    return normalized_digest(announced) == computed;
}

}  // namespace ventrel_lib
