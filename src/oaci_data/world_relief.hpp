#pragma once

// Relief mondial embarqué dans le programme (flux gzip de la grille ETOPO5 convertie) : altitude
// de secours du rendu du relief ; son empreinte entre dans la version du relief que la page
// utilise pour renouveler ses tuiles.

#include <cstddef>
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

// Termes de colonne (longitude) et de ligne (latitude) du bilinéaire, calculés une fois pour
// tous les pixels qui les partagent ; `usable` faux : coordonnée non finie ou grille vide.
struct ReliefColumn {
    bool usable = false;
    std::size_t c0 = 0;
    std::size_t c1 = 0;
    double fx = 0;
};
struct ReliefRow {
    bool usable = false;
    std::size_t r0 = 0;
    std::size_t r1 = 0;
    double fy = 0;
};
ReliefColumn relief_column(const WorldRelief& relief, double lon);
ReliefRow relief_row(const WorldRelief& relief, double lat);

inline double relief_at(const WorldRelief& relief, const ReliefRow& row, const ReliefColumn& column) {
    if (!row.usable || !column.usable) return 0;
    const auto at = [&](std::size_t r, std::size_t c) { return static_cast<double>(relief.samples[r * relief.width + c]); };
    const double fx = column.fx;
    const double fy = row.fy;
    return (1 - fy) * ((1 - fx) * at(row.r0, column.c0) + fx * at(row.r0, column.c1)) +
           fy * ((1 - fx) * at(row.r1, column.c0) + fx * at(row.r1, column.c1));
}

// La même dans le relief embarqué ; 0 quand il n'a pas pu être décodé.
double world_relief_elevation(double lat, double lon);

}  // namespace ventrel_lib::oaci_data
