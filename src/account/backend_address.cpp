#include "account/backend_address.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>

#include "account/backend_constants.hpp"
#include "common/white_space.hpp"
#include "http/service_address.hpp"

#ifndef VENTREL_BUILTIN_CONVEX_URL
#define VENTREL_BUILTIN_CONVEX_URL ""
#endif
#ifndef VENTREL_BUILTIN_CONVEX_SITE_URL
#define VENTREL_BUILTIN_CONVEX_SITE_URL ""
#endif

namespace ventrel_lib::account {

namespace {

std::string without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

// Une adresse refusée (HTTP en clair hors de la boucle locale) est dite une fois par valeur sur le
// flux d'erreur : l'environnement étant relu à chaque appel, la ligne ne se répète pas.
void report_refused(const char* origin, const std::string& value, const std::string& reason) {
    static auto* mutex = new std::mutex();
    static auto* reported = new std::set<std::string>();
    std::lock_guard guard(*mutex);
    if (!reported->insert(std::string(origin) + "\n" + value).second) return;
    std::cerr << "[compte] " << origin << " ignorée (" << reason << ")" << std::endl;
}

// La valeur, sans blancs autour ni « / » final, si elle est posée, non vide et admise.
std::optional<std::string> admitted(const char* origin, std::string_view raw) {
    const std::string value = without_trailing_slashes(trim_white_space(raw));
    if (value.empty()) return std::nullopt;
    auto checked = http::checked_base_url(value);
    if (!checked) {
        report_refused(origin, value, checked.error());
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return admitted(name, value);
}

}  // namespace

std::string site_from_deployment(std::string deployment) {
    constexpr std::string_view CLOUD = ".cloud";
    if (deployment.ends_with(CLOUD)) deployment.replace(deployment.size() - CLOUD.size(), CLOUD.size(), ".site");
    return deployment;
}

AccountResult<std::string> convex_url() {
    if (auto value = from_environment(CONVEX_URL_ENV)) return std::move(*value);
    if (auto value = admitted("adresse intégrée du déploiement", VENTREL_BUILTIN_CONVEX_URL)) return std::move(*value);
    return account_fail(CODE_NOT_CONFIGURED, NOT_CONFIGURED_MESSAGE);
}

AccountResult<std::string> convex_site_url() {
    if (auto value = from_environment(CONVEX_SITE_URL_ENV)) return std::move(*value);
    if (auto value = admitted("adresse intégrée du site", VENTREL_BUILTIN_CONVEX_SITE_URL)) return std::move(*value);
    auto deployment = convex_url();
    if (!deployment) return deployment.failure();
    return site_from_deployment(std::move(deployment).value());
}

}  // namespace ventrel_lib::account
