/*
 * Feeds raw response bytes and a Content-Type value to the decoder and compares the result with
 * the expected UTF-8 text, one table row at a time. The rows fix an order of precedence: a byte
 * order mark beats the declared charset, and a missing or unknown charset is read as UTF-8.
 * Undecodable input becomes U+FFFD in the text and is not reported as an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/response_text.hpp"

namespace {

using ventrel_lib::http::decode_response_text;

TEST(ResponseText, DecodesByCharsetOrByteOrderMarkIntoUtf8) {
    struct Case {
        const char* label;
        // The UTF-16 rows pass an explicit length, 8 or 6, because a string built from the bare
        // literal would stop at its first zero byte.
        std::string body;
        const char* content_type;
        std::string expected;
    };
    // The number of U+FFFD matters: the cut sequence E2 82 gives one, while C0 AF gives two and ED
    // A0 80 gives three, one per byte. In the surrogate pair row, 3D D8 08 DE reads as D83D DE08,
    // that is U+1F608, or F0 9F 98 88 in UTF-8.
    const std::vector<Case> cases = {
        {"UTF-8 par défaut", "Évreux", "application/json", "Évreux"},
        {"ISO-8859-1 déclaré", "\xC9vreux", "application/json; charset=ISO-8859-1", "Évreux"},
        {"paramètre entre guillemets, casse libre", "\xC9vreux", "application/json; Charset=\"iso-8859-1\"", "Évreux"},
        {"windows-1252", "\x80 5", "text/plain; charset=windows-1252", "€ 5"},
        {"jeu inconnu : UTF-8", "Évreux", "text/plain; charset=klingon", "Évreux"},
        {"marque UTF-8 retirée", "\xEF\xBB\xBF{}", "application/json; charset=ISO-8859-1", "{}"},
        {"marque UTF-16 LE", std::string("\xFF\xFE{\0\xE9\0}\0", 8), "application/json", "{é}"},
        {"marque UTF-16 BE", std::string("\xFE\xFF\0{\0\xE9\0}", 8), "application/json; charset=ISO-8859-1", "{é}"},
        {"paire de substituts UTF-16", std::string("\xFF\xFE\x3D\xD8\x08\xDE", 6), "", "\xF0\x9F\x98\x88"},
        {"substitut isolé",
         std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         "",
         "\xEF\xBF\xBD"
         "a"},
        {"octet UTF-8 invalide", "a\xFFz", "text/plain", "a\xEF\xBF\xBDz"},
        {"séquence tronquée : un seul U+FFFD", "a\xE2\x82z", "text/plain", "a\xEF\xBF\xBDz"},
        {"forme trop longue", "\xC0\xAF", "text/plain", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"substitut encodé en UTF-8", "\xED\xA0\x80", "text/plain", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"fin tronquée", "ok\xF0\x9F\x98", "text/plain", "ok\xEF\xBF\xBD"},
        {"octet refusé par le jeu déclaré", "a\xE9z", "text/plain; charset=us-ascii", "a\xEF\xBF\xBDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_response_text(c.body, c.content_type), c.expected) << c.label;
    }
}

}  // namespace
