/*
 * Checks how the bucket's XML listing is read, from one escaped element up to a download spread
 * over several pages. xml_unescape extracts the text of a tag, parse_export_listing turns a page
 * into entries and a possible continuation token, and fetch_export_listing requests pages until no
 * token is left or its page limit is reached. The first two are tested on literal text, the last
 * against a local BucketPeer whose pages have to be set up before fetch is called.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "geojson_data/export_listing.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/http_client.hpp"
#include "oaci_data/distribution_fixture.hpp"
#include "peers/bucket_peer.hpp"
#include "support/temp_dir.hpp"

namespace {

using ventrel_lib::Result;
using ventrel_lib::geojson_data::ExportEntry;
using ventrel_lib::geojson_data::parse_export_listing;
using ventrel_lib::geojson_data::xml_unescape;
using Entries = std::vector<ExportEntry>;

// The peer is built from temp.path(), so temp must stay declared before it; it also outlives the
// peer on destruction.
struct Bucket {
    ventrel_test::TempDir temp;
    ventrel_test::BucketPeer peer{temp.path() / "seau"};
    std::unique_ptr<ventrel_lib::http::HttpClient> client = ventrel_lib::http::build_http_client();

    Result<Entries> fetch() {
        return ventrel_test::run_to_completion<Result<Entries>>(
            [this]() { return ventrel_lib::geojson_data::fetch_export_listing(*client, peer.base_url()); });
    }
};

TEST(XmlUnescape, NamedEscapesOnceAmpersandLastNothingTrimmed) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Each escape is decoded once and its output is not read again: "&amp;lt;" becomes "&lt;", not
    // "<". Numeric references and unfinished names stay as written. The first matching element
    // wins, spaces included. An empty element gives an empty string, while an unclosed one or a
    // longer tag name gives no value at all.
    const std::vector<Case> cases = {
        {"<Key>fr&amp;asp</Key>", "fr&asp"},
        {"<Key>&amp;lt;</Key>", "&lt;"},
        {"<Key>&lt;a&gt; &quot;b&quot; &apos;c&apos;</Key>", "<a> \"b\" 'c'"},
        {"<Key>&#38; x</Key>", "&#38; x"},
        {"<Key>&amp;amp;&am&lt;p;&&lt;&</Key>", "&amp;&am<p;&<&"},
        {"<Key>&lt</Key>", "&lt"},
        {"<Key> a </Key><Key>b</Key>", " a "},
        {"<Key></Key>", ""},
        {"<Key>sans fin", std::nullopt},
        {"<KeyX>a</KeyX>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_unescape(c.text, "Key"), c.expected) << c.text;
}

TEST(ParseExportListing, SizesKeysAndTruncation) {
    struct Case {
        const char* label;
        std::string body;
        Entries entries;
        std::optional<std::string> token;
    };
    const auto contents = [](const std::string& inner) { return "<Contents>" + inner + "</Contents>"; };
    // A size that cannot be read leaves the entry in place without a size, whereas a block with no
    // Key is dropped. A leading plus is accepted, but a minus, a space or an empty text is not.
    // 18446744073709551615 is the largest 64-bit value and passes; one more overflows and gives no
    // size. The token counts only when IsTruncated is exactly "true", and it is unescaped too.
    // Text that is not XML gives an empty page, not an error.
    const std::vector<Case> cases = {
        {"tailles",
         contents("<Key>fr_asp.geojson</Key><Size>+42</Size>") + contents("<Key>a</Key><Size>-1</Size>") +
             contents("<Key>b</Key><Size></Size>") + contents("<Key>c</Key><Size> 42</Size>") +
             contents("<Key>d</Key><Size>18446744073709551616</Size>") +
             contents("<Key>e</Key><Size>18446744073709551615</Size>") + contents("<Key>f</Key>"),
         {{"fr_asp.geojson", 42},
          {"a", std::nullopt},
          {"b", std::nullopt},
          {"c", std::nullopt},
          {"d", std::nullopt},
          {"e", UINT64_MAX},
          {"f", std::nullopt}},
         std::nullopt},
        {"morceau sans Key", contents("<Size>3</Size>") + contents("<Key>g</Key><Size>3</Size>"), {{"g", 3}},
         std::nullopt},
        {"suite annoncée", "<IsTruncated>true</IsTruncated><NextContinuationToken>a&amp;b</NextContinuationToken>",
         {}, "a&b"},
        {"True ne suit pas", "<IsTruncated>True</IsTruncated><NextContinuationToken>t</NextContinuationToken>", {},
         std::nullopt},
        {"1 ne suit pas", "<IsTruncated>1</IsTruncated><NextContinuationToken>t</NextContinuationToken>", {},
         std::nullopt},
        {"false", "<IsTruncated>false</IsTruncated><NextContinuationToken>t</NextContinuationToken>", {},
         std::nullopt},
        {"pas du XML", "rien de lisible", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto page = parse_export_listing(c.body);
        EXPECT_EQ(page.entries, c.entries) << c.label;
        EXPECT_EQ(page.continuation_token, c.token) << c.label;
    }
}

// Une page de 16 Mio (la plus grande reçue) dont une seule clé est faite d'échappements : lue
// d'un passage. Remplacer sur place redécalait la suite de la clé à chaque échappement (4 Mio
// prenaient 43 s) ; la borne est large, le résultat exact.
TEST(ParseExportListing, AMaximalPageOfEscapesIsReadInLinearTime) {
    // Each piece takes 38 bytes and decodes to 14. It mixes the five named escapes with a doubly
    // escaped "&amp;lt;" and an unknown "&x;" that has to remain.
    const std::string piece = "a&amp;b&lt;&gt;&quot;&apos;&amp;lt;&x;";
    const std::string decoded = "a&b<>\"'&lt;&x;";
    const std::string head = "<ListBucketResult><Contents><Key>";
    const std::string tail = "</Key><Size>7</Size></Contents></ListBucketResult>";
    std::string body = head;
    std::string expected;
    // Room for head and tail is subtracted and the division rounds down, so the body cannot exceed
    // the page limit.
    const std::size_t repeats = (ventrel_lib::geojson_data::MAX_LISTING_PAGE_BYTES - head.size() - tail.size()) / piece.size();
    body.reserve(ventrel_lib::geojson_data::MAX_LISTING_PAGE_BYTES);
    for (std::size_t i = 0; i < repeats; ++i) {
        body += piece;
        expected += decoded;
    }
    body += tail;
    // The clock starts after the page has been built, so only the parsing is measured.
    const auto started = std::chrono::steady_clock::now();
    const auto page = parse_export_listing(body);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(page.entries.size(), 1U);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of several megabytes.
    EXPECT_TRUE(page.entries[0].key == expected);
    EXPECT_EQ(page.entries[0].size, 7U);
    // Quadratique, cette page prenait près de 10 min ; linéaire, 0,1 s (3,3 s sous ASan et charge).
    // La borne sépare les deux sans dépendre de la machine.
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

TEST(FetchExportListing, FollowsTokensKeepsLayerKeysOfEveryCountry) {
    Bucket bucket;
    // Six rows at two per page make the three requests expected below.
    bucket.peer.set_page_size(2);
    bucket.peer.put("fr_asp.geojson", "{}");
    bucket.peer.put("metadata.json", "{}");
    bucket.peer.put("ch_apt.geojson", "{ }");
    // The rows added with list give their size as text. This name ends in .tmp, so the filter must
    // drop it, like metadata.json and the unknown layer xyz.
    bucket.peer.list({"fr_asp.geojson.tmp", "9"});
    bucket.peer.list({"FR_asp.geojson", "3"});
    bucket.peer.list({"fr_xyz.geojson", "3"});

    const auto listed = bucket.fetch();
    // Sizes 2 and 3 are the lengths of "{}" and "{ }", and the entries keep the order of the
    // listing.
    ASSERT_TRUE(listed) << listed.error();
    // Le filtre garde FR_asp (code pays lisible) ; il ne sera jamais pris pour fr_asp.geojson.
    EXPECT_EQ(*listed, (Entries{{"fr_asp.geojson", 2}, {"ch_apt.geojson", 3}, {"FR_asp.geojson", 3}}));

    const auto queries = bucket.peer.listing_requests();
    ASSERT_EQ(queries.size(), 3u);
    for (std::size_t page = 0; page < queries.size(); ++page) {
        EXPECT_EQ(queries[page].find("list-type")->second, "2");
        EXPECT_EQ(queries[page].find("max-keys")->second, "1000");
        if (page == 0) {
            // The first request has no token to send, so the parameter must be absent, not empty.
            EXPECT_EQ(queries[page].count("continuation-token"), 0u);
        } else {
            // Le jeton revient intact, « + », « & » et « = » compris.
            EXPECT_EQ(queries[page].find("continuation-token")->second, ventrel_test::BucketPeer::token_for(page));
        }
    }
    EXPECT_TRUE(bucket.peer.listing_queries()[0].starts_with("list-type=2&max-keys=1000"));
    // Unlike the manifest download, listing the exports sends no cache directive.
    for (const auto& request : bucket.peer.objects.requests()) EXPECT_EQ(request.cache_control, "");
}

TEST(FetchExportListing, ReadsAtMostSixtyPagesAsSuccess) {
    Bucket bucket;
    bucket.peer.set_page_size(1);
    // 75 rows at one per page would need 75 requests. Reading stops after 60 and still succeeds,
    // so the last size is 59. The rows share one key, which shows that duplicates are not merged.
    for (int i = 0; i < 75; ++i) bucket.peer.list({"fr_asp.geojson", std::to_string(i)});

    const auto listed = bucket.fetch();
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(bucket.peer.listing_queries().size(), 60u);
    ASSERT_EQ(listed->size(), 60u);
    EXPECT_EQ(listed->back().size, 59u);
}

TEST(FetchExportListing, AnyPageFailingFailsTheWholeListing) {
    struct Case {
        const char* label;
        std::function<void(ventrel_test::BucketPeer&)> prepare;
        std::string error;
    };
    // Page indexes start at zero, so fail_page(2, 500) hits the third page, after two good ones
    // whose entries are not returned. The oversized page passes the limit by a single byte and
    // fails while being read, hence its different prefix.
    const std::vector<Case> cases = {
        {"500 en page 3", [](auto& peer) { peer.fail_page(2, 500); },
         "listing des exports HTTP 500 Internal Server Error"},
        {"404 en page 1", [](auto& peer) { peer.fail_page(0, 404); }, "listing des exports HTTP 404 Not Found"},
        {"page de plus de 16 Mio",
         [](auto& peer) {
             peer.replace_page(1, std::string(ventrel_lib::geojson_data::MAX_LISTING_PAGE_BYTES + 1, ' '));
         },
         "lecture du listing des exports: "},
    };
    for (const auto& c : cases) {
        Bucket bucket;
        bucket.peer.set_page_size(1);
        // Five rows at one per page give five pages, enough for each failing index to be reached.
        for (int i = 0; i < 5; ++i) bucket.peer.list({"fr_apt.geojson", "1"});
        c.prepare(bucket.peer);
        const auto listed = bucket.fetch();
        ASSERT_FALSE(listed) << c.label;
        EXPECT_TRUE(listed.error().starts_with(c.error)) << c.label << ": " << listed.error();
    }
}

TEST(FetchExportListing, UnreachableBucketIsATransportError) {
    Bucket bucket;
    // Bucket::fetch uses the peer's own address, so the function is called directly here to aim at
    // another port.
    const auto listed = ventrel_test::run_to_completion<Result<Entries>>([&]() {
        return ventrel_lib::geojson_data::fetch_export_listing(*bucket.client, "http://127.0.0.1:1/openaip-system-exports");
    });
    ASSERT_FALSE(listed);
    // The colon right after "exports" sets a transport failure apart from an HTTP status, whose
    // text goes on with "HTTP".
    EXPECT_TRUE(listed.error().starts_with("listing des exports: ")) << listed.error();
}

}  // namespace
