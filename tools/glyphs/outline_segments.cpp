/*
 * Flattens a FreeType outline into straight segments. FreeType walks the contours and calls back
 * for each move, line or curve; the callbacks share one `Flattening`, where each piece starts from
 * the pen position left by the one before. Points are converted to pixels first, so chord counts
 * follow the size on screen.
 */
#include "glyphs/outline_segments.hpp"

#include <algorithm>
#include <cmath>

namespace ventrel_tools {

namespace {

// Une corde par quart de pixel de polygone de contrôle : l'écart à la courbe reste très
// inférieur au pixel à 24 px.
constexpr double CHORDS_PER_PIXEL = 4.0;
// Two chords keep even a tiny curve from collapsing into a single line.
constexpr int MIN_CHORDS = 2;
// The ceiling is reached from a control polygon of 16 pixels, since 16 × 4 = 64.
constexpr int MAX_CHORDS = 64;
constexpr double UNITS_PER_PIXEL = 64.0;  // coordonnées 26.6 de FreeType

struct Flattening {
    std::vector<Segment> segments;
    Point pen{0, 0};
};

Point pixels(const FT_Vector* v) {
    return {static_cast<double>(v->x) / UNITS_PER_PIXEL, static_cast<double>(v->y) / UNITS_PER_PIXEL};
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

int chord_count(double control_polygon_length) {
    // A control polygon of 3.1 pixels gives 12.4, rounded up to 13 chords.
    return std::clamp(static_cast<int>(std::ceil(control_polygon_length * CHORDS_PER_PIXEL)), MIN_CHORDS, MAX_CHORDS);
}

void line_to(Flattening& f, Point to) {
    f.segments.push_back({f.pen, to});
    f.pen = to;
}

// Moves the pen without adding a segment, so nothing links one contour to the next.
int on_move(const FT_Vector* to, void* user) {
    static_cast<Flattening*>(user)->pen = pixels(to);
    return 0;
}

int on_line(const FT_Vector* to, void* user) {
    line_to(*static_cast<Flattening*>(user), pixels(to));
    return 0;
}

int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& f = *static_cast<Flattening*>(user);
    // Copied, because `line_to` moves the pen at each turn of the loop while the formula needs the
    // original start.
    const Point p0 = f.pen;
    const Point p1 = pixels(control);
    const Point p2 = pixels(to);
    const int n = chord_count(distance(p0, p1) + distance(p1, p2));
    // Starts at 1, as the pen already stands at t = 0. At i = n, t is exactly 1, so the last chord
    // ends on the curve's end point without drift.
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double u = 1 - t;
        line_to(f, {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
}

int on_cubic(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    auto& f = *static_cast<Flattening*>(user);
    const Point p0 = f.pen;
    const Point p1 = pixels(control1);
    const Point p2 = pixels(control2);
    const Point p3 = pixels(to);
    // The three sides of the control polygon are never shorter than the curve, so the count errs
    // towards more chords.
    const int n = chord_count(distance(p0, p1) + distance(p1, p2) + distance(p2, p3));
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double u = 1 - t;
        const double a = u * u * u;
        const double b = 3 * u * u * t;
        const double c = 3 * u * t * t;
        const double d = t * t * t;
        line_to(f, {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return 0;
}

}  // namespace

std::vector<Segment> outline_segments(FT_Outline& outline) {
    // The two zeros are FreeType's shift and delta: coordinates arrive unscaled, as `pixels`
    // expects. A callback returning 0 lets the walk go on.
    static const FT_Outline_Funcs callbacks = {on_move, on_line, on_conic, on_cubic, 0, 0};
    Flattening flattening;
    // FreeType referme lui-même chaque contour par un dernier segment vers son point de départ.
    if (FT_Outline_Decompose(&outline, &callbacks, &flattening) != 0) return {};
    // A member of a local is not moved by a plain return, hence the explicit move.
    return std::move(flattening.segments);
}

}  // namespace ventrel_tools
