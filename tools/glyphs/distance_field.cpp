/*
 * Turns a glyph outline, given as line segments, into a grid of bytes that encode the distance
 * from each pixel to the outline. The bounding box is computed first in whole pixels, and the
 * field then covers that box plus a margin on each side. For each pixel centre, the nearest
 * segment gives the distance and the winding number gives its sign. Every pixel is compared with
 * every segment, so the cost grows with the product of the two.
 */
#include "glyphs/distance_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ventrel_tools {

namespace {

double distance_to_segment(Point p, const Segment& s) {
    const double dx = s.to.x - s.from.x;
    const double dy = s.to.y - s.from.y;
    const double length_squared = dx * dx + dy * dy;
    double t = 0;
    // Projects the point on the segment and clamps to its ends. From (0,0) to (10,0), the point
    // (13,4) gives t = 1.3, clamped to 1, and a distance of 5. A zero-length segment keeps t = 0,
    // which avoids dividing by zero.
    if (length_squared > 0) t = std::clamp(((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / length_squared, 0.0, 1.0);
    return std::hypot(p.x - (s.from.x + t * dx), p.y - (s.from.y + t * dy));
}

// Nombre d'enroulement : chaque segment qui croise l'horizontale du point à sa droite compte
// +1 en montant, −1 en descendant.
int winding_number(Point p, const std::vector<Segment>& segments) {
    int winding = 0;
    for (const auto& s : segments) {
        // Positive when the point lies to the left of the segment's direction.
        const double side = (s.to.x - s.from.x) * (p.y - s.from.y) - (p.x - s.from.x) * (s.to.y - s.from.y);
        // One end is included and the other is not, so a vertex shared by two segments is not
        // counted twice, and horizontal segments never count.
        if (s.from.y <= p.y && s.to.y > p.y && side > 0) ++winding;
        if (s.to.y <= p.y && s.from.y > p.y && side < 0) --winding;
    }
    return winding;
}

std::uint8_t field_value(double signed_distance) {
    // The outline itself maps to 255 * (1 - SDF_CUTOFF), inside is higher and outside lower;
    // values beyond 0 to 255 saturate.
    const double value = 255.0 * (1.0 - SDF_CUTOFF) + 255.0 * signed_distance / SDF_RADIUS;
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

PixelBox pixel_box(const std::vector<Segment>& segments) {
    // Without this return, the extreme starting values below would be converted to int.
    if (segments.empty()) return {};
    double min_x = std::numeric_limits<double>::max();
    double min_y = min_x;
    double max_x = std::numeric_limits<double>::lowest();
    double max_y = max_x;
    for (const auto& s : segments) {
        for (const Point p : {s.from, s.to}) {
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
    }
    // Rounding outwards keeps the whole outline: x from 0.3 to 4.2 gives left 0 and width 5.
    const int left = static_cast<int>(std::floor(min_x));
    const int bottom = static_cast<int>(std::floor(min_y));
    return {left, bottom, static_cast<int>(std::ceil(max_x)) - left, static_cast<int>(std::ceil(max_y)) - bottom};
}

std::string signed_distance_field(const std::vector<Segment>& segments, const PixelBox& box) {
    const int columns = box.width + 2 * SDF_BUFFER;
    const int rows = box.height + 2 * SDF_BUFFER;
    std::string field;
    field.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    // The y axis points up while rows are stored from the top down, so row 0 starts at the upper
    // edge of the margin.
    const int top = box.bottom + box.height + SDF_BUFFER;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Centre du pixel.
            const Point p{box.left - SDF_BUFFER + column + 0.5, top - row - 0.5};
            double nearest = std::numeric_limits<double>::max();
            for (const auto& s : segments) nearest = std::min(nearest, distance_to_segment(p, s));
            // Non-zero rule: overlapping contours with the same direction stay filled, while an
            // inner contour of opposite direction cuts a hole.
            const bool inside = winding_number(p, segments) != 0;
            field.push_back(static_cast<char>(field_value(inside ? nearest : -nearest)));
        }
    }
    return field;
}

}  // namespace ventrel_tools
