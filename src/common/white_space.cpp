/*
 * Strips Unicode white space from both ends of a UTF-8 text, comparing whole encoded characters so
 * that a multi-byte blank goes in one piece.
 */
#include "common/white_space.hpp"

#include <array>

namespace ventrel_lib {

namespace {

// Propriété Unicode White_Space, en UTF-8.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

std::size_t leading_white_space(std::string_view text) {
    for (auto space : WHITE_SPACE) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailing_white_space(std::string_view text) {
    for (auto space : WHITE_SPACE) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

// Each pass drops one blank and looks again; a count of 0 ends the loop, as it does for an empty
// text. The result still points into the caller's bytes, so it must not outlive them.
std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace ventrel_lib
