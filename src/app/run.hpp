#pragma once

namespace ventrel_lib {

// Point d'entrée de la bibliothèque : ne rend la main qu'à la fermeture de l'application.
// `argc`/`argv` : les arguments du lancement (--automation, liens « ventrel: »).
int run(int argc, char** argv);

}  // namespace ventrel_lib
