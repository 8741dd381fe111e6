/*
 * Feeds manifest text to deserialize_aero_manifest, directly or after an HTTP download, and checks
 * what manifest_file finds in the result. The download tests go through Distribution, which serves
 * a temporary folder from a local peer. There, publish has to run before fetch, since the peer
 * answers 404 for a manifest that was not written. Failures come back as error texts inside a
 * Result, and the tests compare how those texts begin.
 */
#include <gtest/gtest.h>

#include "common/file_io.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/aero_manifest.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/http_client.hpp"
#include "oaci_data/distribution_fixture.hpp"
#include "peers/distribution_peer.hpp"
#include "support/temp_dir.hpp"

namespace {

using ventrel_lib::Result;
using ventrel_lib::geojson_data::AeroManifest;
using ventrel_lib::geojson_data::deserialize_aero_manifest;
using ventrel_lib::geojson_data::manifest_file;

// Member order matters: peer is built from temp.path(), so temp is constructed first and destroyed
// last, after the peer that serves its folder.
struct Distribution {
    ventrel_test::TempDir temp;
    ventrel_test::DistributionPeer peer{temp.path() / "magasin"};
    std::unique_ptr<ventrel_lib::http::HttpClient> client = ventrel_lib::http::build_http_client();

    // An ofstream does not create directories, so the folder has to exist before publish writes
    // into it.
    Distribution() { std::filesystem::create_directories(peer.folder()); }

    void publish(const std::string& text) {
        std::ofstream(peer.folder() / "aero-manifest.json", std::ios::binary | std::ios::trunc) << text;
    }
    Result<AeroManifest> fetch(std::string base) {
        return ventrel_test::run_to_completion<Result<AeroManifest>>(
            [this, base]() { return ventrel_lib::geojson_data::fetch_aero_manifest(*client, base); });
    }
};

TEST(AeroManifest, LookupTakesTheFirstFileOfTheUpperCasePackage) {
    // Members the lookup has no use for (extra, note, schema) are tolerated. The repeated asp key
    // is no error either: the lookup returns the first entry, fr/asp.geojson, not
    // fr/asp-2.geojson.
    const auto manifest = deserialize_aero_manifest(R"({
        "countries": {
            "FR": {"cycle": "2608", "extra": [1, 2], "files": [
                {"key": "asp", "path": "fr/asp.geojson", "sha256": "sha256:AB", "size": 12, "note": "x"},
                {"key": "asp", "path": "fr/asp-2.geojson"},
                {"key": "act", "path": "fr/act.geojson", "sha256": null, "size": null}]},
            "ch": {"cycle": "2608", "files": [{"key": "asp", "path": "ch/asp.geojson"}]},
            "BE": {"cycle": "2607"}
        },
        "schema": {"countries": 3}
    })");
    ASSERT_TRUE(manifest) << manifest.error();
    const auto asp = manifest_file(*manifest, "FR", "asp");
    ASSERT_TRUE(asp);
    EXPECT_EQ(asp->file->path, "fr/asp.geojson");
    EXPECT_EQ(asp->file->sha256, "sha256:AB");
    EXPECT_EQ(asp->file->size, 12u);
    EXPECT_EQ(*asp->cycle, "2608");
    const auto act = manifest_file(*manifest, "FR", "act");
    ASSERT_TRUE(act);
    // A null sha256 or size reads as absent instead of failing the parse.
    EXPECT_FALSE(act->file->sha256);
    EXPECT_FALSE(act->file->size);
    EXPECT_FALSE(manifest_file(*manifest, "FR", "apt"));
    EXPECT_FALSE(manifest_file(*manifest, "CH", "asp"));  // clé « ch » en minuscules
    // BE has a cycle but no files member: that still parses, and the lookup finds nothing.
    EXPECT_FALSE(manifest_file(*manifest, "BE", "asp"));

