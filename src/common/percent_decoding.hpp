#pragma once

#include <string>
#include <string_view>

namespace ventrel_lib {

// « %XX » devient l'octet ; un « % » qui n'est pas suivi de deux chiffres hexadécimaux reste tel quel.
std::string percent_decoded(std::string_view text);

// Composant de requête d'une adresse : tout sauf « A-Z a-z 0-9 - . _ ~ » devient « %XX ».
std::string percent_encoded(std::string_view text);

}  // namespace ventrel_lib
