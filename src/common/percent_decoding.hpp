#pragma once

#include <string>
#include <string_view>

namespace ventrel_lib {

// « %XX » devient l'octet ; un « % » qui n'est pas suivi de deux chiffres hexadécimaux reste tel quel.
std::string percent_decoded(std::string_view text);

}  // namespace ventrel_lib
