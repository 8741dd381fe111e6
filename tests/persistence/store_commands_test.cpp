/*
 * Drives the cache commands from both entry points and checks the replies against the rows in
 * SQLite. One path hands a ready JSON tree to the dispatcher through call; the other starts from
 * the raw text of a bridge message, as from_page does. Both end in the same cache_entries table,
 * which the tests read with plain SQL so that a stored text can be compared byte for byte. The
 * last test needs neither store nor dispatcher, since it stops at argument parsing.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "commands/bridge_message.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "commands/json_text_reply.hpp"
#include "common/json_text.hpp"
#include "support/dispatch.hpp"
#include "support/store_fixture.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using nlohmann::json;

// The app reaches the database through its managed state, so registering store_.db must come
// before a command runs; the constructor body does it once both members exist. store_ has to stay
// declared before app_, because the initialiser of app_ reads store_.dir.path() and members are
// built in declaration order.
class StoreCommandsTest : public ::testing::Test {
protected:
    StoreCommandsTest() { app_.state().manage(store_.db); }

    commands::CommandReply call(const std::string& name, json args) {
        return ventrel_test::dispatch_and_wait(app_, name, std::move(args));
    }

    ventrel_test::StoreFixture store_;
    app_context::AppHandle app_{std::make_shared<ventrel_test::TestPlatform>(store_.dir.path())};
};

TEST_F(StoreCommandsTest, PutThenGetAndHealthThroughTheDispatcher) {
    // A miss is answered with null, so this first read also proves that the 42 seen later comes
    // from the put.
    EXPECT_TRUE(call("db_get_cache", {{"namespace", "weather"}, {"key", "manifest-v2"}}).value.is_null());
    EXPECT_TRUE(call("db_put_cache", {{"namespace", "weather"}, {"key", "manifest-v2"}, {"value", 42}}).ok);
    const auto read = call("db_get_cache", {{"namespace", "weather"}, {"key", "manifest-v2"}});
    EXPECT_TRUE(read.ok);
    // reply_json turns the reply back into a tree, because a read carries the stored text and
    // cannot be compared directly with 42.
    EXPECT_EQ(commands::reply_json(read.value), 42);
    EXPECT_EQ(call("db_healthcheck", json::object()).value["caches"]["weather"]["entries"], 1);
    EXPECT_TRUE(call("db_delete_cache_namespace", {{"namespace", "weather"}}).value.is_null());
    // Deleting the family must bring the byte total back to zero as well as remove the entry
    // counted just above.
    EXPECT_EQ(call("db_healthcheck", json::object()).value["cacheBytes"], 0);
}

// La lecture envoie le texte rangé sans le relire : la page doit recevoir exactement l'enveloppe
// qu'elle recevait quand la valeur était relue puis réécrite.
TEST_F(StoreCommandsTest, TheReadReplyIsTheEnvelopeThePageReceivedBefore) {
    // Each value targets a place where passing text through could differ from parsing and writing
    // again: key order, the forms of numbers such as -0.0 and 1.0, the limits of 64-bit integers,
    // escapes and control characters, empty containers and bare scalars.
    const struct {
        const char* label;
        json value;
    } cases[] = {
        {"objet aux clés en désordre, imbriqué",
         json::parse(R"({"z":1,"a":{"y":[1,2,{"b":null,"a":true}],"x":""},"M":false})")},
        {"nombres", json::parse(R"([0,-0.0,1.0,-1.5e-7,1e300,18446744073709551615,-9223372036854775808,0.1])")},
        {"textes échappés et non ASCII", json::array({"é\"\\/\b\f\n\r\t", std::string("\x01\x1f", 2), "𝄞 LFPG"})},
        {"conteneurs vides", json::parse(R"({"":{},"[]":[]})")},
        {"valeurs seules", json::array({json(true), json(nullptr), json("texte")})},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(call("db_put_cache", {{"namespace", "weather"}, {"key", c.label}, {"value", c.value}}).ok)
            << c.label;
        const auto read = call("db_get_cache", {{"namespace", "weather"}, {"key", c.label}});
        ASSERT_TRUE(read.ok) << c.label;

        // The label doubles as the cache key, which gives each case its own row. It is pasted into
        // an SQL literal, so a new label must not contain an apostrophe.
        const std::string stored =
            store_.text(std::string("SELECT value_json FROM cache_entries WHERE key = '") + c.label + "'");
        // Rebuilds the envelope the slow way: parse the stored text, place the tree under value,
        // then dump everything. The dump is compact, leaves non-ASCII characters unescaped and
        // replaces invalid UTF-8 instead of throwing.
        const json before = json{{"ok", true}, {"value", parse_json_text(stored).value()}};
        EXPECT_EQ(commands::page_reply_envelope(read.ok, read.value),
                  before.dump(-1, ' ', false, json::error_handler_t::replace))
            << c.label;
        EXPECT_EQ(commands::reply_json(read.value), c.value) << c.label;
        // The tree comparison above treats 1 and 1.0 as equal, since nlohmann compares numbers by
        // value. Comparing the text as well catches a number whose written form has changed.
        EXPECT_EQ(commands::reply_json_text(read.value), to_json_text(c.value).value()) << c.label;
    }
    // Les autres réponses gardent leur écriture : un refus, une valeur ordinaire.
    const auto refused = call("db_put_cache", {{"namespace", "weather"}, {"key", "k"}});
    const json refusal = {{"ok", false}, {"value", refused.value}};
    EXPECT_EQ(commands::page_reply_envelope(refused.ok, refused.value), refusal.dump());
}

// Le message du pont range les octets que l'arbre écrirait, et la lecture répond la même
// enveloppe, que la valeur ait été écrite sans arbre ou non.
TEST_F(StoreCommandsTest, TheBridgeMessageStoresTheBytesTheTreeWrites) {
    // Builds the message by concatenation so that spaces, escapes and repeated keys in value reach
    // read_bridge_message untouched; a json object would normalise them first. The key is inserted
    // without escaping, so it must be plain text. A message that cannot be read becomes a failed
    // reply, which lets callers check one type.
    const auto from_page = [this](const std::string& key, const std::string& value) {
        const std::string text = R"({"token":"t","cmd":"db_put_cache","args":{"namespace":"weather","key":")" + key +
                                 R"(","value":)" + value + R"(},"bytes":false})";
        auto read = commands::read_bridge_message(text);
        if (!read) return commands::CommandReply{false, read.error()};
        return commands::dispatch_and_wait(command_dispatcher(), app_, read->command, std::move(read->args));
    };
    const std::string values[] = {
        R"({"points":[{"lon":2.3794,"lat":48.7233,"windKt":12,"cloud":"BKN030"}],"model":"ecmwf-ifs","generatedAt":"2026-12-16T03:00:00Z"})",
        " {\n  \"b\" : [ 1e3 , 1.0 , -0.0 , 0.00001 ],\n  \"a\" : \"é\\t\\u0001\" \n} ",
        R"([123456789012345678,18446744073709551615,-9223372036854775808,-0,1.5e-7])",
        R"({"z":{"y":{"x":[{},[]]}},"":null,"é":true})",
        R"(["\u00e9\/\ud83d\ude00","😀"])",
        R"({"a":1,"a":2,"b":{"c":3,"c":4}})",
        "\"seul\"",
    };
    int n = 0;
    for (const auto& value : values) {
        const std::string page_key = "page-" + std::to_string(n);
        // The increment sits on the second key, so both keys of a round share a number: page-0
        // with arbre-0, then page-1 with arbre-1.
        const std::string tree_key = "arbre-" + std::to_string(n++);
        const auto page = from_page(page_key, value);
        ASSERT_TRUE(page.ok) << value << ": " << page.value.dump();
        // The same text is parsed into a tree first and stored under the other key, which gives
        // the reference for the comparison.
        ASSERT_TRUE(call("db_put_cache", {{"namespace", "weather"}, {"key", tree_key}, {"value", parse_json_text(value).value()}}).ok);
        const auto stored = [this](const std::string& key) {
            return store_.text("SELECT value_json FROM cache_entries WHERE key = '" + key + "'");
        };
        EXPECT_EQ(stored(page_key), stored(tree_key)) << value;
        const auto page_read = call("db_get_cache", {{"namespace", "weather"}, {"key", page_key}});
        const auto tree_read = call("db_get_cache", {{"namespace", "weather"}, {"key", tree_key}});
        EXPECT_EQ(commands::page_reply_envelope(page_read.ok, page_read.value),
                  commands::page_reply_envelope(tree_read.ok, tree_read.value))
            << value;
    }
    // Les noms sont vérifiés sur ce chemin aussi, avec le même texte, et rien n'est rangé.
    const auto count = store_.integer("SELECT COUNT(*) FROM cache_entries");
    const auto refused = from_page(std::string(2000, 'k'), R"({"b":1,"a":2})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "nom de clé de cache trop long: 2000 octets, 1024 au plus");
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM cache_entries"), count);
}

// Toute entrée fautive reçoit un message clair et ne change rien.
TEST_F(StoreCommandsTest, BadInputAnswersAClearErrorAndChangesNothing) {
    // Each case pairs a bad call with a fragment its error must contain. The key limit is counted
    // in bytes, and the bytes c3 28 are invalid because c3 announces a continuation byte that 28
    // is not.
    const struct {
        const char* label;
        const char* command;
        json args;
        const char* error_start;
    } cases[] = {
        {"famille numérique", "db_put_cache", {{"namespace", 5}, {"key", "k"}, {"value", 1}},
         "invalid args `namespace` for command `db_put_cache`: invalid type: integer `5`"},
        {"clé en liste", "db_get_cache", {{"namespace", "weather"}, {"key", json::array({"k"})}},
         "invalid args `key` for command `db_get_cache`: invalid type: sequence"},
        {"valeur absente", "db_put_cache", {{"namespace", "weather"}, {"key", "k"}},
         "invalid args `value` for command `db_put_cache`: command db_put_cache missing required key value"},
        {"clé énorme", "db_put_cache", {{"namespace", "weather"}, {"key", std::string(100'000, 'k')}, {"value", 1}},
         "nom de clé de cache trop long: 100000 octets, 1024 au plus"},
        {"famille énorme", "db_delete_cache_namespace", {{"namespace", 3.5}},
         "invalid args `namespace` for command `db_delete_cache_namespace`: invalid type: floating point `3.5`"},
        {"texte qui n'est pas de l'UTF-8", "db_put_cache",
         {{"namespace", "weather"}, {"key", "k"}, {"value", std::string("\xc3\x28")}}, "invalid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.label;
        const std::string text = reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
        // The fragment may appear anywhere in the message, so text around it can change without
        // breaking the case.
        EXPECT_NE(text.find(c.error_start), std::string::npos) << c.label << ": " << text;
    }
    // The store starts empty for this test, so zero rows at the end covers every case at once,
    // including the puts whose namespace and key were valid.
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM cache_entries"), 0);
}

TEST(StoreCommandArguments, DeeplyNestedArgumentsAreRefusedBeforeAnyCommandRuns) {
    const std::string deep = R"({"namespace":"weather","key":"k","value":)" + std::string(300, '[') +
                             std::string(300, ']') + "}";
    auto args = commands::parse_call_arguments(deep);
    ASSERT_FALSE(args.ok());
    // The column shows where parsing stops. The text before the brackets is 41 characters long,
    // and 41 + 127 = 168, so the 127th bracket is the one refused; with the outer object as level
    // 1, it would open level 128.
    EXPECT_EQ(args.error(), "arguments JSON illisibles: recursion limit exceeded at line 1 column 168");
    // The byte ff cannot occur in UTF-8. Only the prefix of the message is pinned, which leaves
    // the detail after it free.
    auto invalid_utf8 = commands::parse_call_arguments("{\"namespace\":\"\xff\"}");
    ASSERT_FALSE(invalid_utf8.ok());
    EXPECT_TRUE(invalid_utf8.error().starts_with("arguments JSON illisibles: ")) << invalid_utf8.error();
}

}  // namespace
