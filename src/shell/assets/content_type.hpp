#pragma once

#include <string_view>

namespace ventrel_lib::shell {

// Type de contenu d'un fichier de la page servi sous la clé donnée : la signature des premiers
// octets s'il en porte une (jamais pour « .svg »), sinon l'extension ; une extension inconnue
// donne « text/html » (la page lit ces fichiers par des fetch qui ignorent le type).
std::string_view content_type(std::string_view key, std::string_view bytes);

}  // namespace ventrel_lib::shell
