#pragma once

// Décompression d'un flux gzip entier (zlib, par tampons de 32 Kio).

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::oaci_support_layers {

// Les octets décompressés ; échec : le texte de zlib, « flux gzip tronqué » ou, au-delà de
// `max_bytes`, « métadonnées démesurées ».
Result<std::string> gunzip(std::string_view compressed, std::size_t max_bytes);

}  // namespace ventrel_lib::oaci_support_layers
