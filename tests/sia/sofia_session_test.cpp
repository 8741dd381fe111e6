/*
 * Checks the text helpers behind a web session: percent-encoding of form fields, a cookie jar fed
 * from response headers and written back as one request header, and the reading of a message
 * element in a returned page.
 */
#include "sia/sofia_session.hpp"

#include <gtest/gtest.h>

namespace ventrel_lib::sia {
namespace {

TEST(SofiaSession, EncodagePourcentDesChamps) {
    EXPECT_EQ(urlencoding_encode(":operation"), "%3Aoperation");
    EXPECT_EQ(urlencoding_encode("aero[]"), "aero%5B%5D");
    EXPECT_EQ(urlencoding_encode("A-z_0.9~"), "A-z_0.9~");
    // Encoding works on UTF-8 bytes, so é becomes %C3%A9, and a space becomes %20 rather than +.
    EXPECT_EQ(urlencoding_encode("#id zone/é+&="), "%23id%20zone%2F%C3%A9%2B%26%3D");
    EXPECT_EQ(urlencoding_encode(""), "");
}

TEST(SofiaSession, CookiesNomEtValeurSeulement) {
    CookieJar jar;
    // Only set-cookie headers count, and attributes after the first semicolon are dropped. A pair
    // without = or with a value outside ASCII is skipped, while an empty value is kept.
    collect_cookies(jar, {{"set-cookie", "JSESSIONID=abc; Path=/sofia; Secure; HttpOnly"},
                          {"content-type", "text/html"},
                          {"set-cookie", " sling.formid = f1 ;Path=/"},
                          {"set-cookie", "sans-egal; Path=/"},
                          {"set-cookie", "accent=\xC3\xA9t\xC3\xA9"},
                          {"set-cookie", "vide="}});
    EXPECT_EQ(jar, (CookieJar{{"JSESSIONID", "abc"}, {"sling.formid", "f1"}, {"vide", ""}}));
    // Un cookie du même nom remplace le précédent.
    collect_cookies(jar, {{"set-cookie", "JSESSIONID=def; Path=/"}});
    EXPECT_EQ(jar.at("JSESSIONID"), "def");
    EXPECT_EQ(cookie_header(jar), "JSESSIONID=def; sling.formid=f1; vide=");
    EXPECT_EQ(cookie_header({}), "");
}

TEST(SofiaSession, MessageDeLaPage) {
    struct Case {
        const char* label;
        const char* page;
        std::optional<std::string> expected;
    };
    // The opening tag must match to the character; the text runs to the first closing tag, is
    // trimmed and decoded once. An empty message is an empty string, distinct from nullopt when
    // none is found.
    const Case cases[] = {
        {"message rogné et déséchappé", "<p>x</p><div id=\"Message\">\n  {&quot;a&quot;:&quot;A &amp; B&quot;}\n</div>",
         "{\"a\":\"A & B\"}"},
        {"entité échappée reste texte", "<div id=\"Message\">&amp;lt;</div>", "&lt;"},
        {"premier élément, premier </div>", "<div id=\"Message\">un</div><div id=\"Message\">deux</div>", "un"},
        {"message vide", "<div id=\"Message\"></div>", ""},
        {"autre attribut : pas le message", "<div id=\"Message\" class=\"x\">a</div>", std::nullopt},
        {"blanc dans la balise", "<div id = \"Message\">a</div>", std::nullopt},
        {"sans fermeture", "<div id=\"Message\">a", std::nullopt},
        {"sans élément", "<html><body>Maintenance</body></html>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_sling_message(c.page), c.expected) << c.label;
}

}  // namespace
}  // namespace ventrel_lib::sia
