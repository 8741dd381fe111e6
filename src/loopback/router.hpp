#pragma once

// Table ordonnée des routes, enveloppée par la garde d'origine : celle-ci passe avant tout,
// chemins inconnus et OPTIONS compris.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loopback/path_pattern.hpp"
#include "loopback/route.hpp"

namespace ventrel_lib::loopback {

struct MatchedRoute {
    const Route* route;
    const Handler* handler;
    std::vector<std::string> captures;
    std::vector<std::uint32_t> numbers;
};

// Une réponse immédiate (403, 404, 405, 400) ou la route qui doit répondre.
using Routing = std::variant<Response, MatchedRoute>;

struct RequestTarget {
    std::string_view path;
    std::string_view raw_query;
};

// Chemin et requête brute d'une cible ; sans « ? », la requête est vide.
RequestTarget split_target(std::string_view target);

class Router {
public:
    explicit Router(std::vector<Route> routes);

    // Garde, chemin, méthode (HEAD prend le gestionnaire de GET), puis captures numériques.
    // Une réponse immédiate après la garde porte les en-têtes d'origine croisée.
    Routing route(const RequestHeader& header) const;

private:
    Routing find_route(const RequestHeader& header) const;

    struct CompiledRoute {
        Route route;
        PathPattern pattern;
        std::string allow;  // valeur de l'en-tête Allow d'un 405
    };
    std::vector<CompiledRoute> routes_;
};

}  // namespace ventrel_lib::loopback
