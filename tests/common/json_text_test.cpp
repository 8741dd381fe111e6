/*
 * Checks the JSON reading and writing helpers against exact texts. parse_json_text gives a value
 * or a fault with its line and column, parse_json_document also reports the paths of repeated
 * members, and to_json_text writes the compact form. Valid written text is parsed again and
 * compared with its source value, and even the fault messages must be text that can be written as
 * JSON.
 */
#include <gtest/gtest.h>

#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace {

using namespace ventrel_lib;
using nlohmann::json;

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Nesting is accepted up to 127 levels, and the fault points at the bracket that opens level 128.
// Behind the five characters of {"k": the object is already level 1, so the 127th bracket is the
// one refused, at column 5 + 127 = 132. Brackets inside a string do not count as nesting.
TEST(ParseJsonText, ReadsOneValueAndNamesTheFaultWithItsPlace) {
    const struct {
        std::string text;
        const char* error;  // nullptr : lu
    } cases[] = {
        {"{}", nullptr},
        {"  {\"a\":1}\r\n\t ", nullptr},
        {"null", nullptr},
        {nested(127), nullptr},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"a\":1}\n\nx", "trailing characters at line 3 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,2", "EOF while parsing a value at line 1 column 4"},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
        {"{\"k\":" + nested(200) + "}", "recursion limit exceeded at line 1 column 132"},
        {"[\"[[[[\"]", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json_text(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(parsed.ok()) << c.text.substr(0, 40) << ": " << (parsed.ok() ? "" : parsed.error());
        } else {
            ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 40);
            EXPECT_EQ(parsed.error(), c.error) << c.text.substr(0, 40);
        }
    }
}

// La faute cite les derniers octets lus : elle reste de l'UTF-8 (U+FFFD à leur place), pour les
// deux lectures, et s'écrit donc en JSON strict.
TEST(ParseJsonText, TheFaultOfATextThatIsNotUtf8IsUtf8) {
    for (const std::string& text : {std::string("\"\xff\""), std::string("{\"a\xc3\x28\":1}"), std::string("[\"\xe2\x82"),
                                   std::string("\"\xed\xa0\x80\""), std::string("\xfe")}) {
        // Both parsers are tried on each text, since each builds a fault message from the same bad
        // bytes.
        for (const bool tracked : {false, true}) {
            const std::string error = tracked ? parse_json_document(text).error() : parse_json_text(text).error();
            EXPECT_TRUE(is_valid_utf8(error)) << error;
            EXPECT_TRUE(to_json_text(json(error)).ok()) << error;
        }
    }
}

// The x at column 2 must win over the 200 brackets after it, so depth cannot be checked by a
// separate pass that reports before the syntax is read.
TEST(ParseJsonText, ASyntaxFaultBeforeTheDepthLimitIsReportedFirst) {
    auto parsed = parse_json_text("[x" + nested(200));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().find("recursion"), std::string::npos) << parsed.error();
    EXPECT_NE(parsed.error().find("at line 1 column 2"), std::string::npos) << parsed.error();
}

TEST(ParseJsonDocument, NotesObjectsWithARepeatedMember) {
    auto document = parse_json_document(R"({"scope":{"data":true,"data":false},"a/b":{"x":1,"x":2},"list":[{"y":1,"y":1}]})");
    ASSERT_TRUE(document.ok());
    // The paths are JSON Pointers: the slash inside the key a/b is written ~1, and list elements
    // appear by index. Equal values, as in the two y members, still count as a repeat.
    EXPECT_EQ(document->repeated_members, (std::set<std::string>{"/scope/data", "/a~1b/x", "/list/0/y"}));
    EXPECT_EQ(document->value["scope"]["data"], false);
}

TEST(ToJsonText, WritesCompactSortedTextWithWholeDoublesKeepingTheirPoint) {
    const struct {
        json value;
        const char* expected;
    } cases[] = {
        {json::parse(R"({"b":1,"a":{"d":[1,2],"c":null}})"), R"({"a":{"c":null,"d":[1,2]},"b":1})"},
        {json(1.0), "1.0"},
        {json(0.1), "0.1"},
        {json(-0.0), "-0.0"},
        {json(1e300), "1e+300"},
        {json(42), "42"},
        {json("tab\tquote\"backslash\\ctl\x01"), R"("tab\tquote\"backslash\\ctl\u0001")"},
        {json("Aérodrome « Étampes »"), "\"Aérodrome « Étampes »\""},
    };
    for (const auto& c : cases) {
        auto text = to_json_text(c.value);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, c.expected);
        EXPECT_EQ(*parse_json_text(*text), c.value);
    }
    auto invalid = to_json_text(json(std::string("\xff\xfe")));
    ASSERT_FALSE(invalid.ok());
    EXPECT_NE(invalid.error().find("UTF-8"), std::string::npos) << invalid.error();
}

}  // namespace
