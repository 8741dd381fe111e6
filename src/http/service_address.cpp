/*
 * Chooses the base address of a service: the environment value if checked_base_url accepts it,
 * otherwise the built-in one. A refusal is only logged, so the caller still gets an address; the
 * built-in one is returned without being checked.
 */
#include "http/service_address.hpp"

#include <cstdlib>
#include <iostream>

#include "http/url_text.hpp"

namespace ventrel_lib::http {

Result<std::string> checked_base_url(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    if (url.find_first_of("?# \t\r\n") != std::string_view::npos) {
        return fail("adresse de base invalide : ni requête, ni fragment, ni blanc");
    }
    const auto parts = split_url(url);
    if (!parts) return fail("adresse de base invalide : schéma://hôte attendu");
    if (parts->scheme == "https") return std::string(url);
    if (parts->scheme == "http") {
        if (is_loopback_host_name(parts->host)) return std::string(url);
        return fail("HTTP en clair refusé hors de la boucle locale : HTTPS exigé");
    }
    return fail("schéma refusé : HTTPS exigé");
}

std::string service_base_url(const char* env_name, std::string_view built_in) {
    const char* value = std::getenv(env_name);
    // A variable set to nothing counts as unset and is not reported.
    if (value == nullptr || *value == '\0') return std::string(built_in);
    auto checked = checked_base_url(value);
    if (checked) return std::move(checked).value();
    std::cerr << "[config] " << env_name << " ignorée (" << checked.error() << ") : adresse intégrée gardée"
              << std::endl;
    return std::string(built_in);
}

}  // namespace ventrel_lib::http
