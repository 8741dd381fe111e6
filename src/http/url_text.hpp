#pragma once

// Lecture légère d'une adresse http(s) : assez pour la nommer sans sa requête et juger son hôte.

#include <optional>
#include <string_view>

namespace ventrel_lib::http {

struct UrlParts {
    std::string_view scheme;  // tel qu'écrit
    std::string_view host;    // sans crochets ni port
    std::string_view path;    // à partir du premier « / » après l'autorité, requête exclue
};

std::optional<UrlParts> split_url(std::string_view url);

// L'adresse coupée avant « ? » ou « # » : ce qu'un journal ou un message peut montrer.
std::string_view without_query(std::string_view url);

// localhost et ses sous-domaines, 127.0.0.0/8 et ::1.
bool is_loopback_host_name(std::string_view host);

}  // namespace ventrel_lib::http
