#pragma once

#include <string>
#include <string_view>

namespace ventrel_lib::shell {

// Chemin de table d'une requête de la vue web : sans requête « ?… » ni fragment « #… », sans un
// « / » final, décodé des « %XX » en UTF-8 (séquences invalides remplacées par U+FFFD), sans un
// « / » initial ; vide, il devient « index.html ».
std::string asset_path_from_request(std::string_view request_path);

}  // namespace ventrel_lib::shell
