/*
 * Checks police_document, which takes a page and a list of script hashes and returns the final
 * body with its policy. One test fixes the whole base policy as text. The others split it into
 * directives and compare these with the hashes supplied and with the nonces found in the returned
 * body.
 */
#include "shell/assets/content_security_policy.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/assets/policy_header.hpp"

namespace {

using ventrel_lib::shell::police_document;
using ventrel_test::nonces_in;
using ventrel_test::policy_directives;
using Sources = std::vector<std::string>;

// Already written as complete source expressions, quotes included, because they are expected in
// the policy exactly as given.
const std::vector<std::string_view> HASHES = {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
                                              "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"};

// from_chars accepts neither spaces nor a sign for an unsigned type and reports values above 2^64
// - 1. It stops at the first foreign character, so the end pointer must also be checked: "12a"
// would otherwise pass as 12.
bool is_decimal_u64(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

TEST(ContentSecurityPolicy, DocumentWithoutPlaceholdersNorHashesGetsTheBaseDirectives) {
    auto document = police_document("<p>carte</p>", {});
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(document->body, "<p>carte</p>");
    // Compared as one string, so directive order, separators and the absence of a final semicolon
    // are all fixed. Allowing another origin means updating this text as well.
    EXPECT_EQ(document->policy,
              "default-src 'self'; base-uri 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "font-src 'self'; img-src 'self' data: blob: http://127.0.0.1:14300 https://server.arcgisonline.com; "
              "connect-src 'self' ipc: http://ipc.localhost blob: data: http://127.0.0.1:14300 "
              "https://server.arcgisonline.com https://overpass-api.de https://storage.googleapis.com "
              "https://dist.ventrel.fr; worker-src 'self' blob:; child-src 'self' blob:; "
              "frame-src 'self' blob: http://127.0.0.1:14300; frame-ancestors 'self'; form-action 'none'; "
              "object-src 'none'");
}

TEST(ContentSecurityPolicy, HashesGoToScriptSrcOnlyAndStyleSrcStaysAsIs) {
    auto document = police_document("<p>carte</p>", HASHES);
    ASSERT_TRUE(document.ok()) << document.error();
    auto directives = policy_directives(document->policy);
    // The base policy has 13 directives; hashes extend script-src and must not create another one.
    EXPECT_EQ(directives.size(), 13u);
    EXPECT_EQ(directives["script-src"], (Sources{"'self'", std::string(HASHES[0]), std::string(HASHES[1])}));
    EXPECT_EQ(directives["style-src"], (Sources{"'self'", "'unsafe-inline'"}));
}

TEST(ContentSecurityPolicy, EachPlaceholderGetsItsOwnNonceListedInItsDirective) {
    // The style sits between two scripts to show that each placeholder is assigned by its kind,
    // not by its position in the page.
    const std::string html =
        "<script nonce=\"__VENTREL_SCRIPT_NONCE__\">a()</script>"
        "<style nonce=\"__VENTREL_STYLE_NONCE__\">h1{}</style>"
        "<script nonce=\"__VENTREL_SCRIPT_NONCE__\">b()</script>";
    auto document = police_document(html, HASHES);
    ASSERT_TRUE(document.ok()) << document.error();

    const auto scripts = nonces_in(document->body, "script");
    const auto styles = nonces_in(document->body, "style");
    // The counts are fatal because the elements are indexed right after.
    ASSERT_EQ(scripts.size(), 2u);
    ASSERT_EQ(styles.size(), 1u);
    for (const auto& nonce : {scripts[0], scripts[1], styles[0]}) EXPECT_TRUE(is_decimal_u64(nonce)) << nonce;
    EXPECT_NE(scripts[0], scripts[1]);

    auto directives = policy_directives(document->policy);
    // Order matters in this comparison: 'self', then the nonces in page order, then the hashes in
    // the order received.
    EXPECT_EQ(directives["script-src"], (Sources{"'self'", "'nonce-" + scripts[0] + "'", "'nonce-" + scripts[1] + "'",
                                                 std::string(HASHES[0]), std::string(HASHES[1])}));
    EXPECT_EQ(directives["style-src"], (Sources{"'self'", "'unsafe-inline'", "'nonce-" + styles[0] + "'"}));
}

}  // namespace
