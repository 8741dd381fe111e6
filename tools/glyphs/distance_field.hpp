#pragma once

// Champ de distance signée d'un glyphe, tel que le moteur de rendu de la carte le lit : un octet
// par pixel, 192 environ sur le contour, plus clair dedans, plus sombre dehors, 8 pixels de
// distance sur l'échelle des 256 valeurs, autour du glyphe une marge de 3 pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "glyphs/outline_segments.hpp"

namespace ventrel_tools {

inline constexpr int SDF_BUFFER = 3;
inline constexpr double SDF_RADIUS = 8.0;
// Fraction de l'échelle laissée au-dessus du contour : 255 × (1 − 0,25) ≈ 191 sur le bord.
inline constexpr double SDF_CUTOFF = 0.25;

// Cadre du glyphe en pixels entiers, y vers le haut : de `left` à `left + width`, de
// `bottom` à `bottom + height`.
struct PixelBox {
    int left = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
};

// Le plus petit cadre de pixels entiers qui contient tous les segments ; vide sans segment.
PixelBox pixel_box(const std::vector<Segment>& segments);

// (width + 2 × marge) × (height + 2 × marge) octets, ligne du haut d'abord. Un point est dedans
// selon la règle de l'enroulement non nul, celle des polices TrueType.
std::string signed_distance_field(const std::vector<Segment>& segments, const PixelBox& box);

}  // namespace ventrel_tools
