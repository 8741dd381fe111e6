#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

// Octets d'origine d'un contenu Brotli ; un contenu corrompu ou tronqué est un échec.
Result<std::string> decompress_brotli(std::string_view compressed);

}  // namespace ventrel_lib
