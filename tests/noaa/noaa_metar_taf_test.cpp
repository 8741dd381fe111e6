/*
 * Checks the command that fetches METAR and TAF reports, from the cleaning of identifiers to the
 * messages given on failure. The first tests call the normaliser directly. The others dispatch the
 * command through an application whose service points at a local peer, then inspect both the reply
 * and the requests the peer recorded. The path is sequential: identifiers are validated, METARs
 * are requested, then TAFs, and a failure at one step prevents the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.hpp"
#include "commands/json_text_reply.hpp"
#include "noaa/noaa_ids.hpp"
#include "noaa/noaa_service.hpp"
#include "peers/noaa_peer.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using ventrel_lib::normalize_noaa_ids;
using ventrel_test::NoaaPeer;
using ventrel_test::PeerReply;

// Gives K000, K001 and so on: four characters each and all distinct for the counts used here, so
// only the size of the list can cause a refusal.
std::vector<std::string> numbered_ids(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "K%03d", i);
        ids.emplace_back(id);
    }
    return ids;
}

TEST(NoaaIds, NormalisesOrRefusesTheWholeList) {
    struct Case {
        const char* label;
        std::vector<std::string> ids;
        std::vector<std::string> kept;  // vide : échec attendu
        std::string error;
    };
    // Kept identifiers are trimmed, put in upper case and stripped of duplicates in order of first
    // appearance. Errors quote the input untouched instead, which is why the message for " lfp "
    // has two spaces after the colon and one at its end.
    const std::vector<Case> cases = {
        {"blancs, casse et doublon", {" lfpg ", "LFPG", "lfpo"}, {"LFPG", "LFPO"}, ""},
        {"blancs Unicode", {"\u00a0lfbo\u2003", "\tLFML\n"}, {"LFBO", "LFML"}, ""},
        {"chiffres admis", {"k1a2", "0000"}, {"K1A2", "0000"}, ""},
        {"liste vide", {}, {}, "Aucun identifiant NOAA à requêter."},
        {"signe dans le code", {"LFPG", "LF-G"}, {}, "Identifiant NOAA invalide: LF-G"},
        {"trop court, nommé tel que reçu", {" lfp "}, {}, "Identifiant NOAA invalide:  lfp "},
        {"lettre non ASCII", {"ÉTAM"}, {}, "Identifiant NOAA invalide: ÉTAM"},
        {"trop long", {"LFPGX"}, {}, "Identifiant NOAA invalide: LFPGX"},
        {"vide", {""}, {}, "Identifiant NOAA invalide: "},
        // Le premier mauvais arrête la lecture : celui d'après n'est pas nommé.
        {"premier mauvais seulement", {"L FG", "x"}, {}, "Identifiant NOAA invalide: L FG"},
    };
    for (const auto& c : cases) {
        const auto result = normalize_noaa_ids(c.ids);
        // An empty list can stand for failure because a successful result is never empty: no
        // identifiers at all is itself an error.
        if (c.kept.empty()) {
            ASSERT_FALSE(result.ok()) << c.label;
            EXPECT_EQ(result.error(), c.error) << c.label;
        } else {
            ASSERT_TRUE(result.ok()) << c.label << " : " << result.error();
            EXPECT_EQ(*result, c.kept) << c.label;
        }
    }
}

// Duplicates are removed before counting: 250 identifiers followed by 50 repeats make 300 entries
// but still pass, while 251 distinct ones are refused.
TEST(NoaaIds, LimitCountsDistinctIdentifiers) {
    EXPECT_EQ(normalize_noaa_ids(numbered_ids(250))->size(), 250u);
    const auto over = normalize_noaa_ids(numbered_ids(251));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "Lot NOAA trop grand: 251 identifiants, limite 250.");
    auto repeated = numbered_ids(250);
    for (int i = 0; i < 50; ++i) repeated.push_back(repeated[static_cast<std::size_t>(i)]);
    ASSERT_EQ(repeated.size(), 300u);
    EXPECT_EQ(normalize_noaa_ids(repeated)->size(), 250u);
}

// The directory is declared before the application because the platform is built from its path,
// and members are initialised in declaration order.
struct NoaaFixture : ::testing::Test {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::AppHandle app{std::make_shared<ventrel_test::TestPlatform>(dir.path())};
    NoaaPeer peer;

    NoaaFixture() {
        auto service = std::make_shared<ventrel_lib::noaa::NoaaService>();
        // The address must be redirected before the command runs, otherwise the requests would not
        // reach the peer.
        service->base_url = peer.base_url();
        app.state().manage(service);
    }

    ventrel_lib::commands::CommandReply call(nlohmann::json ids) {
        return ventrel_test::dispatch_and_wait(app, "noaa_metar_taf", {{"ids", std::move(ids)}});
    }
    // A failed command carries its message as a JSON string, so the value has to be parsed to
    // obtain the plain text; get() throws if it is anything else.
    std::string error_of(nlohmann::json ids) {
        const auto reply = call(std::move(ids));
        EXPECT_FALSE(reply.ok);
        return ventrel_lib::commands::reply_json(reply.value).get<std::string>();
    }
};

TEST_F(NoaaFixture, AsksMetarThenTafAndAnswersBothListsInOrder) {
    const auto reply = call({" lfpg ", "LFPG", "lfpo"});
    ASSERT_TRUE(reply.ok) << reply.value;
    const std::string text = ventrel_lib::commands::reply_json_text(reply.value);
    // The order is checked in the raw text because a default nlohmann::json object sorts its keys
    // once parsed.
    EXPECT_LT(text.find("\"metars\""), text.find("\"tafs\""));
    const auto value = ventrel_lib::commands::reply_json(reply.value);
    ASSERT_EQ(value["metars"].size(), 2u);
    EXPECT_EQ(value["metars"][0]["icaoId"], "LFPG");
    EXPECT_EQ(value["metars"][1]["icaoId"], "LFPO");
    EXPECT_EQ(value["tafs"].size(), 2u);
    EXPECT_TRUE(value["tafs"][0].contains("rawTAF"));

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The query carries the cleaned list: the three identifiers given have become two, in upper
    // case, separated by plain commas.
    EXPECT_EQ(requests[0].target, "/api/data/metar?ids=LFPG,LFPO&format=json");
    EXPECT_EQ(requests[1].target, "/api/data/taf?ids=LFPG,LFPO&format=json");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].method, "GET");
    // Jamais en parallèle : la demande des TAF suit la réponse METAR.
    EXPECT_LE(requests[0].received_at, requests[1].received_at);
}

TEST_F(NoaaFixture, TwoHundredFiftyIdentifiersGoOutInOneRequestEach) {
    const auto reply = call(numbered_ids(250));
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto requests = peer.requests();
    // One request for METARs and one for TAFs: the largest accepted list is not cut into batches.
    // K000 at the start and K249 just before the format parameter show that both ends of it went
    // out.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("K000,K001,"), std::string::npos);
    EXPECT_NE(requests[0].target.find(",K249&format=json"), std::string::npos);
    EXPECT_EQ(ventrel_lib::commands::reply_json(reply.value)["metars"].size(), 250u);
}

TEST_F(NoaaFixture, BadIdentifiersFailBeforeAnyRequest) {
    EXPECT_EQ(error_of(nlohmann::json::array()), "Aucun identifiant NOAA à requêter.");
    EXPECT_EQ(error_of({"LFPG", "LF-G"}), "Identifiant NOAA invalide: LF-G");
    EXPECT_EQ(error_of(numbered_ids(251)), "Lot NOAA trop grand: 251 identifiants, limite 250.");
    // All three refusals come from validation, so the peer must have seen nothing.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(NoaaFixture, NoContentIsAnEmptyList) {
    // A 204 has no body to parse, so it has to be handled before the JSON step. It counts as
    // success, and the TAF request still follows.
    peer.set({.metar_reply = PeerReply(204)});
    const auto reply = call({"LFPG"});
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto value = ventrel_lib::commands::reply_json(reply.value);
    EXPECT_EQ(value["metars"], nlohmann::json::array());
    EXPECT_EQ(value["tafs"].size(), 1u);
}

TEST_F(NoaaFixture, ServiceFailuresGiveTheirMessagesAndStopBeforeTheTaf) {
    // The blanks at both ends must be trimmed before the cut: the 240 characters kept are "<html>"
    // and 234 "x".
    const std::string html = "  <html>" + std::string(1000, 'x') + "</html>\n";
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    struct Case {
        const char* label;
        PeerReply reply;
        std::string message;
    };
    // On an HTTP error, the detail is the "message" text if there is one, then the "error" text,
    // then the trimmed body. The row with {"error":5} falls through to the body because 5 is not a
    // string. A 2xx answer must be an array of objects; an object or an array of strings is
    // refused even though it parses.
    const std::vector<Case> cases = {
        {"400 avec error", PeerReply(400, R"({"status":"error","error":"Invalid ids"})"),
         "NOAA AWC metar HTTP 400 Bad Request: Invalid ids"},
        {"message l'emporte", PeerReply(500, R"({"message":"panne","error":"autre"})"),
         "NOAA AWC metar HTTP 500 Internal Server Error: panne"},
        {"error non texte : le corps", PeerReply(503, R"( {"error":5} )"),
         R"(NOAA AWC metar HTTP 503 Service Unavailable: {"error":5})"},
        {"page HTML coupée à 240 caractères", PeerReply(502, html),
         "NOAA AWC metar HTTP 502 Bad Gateway: " + ("<html>" + std::string(1000, 'x')).substr(0, 240)},
        // Caractères, pas octets : 240 « é » font 480 octets.
        {"coupe en caractères", PeerReply(404, accents), "NOAA AWC metar HTTP 404 Not Found: " + accents.substr(0, 480)},
        {"2xx qui n'est pas du JSON", PeerReply(200, "<html>non</html>"), "JSON NOAA AWC metar invalide: "},
        {"2xx qui n'est pas un tableau", PeerReply(200, R"({"metars":[]})"),
         "JSON NOAA AWC metar invalide: tableau de rapports attendu"},
        {"tableau de textes", PeerReply(200, R"(["METAR LFPG"])"),
         "JSON NOAA AWC metar invalide: tableau de rapports attendu"},
    };
    for (const auto& c : cases) {
        NoaaPeer::Switches switches;
        switches.metar_reply = c.reply;
        peer.set(switches);
        // The peer keeps its requests from one row to the next, so each row compares with the
        // count taken just before its own call.
        const std::size_t before = peer.requests().size();
        const std::string error = error_of({"LFPG"});
        // An expected message ending in ": " is only a prefix. The parser's own wording follows it
        // and is not fixed here, but it must not be empty.
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(error.starts_with(c.message)) << c.label << " : " << error;
            EXPECT_GT(error.size(), c.message.size()) << c.label;
        } else {
            EXPECT_EQ(error, c.message) << c.label;
        }
        // La demande METAR seule : aucun TAF demandé après un échec.
        EXPECT_EQ(peer.requests().size(), before + 1) << c.label;
    }
}

TEST_F(NoaaFixture, TafFailureNamesItsKind) {
    // Only the TAF reply is replaced, so the METAR step succeeds first. The command still fails as
    // a whole and returns no partial result.
    peer.set({.taf_reply = PeerReply(429, R"({"error":"Too many requests"})")});
    EXPECT_EQ(error_of({"LFPG"}), "NOAA AWC taf HTTP 429 Too Many Requests: Too many requests");
}

TEST_F(NoaaFixture, OversizedAnswerIsRefusedWhileRead) {
    std::string huge = "[";
    const std::string item = R"({"icaoId":"LFPG","rawOb":")" + std::string(1000, 'A') + R"("},)";
    while (huge.size() < 17u * 1024u * 1024u) huge += item;
    // Replaces the last comma, which makes the text a valid array of reports. The refusal can then
    // only come from its size, and the message is the one for reading, not the one for invalid
    // JSON.
    huge.back() = ']';
    peer.set({.metar_reply = PeerReply(200, huge)});
    const std::string error = error_of({"LFPG"});
    EXPECT_TRUE(error.starts_with("Lecture réponse NOAA AWC impossible: ")) << error;
}

// Does without the fixture, whose peer stays alive for the whole test.
TEST(NoaaUnreachable, TransportFailureIsNamed) {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::AppHandle app{std::make_shared<ventrel_test::TestPlatform>(dir.path())};
    std::string base;
    {
        // The peer is destroyed at the end of this block and only its address is kept, so the
        // command calls a port that the peer no longer serves.
        NoaaPeer gone;
        base = gone.base_url();
    }
    auto service = std::make_shared<ventrel_lib::noaa::NoaaService>();
    service->base_url = base;
    app.state().manage(service);
    const auto reply = ventrel_test::dispatch_and_wait(app, "noaa_metar_taf", {{"ids", {"LFPG"}}});
    ASSERT_FALSE(reply.ok);
    // Only the prefix is compared, because the rest describes the transport error.
    EXPECT_TRUE(ventrel_lib::commands::reply_json(reply.value).get<std::string>().starts_with("NOAA AWC inaccessible: "));
}

}  // namespace
