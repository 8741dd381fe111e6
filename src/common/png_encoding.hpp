#pragma once

// Encodeur PNG (libpng) dans un seul tampon qui grandit : tuiles du relief, captures d'écran.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

// PNG RVB 8 bits sans alpha, compression rapide, filtrage adaptatif ; échec de l'encodeur :
// « encodage {nom}: {détail} », jamais un arrêt du processus.
Result<std::string> encode_rgb_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::string_view name);
// Pareil en RVBA 8 bits par canal (4 octets par pixel).
Result<std::string> encode_rgba_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                    std::string_view name);

}  // namespace ventrel_lib
