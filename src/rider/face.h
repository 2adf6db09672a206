#pragma once
// Where the built-in riders' faces sit. The head is an ellipsoid about the head joint with
// the face toward +x; a spot on the face is given as shares of the head's up (y) and side (z)
// radii. The generator dresses the heads by it and the portrait tests look for the features
// there.

#include <algorithm>
#include <cmath>

#include "math/vector.h"

namespace rider::face {

using Vector3 = vector::VectorT<double>;

// The head ellipsoid: its centre above the head joint and its radii along x, y and z.
inline constexpr Vector3 kCentreFromJoint{0.015, 0.095, 0.0};
inline constexpr Vector3 kRadii{0.105, 0.118, 0.092};

struct Spot {
  double up = 0;    // share of the y radius, + up
  double side = 0;  // share of the z radius, + toward the rider's right (the viewer's left)
};

inline constexpr Spot kEyeRight{0.085, 0.36};
inline constexpr Spot kEyeLeft{0.085, -0.36};
inline constexpr Spot kMouth{-0.385, 0.0};
// Bare skin beside the features: the cheeks below the eyes and beside the mouth.
inline constexpr Spot kCheekRight{-0.16, 0.40};
inline constexpr Spot kCheekLeft{-0.16, -0.40};

// The unit direction of a spot on the head's sphere of shares.
inline Vector3 direction(Spot s) {
  return {std::sqrt(std::max(0.0, 1.0 - s.up * s.up - s.side * s.side)), s.up, s.side};
}

// The point on the head's surface at a spot, brought `lift` metres forward (+x) so that it
// sits in front of the skin while a view from the front still sees it at the spot.
inline Vector3 on_head(const Vector3& joint, Spot s, double lift = 0) {
  const Vector3 d = direction(s);
  const Vector3 centre = joint + kCentreFromJoint;
  return centre + Vector3{kRadii.x * d.x + lift, kRadii.y * d.y, kRadii.z * d.z};
}

}  // namespace rider::face
