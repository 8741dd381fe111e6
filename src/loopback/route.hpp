#pragma once

// Une route de la boucle locale : motif de chemin, méthodes et leurs gestionnaires, réglages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopback/http_message.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::loopback {

// Ce que reçoit un gestionnaire ; l'en-tête vit tant que la réponse n'est pas écrite.
struct RouteRequest {
    const RequestHeader& header;
    std::string_view path;
    // Le texte après « ? », octet pour octet (encore encodé) ; vide s'il n'y en a pas.
    std::string_view raw_query;
    // Captures du motif dans leur ordre, décodées des « %XX ».
    std::vector<std::string> captures;
    // Les mêmes lues comme entiers, pour une route à captures numériques.
    std::vector<std::uint32_t> numbers;
    // Lu seulement pour une route qui a une limite de corps. Le gestionnaire peut le prendre
    // (std::move) : un PDF de plusieurs dizaines de Mio n'est pas copié une fois de plus.
    mutable std::string body;
};

using Handler = std::function<runtime::Task<Response>(const RouteRequest&)>;

enum class Captures { Text, Unsigned32 };

struct MethodHandler {
    Method method;
    Handler handler;
};

// Motif : segments littéraux, « :nom » pour un segment, « *nom » pour tout le reste du chemin.
// Une route GET répond aussi à HEAD (même gestionnaire, corps retiré).
struct Route {
    Route(std::string path_pattern, std::vector<MethodHandler> method_handlers, Captures capture_kind = Captures::Text,
          std::optional<std::uint64_t> body_limit = std::nullopt)
        : pattern(std::move(path_pattern)),
          methods(std::move(method_handlers)),
          captures(capture_kind),
          body_limit_bytes(body_limit) {}

    std::string pattern;
    std::vector<MethodHandler> methods;
    Captures captures;
    // Présente : le corps est lu, jusqu'à cette taille, pour toutes les méthodes de la route.
    std::optional<std::uint64_t> body_limit_bytes;
};

}  // namespace ventrel_lib::loopback
