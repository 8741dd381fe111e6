#include "oaci_data/world_relief.hpp"

namespace ventrel_lib::oaci_data {

// Provisoire : le bloc du relief mondial arrive avec le rendu du relief ; d'ici là, aucun octet.
std::string_view world_relief_compressed() { return {}; }

const Sha256Digest& world_relief_digest() {
    static const Sha256Digest digest = sha256(world_relief_compressed());
    return digest;
}

}  // namespace ventrel_lib::oaci_data