    const auto empty = deserialize_aero_manifest("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->countries.empty());
}

TEST(AeroManifest, ShapeErrorsMakeTheWholeManifestUnusable) {
    // The member files may be left out but must be an array when present, while cycle is required
    // and must be a string, so null fails there although sha256 accepts it. In the last text the
    // valid DE entry does not save the manifest from the bad FR one.
    const std::vector<const char*> cases = {
        "pas du JSON",
        "[]",
        R"({"countries": []})",
        R"({"countries": {"FR": {"files": []}}})",
        R"({"countries": {"FR": {"cycle": 2608}}})",
        R"({"countries": {"FR": {"cycle": "2608", "cycle": "2609"}}})",
        R"({"countries": {"FR": {"cycle": "2608", "files": {}}}})",
        R"({"countries": {"FR": {"cycle": "2608", "files": [{"key": "asp"}]}}})",
        R"({"countries": {"FR": {"cycle": "2608", "files": [{"key": "asp", "path": "a", "size": -1}]}}})",
        R"({"countries": {"FR": {"cycle": "2608", "files": [{"key": "asp", "path": "a", "size": 1.5}]}}})",
        R"({"countries": {"FR": {"cycle": "2608", "files": [{"key": "asp", "path": "a", "sha256": 7}]}}})",
        R"({"countries": {}, "countries": {}})",
        R"({"countries": {"DE": {"cycle": "2608"}, "FR": {"cycle": null}}})",
    };
    for (const char* text : cases) EXPECT_FALSE(deserialize_aero_manifest(text)) << text;
}

TEST(FetchAeroManifest, OneSlashBeforeTheNameAndNoCache) {
    Distribution distribution;
    distribution.publish(R"({"countries": {"FR": {"cycle": "2608"}}})");
    // Two extra slashes end the base, yet the key requested must come out without a leading slash.
    const auto fetched = distribution.fetch(distribution.peer.base_url() + "//");
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->countries.at("FR").cycle, "2608");
    const auto requests = distribution.peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].key, "aero-manifest.json");
    EXPECT_EQ(requests[0].cache_control, "no-cache");
}

TEST(FetchAeroManifest, FailuresNameTheSource) {
    struct Case {
        const char* label;
        std::function<void(Distribution&)> prepare;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"absent", [](Distribution&) {}, "manifest SIA: HTTP 404 Not Found"},
        {"500",
         [](Distribution& d) {
             // A readable manifest is published first, so the failure can only come from the
             // injected status.
             d.publish("{}");
             d.peer.set_fault("aero-manifest.json", ventrel_test::DistributionFault::ServerError);
         },
         "manifest SIA: HTTP 500 Internal Server Error"},
        {"illisible", [](Distribution& d) { d.publish(R"({"countries": 3})"); }, "manifest SIA invalide: "},
        {"plus de 16 Mio",
         [](Distribution& d) {
             // The JSON is valid and x is merely an unknown member, so size alone can make it
             // fail: the 26 bytes around the filler put the body 26 bytes over the limit.
             d.publish("{\"countries\": {}, \"x\": \"" +
                       std::string(ventrel_lib::geojson_data::MAX_AERO_MANIFEST_BYTES, 'a') + "\"}");
         },
         "manifest SIA: "},
    };
    for (const auto& c : cases) {
        Distribution distribution;
        c.prepare(distribution);
        const auto fetched = distribution.fetch(distribution.peer.base_url());
        ASSERT_FALSE(fetched) << c.label;
        EXPECT_TRUE(fetched.error().starts_with(c.error)) << c.label << ": " << fetched.error();
        // The prefix of this case, "manifest SIA: ", also begins the two HTTP errors, so a word
        // specific to the size limit is checked too. The string_view compares characters, where
        // two const char* would compare addresses.
        if (std::string_view(c.label) == "plus de 16 Mio") {
            EXPECT_NE(fetched.error().find("volumineuse"), std::string::npos) << fetched.error();
        }
    }
}

}  // namespace

namespace {

// Le manifeste de démonstration livré se lit et couvre les huit calques de la France.
TEST(AeroManifest, DemonstrationManifestReads) {
    const auto text = ventrel_lib::read_file_bytes(std::filesystem::path(VENTREL_TESTS_DIR) / ".." / "tools" /
                                                   "demo-aero-data" / "aero-manifest.json");
    ASSERT_TRUE(text) << text.error();
    const auto manifest = deserialize_aero_manifest(*text);
    ASSERT_TRUE(manifest) << manifest.error();
    // Walking the layer table means that a layer added there also needs an entry in the
    // demonstration manifest.
    for (const auto& layer : ventrel_lib::geojson_data::AERO_LAYERS) {
        EXPECT_TRUE(manifest_file(*manifest, "FR", layer.key)) << layer.key;
    }
}

}  // namespace
