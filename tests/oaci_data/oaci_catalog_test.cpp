/*
 * Runs the get_oaci_catalog command end to end: a DistributionFixture serves the manifest, the
 * command goes through fixture.app, and the tests read both the JSON reply and the requests that
 * reached the peer. Each test prepares its server before the call it means to observe, because an
 * answer, good or bad, is kept and served again until it is five minutes old or a refresh is asked
 * for. A failed manifest read still gives a successful reply whose fields say the catalogue is
 * unavailable; only a badly typed argument makes the command itself fail.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "commands/json_text_reply.hpp"
#include "oaci_data/distribution_fixture.hpp"
#include "oaci_data/oaci_catalog.hpp"
#include "support/dispatch.hpp"

namespace {

using namespace std::chrono_literals;
using ventrel_test::DistributionFault;

// Dispatches, waits for the answer and parses it. EXPECT_TRUE is used because a fatal ASSERT needs
// a function returning void, so after a refused command the parsing still goes ahead.
nlohmann::json catalog(ventrel_test::DistributionFixture& fixture, nlohmann::json args = nlohmann::json::object()) {
    const auto reply = ventrel_test::dispatch_and_wait(fixture.app, "get_oaci_catalog", std::move(args));
    EXPECT_TRUE(reply.ok) << reply.value;
    return ventrel_lib::commands::reply_json(reply.value);
}

TEST(OaciCatalog, ListsPackagesUnderUpperCaseCodesWithSizesInPageOrder) {
    ventrel_test::DistributionFixture fixture;
    auto manifest = fixture.standard_manifest();
    // Added under a lower-case key while the standard manifest already uses FR, so the CH expected
    // below can only come from the upper-casing.
    manifest["countries"]["ch"] = fixture.country("ch", "2025.1");
    fixture.publish(manifest);

    const auto reply = ventrel_test::dispatch_and_wait(fixture.app, "get_oaci_catalog", nlohmann::json::object());
    ASSERT_TRUE(reply.ok);
    // Ordre des clés de la page, sur le texte même de la réponse.
    const std::string text = ventrel_lib::commands::reply_json_text(reply.value);
    // nlohmann::json sorts the keys of an object, so the order has to be read from positions in
    // the text before it is parsed.
    EXPECT_LT(text.find("\"available\""), text.find("\"countries\""));
    EXPECT_LT(text.find("\"sharedSize\""), text.find("\"message\""));
    EXPECT_LT(text.find("\"message\""), text.find("\"sourceUrl\""));

    const auto value = ventrel_lib::commands::reply_json(reply.value);
    EXPECT_EQ(value["available"], true);
    EXPECT_EQ(value["message"], nullptr);
    EXPECT_EQ(value["sourceUrl"], fixture.peer.base_url() + "/oaci-manifest.json");
    ASSERT_EQ(value["countries"].size(), 2u);
    EXPECT_EQ(value["countries"][0]["country"], "CH");
    EXPECT_EQ(value["countries"][0]["marker"], "distribution:2025.1");
    EXPECT_EQ(value["countries"][1]["country"], "FR");
    // downloadSize covers what belongs to the country alone: five single artefacts, then every
    // entry of the terrain and agglomerations lists. World files and fonts are left out here and
    // counted once in sharedSize.
    std::uint64_t package = 0;
    for (const auto& artifact : {manifest["countries"]["FR"]["pmtiles"], manifest["countries"]["FR"]["peak"],
                                 manifest["countries"]["FR"]["railway"],
                                 manifest["countries"]["FR"]["terrainRasters"]["terrarium"],
                                 manifest["countries"]["FR"]["terrainRasters"]["hypsometric"]}) {
        package += artifact["size"].get<std::uint64_t>();
    }
    for (const auto& list : {manifest["countries"]["FR"]["terrain"], manifest["countries"]["FR"]["agglomerations"]}) {
        for (const auto& artifact : list) package += artifact["size"].get<std::uint64_t>();
    }
    EXPECT_EQ(value["countries"][1]["downloadSize"], package);
    std::uint64_t shared = manifest["world"]["pmtiles"]["size"].get<std::uint64_t>() +
                           manifest["world"]["terrainRasters"]["terrarium"]["size"].get<std::uint64_t>() +
                           manifest["world"]["terrainRasters"]["hypsometric"]["size"].get<std::uint64_t>();
    for (const auto& font : manifest["fonts"]) shared += font["size"].get<std::uint64_t>();
    EXPECT_EQ(value["sharedSize"], shared);
    // The service keeps its own copy of the answer, so the request itself asks HTTP caches on the
    // way to revalidate theirs.
    EXPECT_EQ(fixture.peer.requests().at(0).cache_control, "no-cache");
}

TEST(OaciCatalog, LowerAndUpperCaseKeysOfOneCountryGiveOneEntry) {
    ventrel_test::DistributionFixture fixture;
    // In byte order "FR" comes before "fr", so a sorted walk in which the last key overwrites
    // would keep "minuscule". The upper-case key must win, and both keys must give a single entry.
    nlohmann::json manifest = {{"schemaVersion", 2},
                               {"countries", {{"fr", fixture.country("fr", "minuscule")},
                                              {"FR", fixture.country("fr", "majuscule")},
                                              {"be", fixture.country("be", "v1")}}}};
    fixture.publish(manifest);
    const auto value = catalog(fixture);
    ASSERT_EQ(value["countries"].size(), 2u);
    EXPECT_EQ(value["countries"][0]["country"], "BE");
    EXPECT_EQ(value["countries"][1]["country"], "FR");
    EXPECT_EQ(value["countries"][1]["version"], "majuscule");
    // This manifest has neither world nor fonts, and their absence counts as zero bytes instead of
    // making the catalogue unavailable.
    EXPECT_EQ(value["sharedSize"], 0);
}

TEST(OaciCatalog, FailuresGiveAnUnavailableCatalogue) {
    struct Case {
        const char* label;
        std::function<void(ventrel_test::DistributionFixture&)> prepare;
        std::string message;  // préfixe attendu
    };
    // Messages are compared by prefix, since a reader error goes on with details of its own. The
    // unreadable case gives schemaVersion as a string instead of a number; the oversized body is
    // 16 × 1024 × 1024 + 1 = 16,777,217 spaces, one byte past 16 MiB.
    const std::vector<Case> cases = {
        {"absent", [](auto&) {}, "catalogue absent du bucket (HTTP 404)"},
        {"500",
         [](auto& f) {
             // An object is published first so that the 500 comes from the fault and cannot be
             // confused with the 404 of the "absent" case.
             f.publish({{"schemaVersion", 2}});
             f.peer.set_fault("oaci-manifest.json", DistributionFault::ServerError);
         },
         "manifest OACI: HTTP 500 Internal Server Error"},
        {"version 4", [](auto& f) { f.publish({{"schemaVersion", 4}}); },
         "version de manifest OACI non prise en charge: 4"},
        {"illisible", [](auto& f) { f.put("oaci-manifest.json", "{\"schemaVersion\": \"2\"}"); },
         "manifest OACI invalide: "},
        {"trop gros",
         [](auto& f) { f.put("oaci-manifest.json", std::string(16u * 1024u * 1024u + 1u, ' ')); },
         "lecture manifest OACI: réponse trop volumineuse"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case: a kept failure or a fault left on the peer would otherwise
        // decide the next one.
        ventrel_test::DistributionFixture fixture;
        c.prepare(fixture);
        const auto value = catalog(fixture);
        EXPECT_EQ(value["available"], false) << c.label;
        EXPECT_EQ(value["countries"], nlohmann::json::array()) << c.label;
        EXPECT_EQ(value["sharedSize"], 0) << c.label;
        EXPECT_TRUE(value["message"].get<std::string>().starts_with(c.message)) << c.label << ": " << value["message"];
    }
}

// La faute du lecteur cite les octets lus : un octet qui n'est pas de l'UTF-8 y devient U+FFFD,
// et le catalogue « indisponible » s'écrit, tout de suite comme depuis le cache.
TEST(OaciCatalog, ManifestWithABadUtf8ByteGivesAnUnavailableCatalogue) {
    // Three ways to break UTF-8: 0xFF, which no sequence may contain; 0xC3 followed by "(" instead
    // of a continuation byte; and a three-byte sequence cut after its second byte.
    for (const std::string& manifest : {std::string("{\"schemaVersion\":2,\"countries\":{\"fr\":{\"version\":\"\xff\"}}}"),
                                       std::string("{\"schemaVersion\":2,\"countries\":{\"fr\xc3\x28\":{}}}"),
                                       std::string("{\"schemaVersion\":2,\"x\":\"\xe2\x82")}) {
        ventrel_test::DistributionFixture fixture;
        fixture.put("oaci-manifest.json", manifest);
        for (int call = 0; call < 2; ++call) {
            const auto value = catalog(fixture);
            ASSERT_TRUE(value.is_object()) << manifest;
            EXPECT_EQ(value["available"], false) << manifest;
            const std::string message = value["message"].get<std::string>();
            EXPECT_TRUE(message.starts_with("manifest OACI invalide: ")) << message;
            EXPECT_NE(message.find("\xEF\xBF\xBD"), std::string::npos) << message;
        }
        // Two calls but one request: the second answer came from the kept failure, and its message
        // had to be writable as JSON too.
        EXPECT_EQ(fixture.peer.requests().size(), 1u);
    }
}

TEST(OaciCatalog, KeptFiveMinutesUnlessRefreshed) {
    ventrel_test::DistributionFixture fixture;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // The lambda holds a reference, so each later change to now moves the service's clock without
    // any waiting.
    fixture.service->now = [&now] { return now; };
    // Un échec est gardé comme un succès.
    EXPECT_EQ(catalog(fixture)["available"], false);
    fixture.publish(fixture.standard_manifest());
    // 299 s is one second short of the limit: the manifest just published must stay hidden behind
    // the kept failure.
    now += 299s;
    EXPECT_EQ(catalog(fixture)["available"], false);
    // A null refresh counts as no refresh at all, so it neither fails nor reaches the server.
    EXPECT_EQ(catalog(fixture, {{"refresh", nullptr}})["available"], false);
    EXPECT_EQ(fixture.peer.requests().size(), 1u);
    // The age is now exactly 300 s, which already counts as expired.
    now += 1s;
    EXPECT_EQ(catalog(fixture)["available"], true);
    EXPECT_EQ(fixture.peer.requests().size(), 2u);
    // The kept answer has an age of zero here, so only the refresh flag can explain the third
    // request.
    EXPECT_EQ(catalog(fixture, {{"refresh", true}})["available"], true);
    EXPECT_EQ(fixture.peer.requests().size(), 3u);
}

TEST(OaciCatalog, RefreshOfAnotherTypeIsRefusedByTheCommandLayer) {
    ventrel_test::DistributionFixture fixture;
    const auto reply = ventrel_test::dispatch_and_wait(fixture.app, "get_oaci_catalog", {{"refresh", "oui"}});
    EXPECT_FALSE(reply.ok);
    // The type is checked before any work starts: the refused call never reached the distribution
    // server.
    EXPECT_TRUE(fixture.peer.requests().empty());
}

}  // namespace
