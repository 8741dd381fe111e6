#pragma once

#include <string_view>

namespace ventrel_lib {

// Le texte (UTF-8) sans les blancs Unicode qui l'entourent (espaces, tabulations, fins de
// ligne, espaces insécables, espaces typographiques…).
std::string_view trim_white_space(std::string_view text);

// Vide ou fait seulement de ces blancs : ce qui compte comme absent, qu'il s'agisse de
// l'identifiant ou des dates d'un document du magasin ou de la version d'un manifeste.
inline bool is_blank_text(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace ventrel_lib
