#pragma once

// Empreintes annoncées par une distribution, comparées à celle calculée sur un fichier.

#include <string>
#include <string_view>

namespace ventrel_lib {

// Blancs autour retirés, chaque « sha256: » de tête (en minuscules seulement) retiré, puis
// lettres ASCII en minuscules.
std::string normalized_digest(std::string_view announced);

// `computed` : l'empreinte du fichier en chiffres hexadécimaux minuscules.
bool digest_matches(std::string_view announced, std::string_view computed);

}  // namespace ventrel_lib
