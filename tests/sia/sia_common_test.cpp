/*
 * Checks the decoding of a small set of HTML entities, where the order of replacement matters.
 */
#include "sia/sia_common.hpp"

#include <gtest/gtest.h>

namespace ventrel_lib::sia {
namespace {

TEST(SiaEntities, RemplaceesDansLOrdreAvecAmpEnDernier) {
    struct Case {
        const char* label;
        const char* text;
        const char* expected;
    };
    // An escaped entity is decoded one level and stops there; with the ampersand replaced first,
    // "&amp;lt;" would be decoded twice and end as "<".
    const Case cases[] = {
        {"guillemets et apostrophes", "&quot;a&quot; &apos;b&#39; c&#039;", "\"a\" 'b' c'"},
        {"chevrons", "&lt;div&gt;", "<div>"},
        {"entité échappée reste texte", "&amp;lt;", "&lt;"},
        {"esperluette seule", "A &amp; B", "A & B"},
        {"entité inconnue gardée", "&nbsp;&#x27;", "&nbsp;&#x27;"},
        {"texte vide", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unescape_entities(c.text), c.expected) << c.label;
}

}  // namespace
}  // namespace ventrel_lib::sia
