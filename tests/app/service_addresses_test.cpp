/*
 * Checks how service addresses are read from the environment: a variable overrides its own field,
 * the text is trimmed and checked, and a blank or refused value leaves the built-in address. The
 * variables belong to the whole process, so each test first resets those it depends on and clears
 * or restores them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/service_addresses.hpp"

namespace {

using ventrel_lib::app_context::ServiceAddresses;

// Pairs a variable with a reader for the field it should fill. A function is used because the four
// Overpass addresses are elements of one list and not members of their own.
struct AddressCase {
    const char* variable;
    std::function<std::string(const ServiceAddresses&)> field;
};

// Chaque variable remplit son propre champ, et rien d'autre.
TEST(ServiceAddresses, EachVariableSetsItsOwnAddress) {
    const std::vector<AddressCase> cases = {
        {"VENTREL_OTM_BASE_URL", [](const ServiceAddresses& a) { return a.otm_base_url; }},
        {"VENTREL_SAT_BASE_URL", [](const ServiceAddresses& a) { return a.sat_base_url; }},
        {"VENTREL_IGN_BASE_URL", [](const ServiceAddresses& a) { return a.ign_base_url; }},
        {"VENTREL_BAN_BASE_URL", [](const ServiceAddresses& a) { return a.ban_base_url; }},
        {"VENTREL_GLYPHS_BASE_URL", [](const ServiceAddresses& a) { return a.glyphs_base_url; }},
        {"VENTREL_OACI_BASE_URL", [](const ServiceAddresses& a) { return a.oaci_base_url; }},
        {"VENTREL_OPENAIP_BASE_URL", [](const ServiceAddresses& a) { return a.openaip_base_url; }},
        {"VENTREL_AERO_BASE_URL", [](const ServiceAddresses& a) { return a.aero_base_url; }},
        {"VENTREL_OVERPASS_1_BASE_URL", [](const ServiceAddresses& a) { return a.overpass_base_urls.at(0); }},
        {"VENTREL_OVERPASS_2_BASE_URL", [](const ServiceAddresses& a) { return a.overpass_base_urls.at(1); }},
        {"VENTREL_OVERPASS_3_BASE_URL", [](const ServiceAddresses& a) { return a.overpass_base_urls.at(2); }},
        {"VENTREL_OVERPASS_4_BASE_URL", [](const ServiceAddresses& a) { return a.overpass_base_urls.at(3); }},
    };
    // Clears the full set first, otherwise a value inherited from the shell would pass for a
    // built-in one.
    for (const auto& c : cases) ::unsetenv(c.variable);
    const ServiceAddresses built_in = ventrel_lib::service_addresses_from_environment();
    for (const auto& c : cases) {
        // The https prefix also guarantees that the built-in address differs from the http test
        // value, so a variable without effect cannot pass.
        EXPECT_TRUE(c.field(built_in).starts_with("https://")) << c.variable;
        ::setenv(c.variable, "http://127.0.0.1:4242/", 1);
        const ServiceAddresses read = ventrel_lib::service_addresses_from_environment();
        ::unsetenv(c.variable);
        // Looks at all twelve fields on every turn: a variable wired to the wrong field fails both
        // there and in the field it left unchanged.
        for (const auto& other : cases) {
            // Comparing pointers is enough, as both come from the same table. The expected address
            // has lost its final slash, which the reading removes.
            const std::string expected = other.variable == c.variable ? "http://127.0.0.1:4242" : other.field(built_in);
            EXPECT_EQ(other.field(read), expected) << c.variable << " → " << other.variable;
        }
    }
}

// La distribution des données aéronautiques : blancs rognés, valeur vide ou refusée sans effet.
TEST(ServiceAddresses, AeroBaseIsTrimmedAndFallsBackOnBlankOrRefusedValues) {
    ::unsetenv("VENTREL_AERO_BASE_URL");
    const std::string built_in = ventrel_lib::service_addresses_from_environment().aero_base_url;
    EXPECT_EQ(built_in, "https://distribution.ventrel.fr/oaci/v1");
    struct Case {
        const char* value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {" \t\u00a0", built_in},
        {"  http://127.0.0.1:4242/aero//  ", "http://127.0.0.1:4242/aero"},
        {"\u2003https://miroir.example/oaci/v1\n", "https://miroir.example/oaci/v1"},
        {"http://miroir.example/oaci/v1", built_in},
        {"\xff\xfe", built_in},
    };
    for (const auto& c : cases) {
        ::setenv("VENTREL_AERO_BASE_URL", c.value, 1);
        EXPECT_EQ(ventrel_lib::service_addresses_from_environment().aero_base_url, c.expected) << c.value;
    }
    ::unsetenv("VENTREL_AERO_BASE_URL");
}

TEST(ServiceAddresses, KeyAndCertificateBundleComeFromTheirVariables) {
    const char* bundle_before = std::getenv("VENTREL_CA_BUNDLE");
    // Copied now because the pointer may not survive the changes below; after them, bundle_before
    // only tells whether the variable existed.
    const std::string kept_bundle = bundle_before != nullptr ? bundle_before : "";
    ::unsetenv("VENTREL_IGN_KEY");
    ::setenv("VENTREL_CA_BUNDLE", "", 1);
    const ServiceAddresses unset = ventrel_lib::service_addresses_from_environment();
    EXPECT_EQ(unset.ign_key, "geo_tile_pk");
    // The bundle has no built-in value, unlike the key, and a variable set to an empty string
    // counts as absent.
    EXPECT_FALSE(unset.ca_bundle.has_value());

    ::setenv("VENTREL_IGN_KEY", "cle-essai", 1);
    ::setenv("VENTREL_CA_BUNDLE", "/chemin/faisceau.pem", 1);
    const ServiceAddresses set = ventrel_lib::service_addresses_from_environment();
    EXPECT_EQ(set.ign_key, "cle-essai");
    EXPECT_EQ(set.ca_bundle, "/chemin/faisceau.pem");

    ::unsetenv("VENTREL_IGN_KEY");
    if (bundle_before != nullptr) {
        ::setenv("VENTREL_CA_BUNDLE", kept_bundle.c_str(), 1);
    } else {
        ::unsetenv("VENTREL_CA_BUNDLE");
    }
}

}  // namespace
