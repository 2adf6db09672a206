#pragma once
// Polyline builders for roads: straight fills, rounded corners (fillets), swept bends,
// rings, and two small geometric helpers. All measuring is flat (x and y); z is carried
// along. Only straight changes its argument (it appends to the list it is given).

#include <vector>

#include "math/vector.h"

namespace wayweave::curve {

using vector::Vector;

// The three numbers that fillet takes.
struct FilletSettings {
  float radius = 0;      // metres: the wanted corner radius
  float angle_step = 0;  // radians: the largest angle between two arc points
  float step = 0;        // metres: the largest distance between two points on a straight stretch
};

// Appends points from the last point of list toward `to`, at most `step` apart (flat
// distance steps of equal size, z interpolated), the last appended point being
// last + 1·(to − last). An empty list receives just `to`; nothing is appended when the
// last point lies closer than 0.01 m (flat) to `to`.
void straight(std::vector<Vector>& list, Vector to, float step);

// The setback of every corner of a cleaned polyline (no two consecutive points within
// 0.001 m, no straight-through points): turns[k] is the signed turn at points[k+1]
// (turn_between of points[k+1] − points[k] and points[k+2] − points[k+1]). The setback
// of corner k is the smallest of radius·tan(|turn[k]| / 2) and its shares of the two
// segments beside it, neighbouring corners splitting a common segment in proportion to
// their wanted setbacks; the minimum ignores a NaN operand. One entry per corner, for
// the corners k with k < turns.size() and k + 2 < points.size().
std::vector<float> setbacks(const std::vector<Vector>& points, const std::vector<float>& turns,
                            float radius);

// Rounds every corner of a polyline with a circular arc of at most settings.radius,
// filling the straight stretches every settings.step metres at most and the arcs every
// settings.angle_step radians at most. Points closer than 0.001 m (flat) to the last
// kept one are dropped first, then straight-through points. The output starts with the
// first input point and ends exactly with the last input point; an empty input gives an
// empty list.
std::vector<Vector> fillet(const std::vector<Vector>& points, const FilletSettings& settings);

// A bend from `from` to `to` through one control point: the chord's midpoint moved to
// the left by bend times the chord's length (to the right for a negative bend), drawn as
// two Catmull-Rom halves with points about `step` apart (3D), ending with `to` itself.
std::vector<Vector> sweep(Vector from, Vector to, float bend, float step);

// The closed circle of ⌈2π / angle_step⌉ + 1 points around centre (at centre.z),
// starting at angle `phase`; the first and last points coincide.
std::vector<Vector> ring(Vector centre, float radius, float phase, float angle_step);

// The flat radius of the circle through a, b and c; infinite when twice the flat
// triangle area is below 0.000001 (collinear or coincident points).
float circumradius(Vector a, Vector b, Vector c);

// The signed flat angle from direction u to direction v in −π..π: atan2 of the flat
// cross and dot products; positive turns left.
float turn_between(Vector u, Vector v);

}  // namespace wayweave::curve
