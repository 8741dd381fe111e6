#pragma once

// Relief mondial embarqué dans le programme (flux gzip de la grille ETOPO5 convertie) : altitude
// de secours du rendu du relief ; son empreinte entre dans la version du relief que la page
// utilise pour renouveler ses tuiles.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sha256.hpp"

namespace ventrel_lib::oaci_data {

// 12 échantillons par degré : ligne r à 90 − r/12, colonne c à c/12 degrés vers l'est.
inline constexpr std::uint32_t WORLD_RELIEF_WIDTH = 4320;
inline constexpr std::uint32_t WORLD_RELIEF_HEIGHT = 2160;

struct WorldRelief {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::int16_t> samples;  // mètres, ligne 0 d'abord
};

// Octets compressés tels qu'embarqués.
std::string_view world_relief_compressed();

// SHA-256 des octets compressés, calculé une fois par processus (les premiers demandeurs attendent).
const Sha256Digest& world_relief_digest();

// Décodage d'un flux « MDEM1 » compressé ; échec : le message français de l'étape.
Result<WorldRelief> decode_world_relief(std::string_view compressed);

// Le relief embarqué décodé une fois, à la première demande ; un échec reste un échec.
const Result<WorldRelief>& world_relief();

// Bilinéaire dans la grille ; 0 pour une coordonnée non finie ou une grille vide.
double relief_elevation(const WorldRelief& relief, double lat, double lon);

// La même dans le relief embarqué ; 0 quand il n'a pas pu être décodé.
double world_relief_elevation(double lat, double lon);

}  // namespace ventrel_lib::oaci_data
