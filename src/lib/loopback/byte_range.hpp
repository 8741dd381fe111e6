#pragma once

// En-tête Range des routes lues par plages (archives de cartes, cache météo) : une seule plage
// d'octets, sur une taille connue.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::loopback {

struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;  // compris

    std::uint64_t length() const { return last - first + 1; }
    // « bytes 0-30719/1048576 », la valeur de Content-Range d'une réponse 206.
    std::string content_range(std::uint64_t size_bytes) const;
};

// « bytes=a-b », « bytes=a- » ou « bytes=-n » ; une fin au-delà de la taille est ramenée à la
// dernière position. Plage illisible, multiple ou hors de la taille : « range invalide ».
Result<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size_bytes);

}  // namespace ventrel_lib::loopback
