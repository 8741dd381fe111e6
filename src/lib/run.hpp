#pragma once

namespace ventrel_lib {

// Point d'entrée de la bibliothèque : ne rend la main qu'à la fermeture de l'application.
int run();

}  // namespace ventrel_lib
