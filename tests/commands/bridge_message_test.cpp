#include <gtest/gtest.h>

#include "commands/argument_reader.hpp"
#include "commands/bridge_message.hpp"
#include "common/json_text.hpp"

namespace {

using namespace ventrel_lib;
using commands::CallArguments;
using nlohmann::json;

TEST(BridgeMessage, ReadsTheScriptMessageAndMovesItsArguments) {
    auto read = commands::read_bridge_message(
        R"({"token":"t0","cmd":"db_put_cache","args":{"namespace":"weather","key":"k","value":{"b":1,"a":[1.5,"x"],"b":2}},"bytes":false})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->token, "t0");
    EXPECT_EQ(read->command, "db_put_cache");
    EXPECT_EQ(read->args.kind, CallArguments::Kind::Json);
    // Membre répété : le dernier reste dans la valeur, et le répété est relevé, relatif aux arguments.
    EXPECT_EQ(read->args.object, json::parse(R"({"namespace":"weather","key":"k","value":{"a":[1.5,"x"],"b":2}})"));
    EXPECT_EQ(read->args.repeated_members, std::set<std::string>{"/value/b"});
}

TEST(BridgeMessage, AnythingButTheScriptShapeIsRefusedWithItsFault) {
    const struct {
        const char* text;
        const char* fault;  // nullptr : de la forme du script
        CallArguments::Kind kind;
    } cases[] = {
        {R"({"token":"t","cmd":"c"})", nullptr, CallArguments::Kind::Json},
        {R"({"token":"t","cmd":"c","args":null,"bytes":true})", nullptr, CallArguments::Kind::Bytes},
        {R"([1,2])", "pas un objet", {}},
        {R"("texte")", "pas un objet", {}},
        // Sans jeton : la forme du script, jeton vide, refusé par le pont comme appelant inconnu.
        {R"({"cmd":"c"})", nullptr, CallArguments::Kind::Json},
        {R"({"token":5,"cmd":"c"})", "jeton pas un texte", {}},
        {R"({"token":null,"cmd":"c"})", "jeton pas un texte", {}},
        {R"({"token":{"a":1},"cmd":"c"})", "jeton pas un texte", {}},
        {R"({"token":"t"})", "commande absente ou pas un texte", {}},
        {R"({"token":"t","cmd":["c"]})", "commande absente ou pas un texte", {}},
        {R"({"token":"t","cmd":"c","bytes":"oui"})", "« bytes » pas un booléen", {}},
        {R"({"token":"t","cmd":"c","bytes":null})", "« bytes » pas un booléen", {}},
        {R"({"token":"t","cmd":"c","bytes":1})", "« bytes » pas un booléen", {}},
        // Un texte brut posté par un script peut répéter un membre du message lui-même.
        {R"({"token":"t","cmd":"c","token":"u"})", "membre « token » répété", {}},
        {R"({"token":"t","cmd":"a","cmd":"b"})", "membre « cmd » répété", {}},
        {R"({"token":"t","cmd":"c","args":{},"args":{"x":1}})", "membre « args » répété", {}},
        {R"({"token":"t","cmd":"c","bytes":false,"bytes":true})", "membre « bytes » répété", {}},
    };
    for (const auto& c : cases) {
        auto read = commands::read_bridge_message(c.text);
        if (c.fault == nullptr) {
            ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
            EXPECT_EQ(read->args.kind, c.kind) << c.text;
            EXPECT_TRUE(read->args.object.is_null()) << c.text;
        } else {
            ASSERT_FALSE(read.ok()) << c.text;
            EXPECT_EQ(read.error(), std::string("message du pont mal formé: ") + c.fault) << c.text;
        }
    }
}

TEST(BridgeMessage, UnreadableTextGivesTheReadersFault) {
    auto read = commands::read_bridge_message(R"({"token":"t",)");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "message du pont illisible: EOF while parsing a value at line 1 column 13");
}

// Le lecteur des arguments est strict là où il doit l'être : un membre répété que le message du
// pont a relevé le fait refuser, comme s'il venait de n'importe quel autre appelant.
TEST(BridgeMessage, RepeatedArgumentMembersReachTheStrictReader) {
    using commands::ArgSpec;
    using commands::ArgType;
    const ArgSpec scope[] = {{"scope", ArgType::OptionalScope}};
    const struct {
        const char* text;
        const char* error;  // nullptr : lu
    } cases[] = {
        {R"({"token":"t","cmd":"c","args":{"scope":{"data":true,"map":false}}})", nullptr},
        {R"({"token":"t","cmd":"c","args":{"scope":{"data":true,"data":false}}})",
         "invalid args `scope` for command `c`: duplicate field `data`"},
        {R"({"token":"t","cmd":"c","args":{"scope":{"map":true,"data":true,"map":false}}})",
         "invalid args `scope` for command `c`: duplicate field `map`"},
        // Répété ailleurs que dans les arguments : rien à refuser pour le lecteur.
        {R"({"token":"t","cmd":"c","extra":{"data":1,"data":2},"args":{"scope":{"data":true}}})", nullptr},
    };
    for (const auto& c : cases) {
        auto read = commands::read_bridge_message(c.text);
        ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
        auto args = commands::read_arguments("c", scope, read->args);
        if (c.error == nullptr) {
            EXPECT_TRUE(args.ok()) << c.text << ": " << args.error();
        } else {
            ASSERT_FALSE(args.ok()) << c.text;
            EXPECT_EQ(args.error(), c.error) << c.text;
        }
    }
}

// Le « value » des arguments arrive en texte compact quand le texte le permet, sinon en arbre ;
// dans les deux cas, chaque lecteur d'arguments voit ce qu'une lecture du message entier donnait.
TEST(BridgeMessage, TheArgumentValueArrivesAsTheTextTheTreeWouldWrite) {
    using commands::ArgSpec;
    using commands::ArgType;
    const ArgSpec as_text[] = {{"key", ArgType::Text}, {"value", ArgType::JsonText}};
    const ArgSpec as_tree[] = {{"key", ArgType::Text}, {"value", ArgType::JsonValue}};
    const struct {
        const char* value;
        bool compact;
    } cases[] = {
        {R"({"points":[{"lon":2.3794,"lat":48.7233,"windKt":12}],"model":"ecmwf-ifs"})", true},
        {" [ 1e3 , 1.0 ,\n \"é\\n\" ] ", true},
        {"null", true},
        {R"({"b":1,"a":2,"b":3})", false},
        {"-0", false},
        {R"("\u00e9\/")", false},
        {"18446744073709551615", false},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string(R"({"token":"t","cmd":"db_put_cache","args":{"key":"k","value":)") + c.value + "},\"bytes\":false}";
        const auto whole = parse_json_document(text);
        ASSERT_TRUE(whole.ok()) << text;
        const nlohmann::json& expected = whole->value["args"]["value"];

        auto read = commands::read_bridge_message(text);
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(read->args.compact_value.has_value(), c.compact) << text;
        EXPECT_EQ(read->args.object.contains("value"), !c.compact) << text;

        CallArguments for_text = read->args;
        auto text_args = commands::read_arguments("db_put_cache", as_text, for_text);
        ASSERT_TRUE(text_args.ok()) << text << ": " << text_args.error();
        const auto& value = text_args->compact_json("value");
        EXPECT_EQ(value.text.has_value(), c.compact) << text;
        EXPECT_EQ(value.text ? *value.text : to_json_text(value.tree).value(), to_json_text(expected).value()) << text;

        CallArguments for_tree = read->args;
        auto tree_args = commands::read_arguments("db_put_cache", as_tree, for_tree);
        ASSERT_TRUE(tree_args.ok()) << text << ": " << tree_args.error();
        EXPECT_EQ(tree_args->json("value"), expected) << text;
        EXPECT_EQ(tree_args->json("value").type(), expected.type()) << text;
        EXPECT_EQ(tree_args->text("key"), "k") << text;
    }
}

// Les fautes restent celles de la lecture du message entier, même quand elles sont dans la valeur.
TEST(BridgeMessage, AFaultInTheValueIsTheWholeReadersFault) {
    for (const char* value : {"[1,]", "{\"a\":1e400}", "\"\xff\"", "[[[[", "{\"a\":1}} "}) {
        const std::string text = std::string(R"({"token":"t","cmd":"c","args":{"value":)") + value + "}}";
        auto read = commands::read_bridge_message(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error(), "message du pont illisible: " + parse_json_document(text).error()) << text;
    }
    auto repeated = commands::read_bridge_message(R"({"token":"t","cmd":"c","args":{"value":1},"args":{"value":2}})");
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error(), "message du pont mal formé: membre « args » répété");
}

}  // namespace
