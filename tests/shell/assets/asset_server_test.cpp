/*
 * Packs small sets of page files into tables, asks serve_asset for various paths and checks the
 * body, content type and security policy that come back. The shared fixture covers normal
 * requests; the failure tests build their own tables, one without an index page and one with an
 * unreadable entry. Nonces read from a body are compared with the policy returned in the same
 * response, since a browser needs the two to match.
 */
#include "shell/assets/asset_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "asset_packing.hpp"
#include "shell/assets/packed_table.hpp"
#include "shell/assets/policy_header.hpp"

namespace {

using ventrel_lib::shell::AssetTable;
using ventrel_lib::shell::serve_asset;
using ventrel_test::nonces_in;
using ventrel_test::PackedTable;
using ventrel_test::policy_directives;

// The trailing words mark which script was served. The same constants are packed and later hashed,
// so the expected hashes cover exactly the served text.
const char* const BOOT_SCRIPT = "import './app.js'; // boot";
const char* const APP_SCRIPT = "export const app = 1; // app";

class AssetServer : public ::testing::Test {
protected:
    PackedTable site{{
        {"/index.html", "<!doctype html><title>index</title>"},
        {"/about.html", "<title>about</title>"},
        {"/help/fr/index.html", "<style nonce=\"__VENTREL_STYLE_NONCE__\">h1{}</style>manuel"},
        {"/src/js/boot.js", BOOT_SCRIPT},
        {"/src/js/app.js", APP_SCRIPT},
        {"/data/fr_asp.geojson", "{\"type\":\"FeatureCollection\"}"},
        {"/help/caf\u00e9.md", "# café"},
    }};
};

TEST_F(AssetServer, ResolvesRequestsWithFallbacksAndNeverOutsideTheTable) {
    // A path is tried with its query or fragment removed and its percent escapes decoded, then
    // completed: "/about" finds "/about.html" and "/help/fr" finds "/help/fr/index.html". What
    // remains unknown gets the index page. Dot segments are not resolved:
    // "/help/fr/../../src/js/boot.js" would lead to an existing script, yet it must return the
    // index.
    const struct {
        const char* request;
        const char* served;  // texte propre au fichier servi
    } cases[] = {
        {"/", "index"},
        {"", "index"},
        {"/index.html", "index"},
        {"/about", "about"},
        {"/help/fr", "manuel"},
        {"/help/fr/", "manuel"},
        {"/src/js/boot.js?v=startup-disclaimer-first-1", "boot"},
        {"/src/js/boot.js#ligne", "boot"},
        {"/help/caf%C3%A9.md", "café"},
        {"/nowhere", "index"},
        {"/help/fr/../../src/js/boot.js", "index"},
        {"/%2e%2e/%2e%2e/etc/passwd", "index"},
        {"/../CMakeLists.txt", "index"},
    };
    for (const auto& c : cases) {
        auto response = serve_asset(site.table(), c.request);
        ASSERT_TRUE(response.ok()) << c.request << ": " << response.error();
        EXPECT_NE(response->body.find(c.served), std::string::npos) << c.request << " -> " << response->body;
    }
}

TEST_F(AssetServer, OnlyHtmlDocumentsCarryAPolicy) {
    // The geojson row separates type from policy: it is labelled text/html, but it is not an HTML
    // page and must not receive a policy.
    const struct {
        const char* request;
        const char* type;
        bool policed;
    } cases[] = {
        {"/", "text/html", true},
        {"/about", "text/html", true},
        {"/src/js/boot.js", "text/javascript", false},
        {"/data/fr_asp.geojson", "text/html", false},
    };
    for (const auto& c : cases) {
        auto response = serve_asset(site.table(), c.request);
        ASSERT_TRUE(response.ok()) << c.request;
        EXPECT_EQ(response->content_type, c.type) << c.request;
        EXPECT_EQ(response->content_security_policy.has_value(), c.policed) << c.request;
    }
}

TEST_F(AssetServer, ScriptSrcHoldsExactlyOneHashPerScriptOfTheTable) {
    auto response = serve_asset(site.table(), "/");
    ASSERT_TRUE(response.ok() && response->content_security_policy);
    auto sources = policy_directives(*response->content_security_policy)["script-src"];
    std::vector<std::string> hashes;
    // Keeps the hash sources only; 'self' shares the directive and is checked separately at the
    // end.
    std::ranges::copy_if(sources, std::back_inserter(hashes), [](const auto& s) { return s.starts_with("'sha256-"); });
    std::vector<std::string> expected;
    for (const char* script : {BOOT_SCRIPT, APP_SCRIPT})
        expected.push_back(ventrel_tools::script_hash_source(script).value());
    // Both lists are sorted because the order of hashes is not at stake here. Comparing whole
    // vectors still catches a missing, extra or repeated hash.
    std::ranges::sort(hashes);
    std::ranges::sort(expected);
    EXPECT_EQ(hashes, expected);
    EXPECT_EQ(sources.front(), "'self'");
}

TEST_F(AssetServer, ManualPageServedTwiceGetsTwoStyleNoncesEachListedInItsHeader) {
    std::vector<std::string> drawn;
    for (int load = 0; load < 2; ++load) {
        auto response = serve_asset(site.table(), "/help/fr/");
        ASSERT_TRUE(response.ok() && response->content_security_policy);
        const auto nonces = nonces_in(response->body, "style");
        // Fatal, because nonces[0] is read just below.
        ASSERT_EQ(nonces.size(), 1u);
        const auto styles = policy_directives(*response->content_security_policy)["style-src"];
        EXPECT_NE(std::ranges::find(styles, "'nonce-" + nonces[0] + "'"), styles.end());
        drawn.push_back(nonces[0]);
    }
    // Two loads of the same page must differ: the nonce belongs to a response, not to the packed
    // file.
    EXPECT_NE(drawn[0], drawn[1]);
}

TEST_F(AssetServer, IndexPageWithoutPlaceholderKeepsItsStyleSrc) {
    auto response = serve_asset(site.table(), "/index.html");
    ASSERT_TRUE(response.ok() && response->content_security_policy);
    EXPECT_EQ(response->body, "<!doctype html><title>index</title>");
    // No nonce may slip in here: browsers that support nonces ignore 'unsafe-inline' once a
    // directive lists one, which would block the page's inline styles.
    EXPECT_EQ(policy_directives(*response->content_security_policy)["style-src"],
              (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

TEST(AssetServerFailure, MissingPathWithoutIndexPageFails) {
    const PackedTable scripts_only(std::vector<ventrel_test::PageFile>{{"/src/js/boot.js", BOOT_SCRIPT}});
    // With no index page the last fallback fails too. The message names the path without its outer
    // slashes, and an empty path is reported as index.html.
    const struct {
        const char* request;
        const char* error;
    } cases[] = {
        {"/nowhere/", "ressource absente: nowhere"},
        {"/", "ressource absente: index.html"},
    };
    for (const auto& c : cases) {
        auto response = serve_asset(scripts_only.table(), c.request);
        ASSERT_FALSE(response.ok()) << c.request;
        EXPECT_EQ(response.error(), c.error);
    }
}

TEST(AssetServerFailure, CorruptEntryIsAFailureValue) {
    // Built directly from raw text, without the packing step, so the entry is not valid Brotli.
    // The error comes out of serve_asset as a value and ends with the key of the faulty entry.
    const AssetTable corrupt({{"/index.html", "pas du Brotli"}}, {});
    auto response = serve_asset(corrupt, "/");
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "décompression Brotli impossible: contenu invalide: /index.html");
}

}  // namespace
