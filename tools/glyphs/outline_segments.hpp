#pragma once

// Contours d'un glyphe FreeType mis à plat : des segments de droite en pixels, y vers le haut.

#include <vector>

#include <ft2build.h>
#include FT_OUTLINE_H

namespace ventrel_tools {

struct Point {
    double x;
    double y;
};

struct Segment {
    Point from;
    Point to;
};

// Courbes de Bézier (quadratiques et cubiques) découpées en cordes ; chaque contour est fermé.
std::vector<Segment> outline_segments(FT_Outline& outline);

}  // namespace ventrel_tools
