/*
 * Checks which base addresses the HTTP services may use and how an environment variable can
 * replace a built-in one. The first test runs the address check alone, where HTTPS is open to
 * remote hosts but plain HTTP must point at the loopback. The second goes through the environment
 * lookup, which applies the same rule and falls back to the built-in address when the override is
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "http/service_address.hpp"

namespace {

using ventrel_lib::http::checked_base_url;
using ventrel_lib::http::service_base_url;

TEST(ServiceAddress, PlainHttpOnlyTowardsTheLoopback) {
    struct Case {
        const char* url;
        const char* accepted;  // nullptr : refusée
    };
    const std::vector<Case> cases = {
        {"https://data.geopf.fr", "https://data.geopf.fr"},
        {"https://data.geopf.fr/", "https://data.geopf.fr"},
        {"https://{s}.tile.opentopomap.org", "https://{s}.tile.opentopomap.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.1.2.3:8080/prefixe", "http://127.1.2.3:8080/prefixe"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://{s}.localhost:8080", "http://{s}.localhost:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://data.geopf.fr", nullptr},
        {"http://127.0.0.256", nullptr},
        {"http://127.0.0.1.example.org", nullptr},
        {"http://localhost.example.org", nullptr},
        {"http://[::2]:8080", nullptr},
        {"http://user@127.0.0.1", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"data.geopf.fr", nullptr},
        {"https://", nullptr},
        {"https://data.geopf.fr/?apikey=x", nullptr},
        {"https://data.geopf.fr /", nullptr},
    };
    for (const auto& c : cases) {
        const auto checked = checked_base_url(c.url);
        if (c.accepted == nullptr) {
            EXPECT_FALSE(checked.ok()) << c.url;
        } else {
            // Fatal on purpose, since the next line dereferences the result.
            ASSERT_TRUE(checked.ok()) << c.url << " : " << checked.error();
            EXPECT_EQ(*checked, c.accepted) << c.url;
        }
    }
}

TEST(ServiceAddress, RefusedOverrideIsSaidAndTheBuiltInAddressStays) {
    // The environment belongs to the whole process, so the variable is cleared before the first
    // check and again at the end.
    constexpr const char* VARIABLE = "VENTREL_ESSAI_BASE_URL";
    ::unsetenv(VARIABLE);
    EXPECT_EQ(service_base_url(VARIABLE, "https://service.example"), "https://service.example");

    ::setenv(VARIABLE, "http://127.0.0.1:9999/", 1);
    EXPECT_EQ(service_base_url(VARIABLE, "https://service.example"), "http://127.0.0.1:9999");

    ::setenv(VARIABLE, "http://service.example", 1);
    // The capture must surround the call alone. The exact comparison then shows that the warning
    // is the only output, and that it names the variable and the reason but does not quote the
    // refused address.
    testing::internal::CaptureStderr();
    EXPECT_EQ(service_base_url(VARIABLE, "https://service.example"), "https://service.example");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[config] VENTREL_ESSAI_BASE_URL ignorée (HTTP en clair refusé hors de la boucle locale : HTTPS "
              "exigé) : adresse intégrée gardée\n");
    ::unsetenv(VARIABLE);
}

}  // namespace
