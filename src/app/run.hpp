#pragma once

#include <memory>

#include "app/setup.hpp"
#include "app_context/app_handle.hpp"
#include "loopback/router.hpp"

namespace ventrel_lib {

// Ce que le démarrage prépare avant que le serveur local n'écoute : adresses des services lues
// une fois, dossiers de données, et le routeur dont chaque route a déjà son gestionnaire.
struct BackEnd {
    PreparedFolders folders;
    std::shared_ptr<const loopback::Router> router;
};

BackEnd prepare_back_end(const app_context::AppHandle& app);

// Point d'entrée de la bibliothèque : ne rend la main qu'à la fermeture de l'application.
// `argc`/`argv` : les arguments du lancement (--automation, liens « ventrel: »).
int run(int argc, char** argv);

}  // namespace ventrel_lib
