/*
 * Compares the project's signature verification with the minisign tool, which makes the signatures
 * and confirms that altered input is bad. A signature is accepted when the key, the archive bytes,
 * the signed trusted comment and the version named in that comment all agree with the request; the
 * tests break these one at a time. The parsing tests at the end use fixed text and run without the
 * tool.
 */
#include <gtest/gtest.h>

#include <string>

#include "app_update/minisign.hpp"
#include "support/minisign_oracle.hpp"

namespace {

using namespace ventrel_lib::app_update;
using ventrel_test::MinisignOracle;

// The content is the same on each run, so a failure can be repeated. The values start 0, 131, 11
// (262 modulo 251) and repeat after 251 bytes.
const std::string ARCHIVE = [] {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 131) % 251);
    return bytes;
}();

class MinisignVectors : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MinisignOracle::available()) GTEST_SKIP() << "minisign absent (paquet Debian des essais)";
    }
};

// Signatures du minisign de Debian, préhachées (défaut) et anciennes (« -l ») : acceptées par
// notre vérification comme par minisign -V ; un octet changé n'importe où est refusé.
TEST_F(MinisignVectors, SignaturesOfDebianMinisignAreAcceptedAndAFlippedByteIsRefused) {
    MinisignOracle oracle;
    for (const bool legacy : {false, true}) {
        // The trace names the signature kind of the failing round: ED for the prehashed one, Ed
        // for the legacy one.
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const std::string signature = oracle.sign(ARCHIVE, "version:0.35.0 file:ventrel.tar.gz", legacy);
        const auto parsed = parse_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "version:0.35.0 file:ventrel.tar.gz");
        EXPECT_TRUE(verify_release_signature(oracle.public_key_text(), signature, "0.35.0", ARCHIVE));
        // The service is configured with this form of the key, so it must work as well as the
        // plain text above.
        EXPECT_TRUE(verify_release_signature(oracle.public_key_setting(), signature, "0.35.0", ARCHIVE));

        // The positions are 0, 35000 and 69999, which would reveal a verifier that skips the start
        // or the end of the data.
        for (const std::size_t at : {std::size_t{0}, ARCHIVE.size() / 2, ARCHIVE.size() - 1}) {
            std::string flipped = ARCHIVE;
            flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
            // The tool has to refuse the altered bytes too, otherwise the refusal below would be a
            // disagreement and not a success.
            ASSERT_FALSE(oracle.verifies(flipped, signature));
            const auto refused = verify_release_signature(oracle.public_key_setting(), signature, "0.35.0", flipped);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), "minisign: signature verification failed");
        }
        EXPECT_FALSE(verify_release_signature(oracle.public_key_setting(), signature, "0.35.0", ARCHIVE + "x"));
    }
}

TEST_F(MinisignVectors, RefusesAnotherKeyAVersionMismatchAndAnEditedTrustedComment) {
    MinisignOracle oracle;
    MinisignOracle stranger;
    const std::string signature = oracle.sign(ARCHIVE, "version:0.35.0");
    const std::string older = oracle.sign(ARCHIVE, "version:0.34.0");

    const auto wrong_key = verify_release_signature(stranger.public_key_setting(), signature, "0.35.0", ARCHIVE);
    ASSERT_FALSE(wrong_key);
    EXPECT_NE(wrong_key.error().find("another key"), std::string::npos);

    // Une archive ancienne bien signée servie sous le numéro du flux : refusée.
    const auto rollback = verify_release_signature(oracle.public_key_setting(), older, "0.35.0", ARCHIVE);
    ASSERT_FALSE(rollback);
    EXPECT_EQ(rollback.error(), "minisign: the signed version 0.34.0 does not match the feed version 0.35.0");
    // The signature itself is good, but it names 0.35.0 while 0.35.1 is asked for. The next check
    // signs a comment with no version in it, which is refused as well.
    EXPECT_FALSE(verify_release_signature(oracle.public_key_setting(), signature, "0.35.1", ARCHIVE));
    EXPECT_FALSE(verify_release_signature(oracle.public_key_setting(), oracle.sign(ARCHIVE, "no version here"),
                                          "0.35.0", ARCHIVE));

    // Commentaire de confiance réécrit sans la clé : la signature globale ne le couvre plus.
    std::string edited = older;
    // Both texts are 14 characters long. The archive signature stays valid and the version now
    // matches the feed, so the signature over the trusted comment is what must catch the edit.
    edited.replace(edited.find("version:0.34.0"), 14, "version:0.35.0");
    ASSERT_FALSE(oracle.verifies(ARCHIVE, edited));
    const auto forged = verify_release_signature(oracle.public_key_setting(), edited, "0.35.0", ARCHIVE);
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error(), "minisign: trusted comment signature verification failed");
}

TEST(MinisignText, MalformedKeysAndSignaturesAreErrors) {
    struct Case {
        const char* label;
        std::string signature;
    };
    const Case cases[] = {
        {"vide", ""},
        {"pas du base64", "%%%%"},
        {"trois lignes", "untrusted comment: x\nRUQAAAAAAAAAAA==\ntrusted comment: y\n"},
        {"ligne de signature courte", "untrusted comment: x\nRUQ=\ntrusted comment: y\nAAAA\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_minisign_signature(c.signature)) << c.label;
    }
    EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\n"));
    EXPECT_FALSE(parse_minisign_public_key("RWQ="));
    // The version is found after a tab and ends at the next space, so neither the timestamp nor
    // the file name gets into it.
    EXPECT_EQ(trusted_comment_version("timestamp:1\tversion:1.2.3 file:a"), "1.2.3");
    // A comment without a version field gives no value, which differs from an empty version.
    EXPECT_EQ(trusted_comment_version("timestamp:1"), std::nullopt);
}

}  // namespace
