#include <gtest/gtest.h>

#include "common/compact_json.hpp"
#include "common/json_text.hpp"

namespace {

using namespace ventrel_lib;

// Ce que l'arbre écrit : la référence, octet pour octet.
std::string tree_text(std::string_view text) { return to_json_text(parse_json_text(text).value()).value(); }

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(CompactJsonText, WritesTheTreesTextWithoutTheTree) {
    const char* cases[] = {
        // Clés remises dans l'ordre des octets, à chaque niveau ; « é » (C3 A9) vient après « z ».
        R"({"z":1,"é":2,"a":{"y":[1,{"b":null,"a":true}],"x":""},"M":false,"":0})",
        R"({"points":[{"lon":2.3794,"lat":48.7233,"cloud":"BKN030"},{"lon":2.37,"lat":48.73}]})",
        // Blancs de la page (JSON.stringify avec indentation, texte tapé à la main).
        "\r\n {\n  \"b\" : [ 1 , 2 ] ,\t\"a\" : { }\n}\n",
        // Nombres que l'arbre réécrit : exposants, zéros de queue, point d'un double entier.
        "[1e3,1E+2,1.0,1.50,-0.0,-0e0,0.00001,0.0001,1e21,1.5e-7,123456789.125,5e-324,2.2250738585072014e-308]",
        "[0,42,-7,123456789012345678,-123456789012345678,0.1,48.7233]",
        // Échappements que l'écriture compacte produit elle-même, UTF-8 brut, DEL brut.
        R"(["tab\tquote\"backslash\\nl\n\b\f\r","\u0000\u0001\u001f\u000b","é€😀 LFPG"])",
        "\"\x7f\"",
        R"({"":{},"[]":[],"t":true,"f":false,"n":null})",
        "true",
        "-12.5",
    };
    for (const char* text : cases) {
        const auto compact = compact_json_text(text);
        ASSERT_TRUE(compact.has_value()) << text;
        EXPECT_EQ(*compact, tree_text(text)) << text;
    }
}

// Hors des cas sûrs, rien : l'arbre lit, écrit autrement ou refuse avec sa faute.
TEST(CompactJsonText, LeavesToTheTreeWhatItWouldWriteOtherwiseOrRefuse) {
    const std::string cases[] = {
        // Lus, mais écrits autrement par l'arbre, ou d'un autre type.
        "-0",
        "[1,-0]",
        R"("\/")",
        R"("\u00e9")",
        R"("\u00E9")",
        R"("\u0041")",
        R"("\u007f")",
        R"("\u000a")",
        R"("\ud83d\ude00")",
        R"({"a":1,"a":2})",
        R"({"b":1,"a":2,"b":3})",
        R"({"a\n":1})",
        "1234567890123456789",
        "-9223372036854775808",
        "18446744073709551615",
        "\xef\xbb\xbf{}",
        nested(64),
        // Refusés par la lecture stricte.
        "1e400",
        "[1,]",
        "01",
        "1.",
        ".5",
        "+1",
        "nul",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "\"\xff\"",
        "\"\xc3\x28\"",
        "\"\xed\xa0\x80\"",
        "\"\xe2\x82\"",
        "\"a\tb\"",
        R"("\x")",
        R"("\u12")",
        R"("\ud800")",
        "\"abc",
        "{} x",
        "",
        nested(200),
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(compact_json_text(text).has_value()) << text.substr(0, 40);
    }
    EXPECT_EQ(compact_json_text(nested(63)), nested(63));
}

// Toute altération d'un octet d'un texte lisible : là où l'écriture sans arbre répond, la lecture
// stricte lit le texte et l'arbre écrit la même chose. Un lecteur trop large échoue ici.
TEST(CompactJsonText, NeverAcceptsWhatTheStrictReaderRefusesNorWritesOtherwise) {
    const std::string seeds[] = {
        R"({"lat":48.7233,"b":[1,-2,3.5e-3,true,null],"a":{"k":"é\n\u0001"},"":""})",
        R"([{"z":0,"y":-0.0},1E2,"\"\\",false,[[]],{}])",
    };
    const std::string replacements = "{}[],:\"\\0-.eE+1 \tanu\xc3\xa9\xff";
    std::size_t accepted = 0;
    for (const auto& seed : seeds) {
        for (std::size_t at = 0; at < seed.size(); ++at) {
            std::vector<std::string> variants = {seed.substr(0, at) + seed.substr(at + 1)};
            for (const char c : replacements) {
                std::string changed = seed;
                changed[at] = c;
                variants.push_back(changed);
                variants.push_back(seed.substr(0, at) + c + seed.substr(at));
            }
            for (const auto& text : variants) {
                const auto compact = compact_json_text(text);
                if (!compact) continue;
                ++accepted;
                const auto tree = parse_json_text(text);
                ASSERT_TRUE(tree.ok()) << text << " : " << tree.error();
                EXPECT_EQ(*compact, to_json_text(*tree).value()) << text;
            }
        }
    }
    EXPECT_GT(accepted, 100u);
}

TEST(CompactJsonMember, FindsTheInnerMemberAndItsPlace) {
    const std::string message =
        R"({"token":"t","cmd":"db_put_cache","args":{"namespace":"n", "value" : {"b":[2],"a":1} ,"key":"k"},"bytes":false})";
    const auto member = compact_json_member(message, "args", "value");
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(member->compact, R"({"a":1,"b":[2]})");
    EXPECT_EQ(message.substr(member->begin, member->end - member->begin), R"({"b":[2],"a":1})");

    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {R"({"args":{"value":"x"}})", true},
        {R"({"args":{"value":null},"other":{"value":1}})", true},
        {R"({"cmd":"c","value":1,"args":{"key":"k"}})", false},
        {R"({"args":[{"value":1}]})", false},
        {R"({"args":"value"})", false},
        // Répétés : le dernier l'emporterait, et l'arbre le sait.
        {R"({"args":{"value":1,"value":2}})", false},
        {R"({"args":{"value":1},"args":{"value":2}})", false},
        {R"({"args":{"value":1},"args":3})", false},
        // Une clé échappée peut valoir « value » ou « args ».
        {R"({"args":{"value":1,"v\u0061lue":2}})", false},
        {R"({"args":{"value":1},"\u0061rgs":{}})", false},
        // Tout le message est vérifié, pas seulement le membre.
        {R"({"args":{"value":1},"bytes":tru})", false},
        {R"({"args":{"value":1}} x)", false},
        {R"({"args":{"value":-0}})", false},
        {R"([{"args":{"value":1}}])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact_json_member(c.text, "args", "value").has_value(), c.found) << c.text;
    }
}

}  // namespace
