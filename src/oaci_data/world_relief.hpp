#pragma once

// Relief mondial embarqué dans le programme (flux gzip) : son empreinte entre dans la version du
// relief que la page utilise pour renouveler ses tuiles.

#include <string_view>

#include "common/sha256.hpp"

namespace ventrel_lib::oaci_data {

// Octets compressés tels qu'embarqués.
std::string_view world_relief_compressed();

// SHA-256 des octets compressés, calculé une fois par processus (les premiers demandeurs attendent).
const Sha256Digest& world_relief_digest();

}  // namespace ventrel_lib::oaci_data
