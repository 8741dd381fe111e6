#include <gtest/gtest.h>

#include "commands/argument_reader.hpp"
#include "commands/bridge_message.hpp"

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

}  // namespace
