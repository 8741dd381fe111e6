#pragma once

// Serveur HTTP de la boucle locale : 127.0.0.1:14300 seulement, jusqu'à la fin du processus.

#include <memory>

#include "loopback/router.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::loopback {

// Chaque connexion a sa tâche sur l'exécuteur de l'écoute ; finit quand l'écoute est fermée.
runtime::Task<void> accept_connections(runtime::asio::ip::tcp::acceptor& acceptor,
                                       std::shared_ptr<const Router> router);

// Écoute sur 127.0.0.1:14300 avec ce routeur. Un port pris se dit sur le flux d'erreur et la
// tâche finit ; l'application continue sans serveur.
runtime::Task<void> serve(std::shared_ptr<const Router> router);

}  // namespace ventrel_lib::loopback
