#include <gtest/gtest.h>

#include "commands/bridge_message.hpp"

namespace {

using namespace ventrel_lib;
using commands::CallArguments;
using nlohmann::json;

TEST(BridgeMessage, ReadsTheScriptMessageAndMovesItsArguments) {
    auto read = commands::read_bridge_message(
        R"({"token":"t0","cmd":"db_put_cache","args":{"namespace":"weather","key":"k","value":{"b":1,"a":[1.5,"x"],"b":2}},"bytes":false})");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value());
    const auto& message = **read;
    EXPECT_EQ(message.token, "t0");
    EXPECT_EQ(message.command, "db_put_cache");
    EXPECT_EQ(message.args.kind, CallArguments::Kind::Json);
    // Membre répété : le dernier l'emporte, comme dans toute lecture du programme.
    EXPECT_EQ(message.args.object, json::parse(R"({"namespace":"weather","key":"k","value":{"a":[1.5,"x"],"b":2}})"));
}

TEST(BridgeMessage, AnythingButTheScriptShapeIsRefusedWithoutThrowing) {
    const struct {
        const char* text;
        bool script_shape;
        CallArguments::Kind kind;
        const char* label;
    } cases[] = {
        {R"({"token":"t","cmd":"c"})", true, CallArguments::Kind::Json, "sans args ni bytes"},
        {R"({"token":"t","cmd":"c","args":null,"bytes":true})", true, CallArguments::Kind::Bytes, "octets"},
        {R"([1,2])", false, {}, "pas un objet"},
        {R"({"cmd":"c"})", false, {}, "sans jeton"},
        {R"({"token":5,"cmd":"c"})", false, {}, "jeton nombre"},
        {R"({"token":null,"cmd":"c"})", false, {}, "jeton null"},
        {R"({"token":"t","cmd":["c"]})", false, {}, "commande tableau"},
        {R"({"token":"t","cmd":"c","bytes":"oui"})", false, {}, "bytes texte"},
        {R"({"token":"t","cmd":"c","bytes":null})", false, {}, "bytes null"},
    };
    for (const auto& c : cases) {
        auto read = commands::read_bridge_message(c.text);
        ASSERT_TRUE(read.ok()) << c.label;
        ASSERT_EQ(read->has_value(), c.script_shape) << c.label;
        if (c.script_shape) {
            EXPECT_EQ((*read)->args.kind, c.kind) << c.label;
            EXPECT_TRUE((*read)->args.object.is_null()) << c.label;
        }
    }
}

TEST(BridgeMessage, UnreadableTextGivesTheReadersFault) {
    auto read = commands::read_bridge_message(R"({"token":"t",)");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "EOF while parsing a value at line 1 column 13");
}

}  // namespace
