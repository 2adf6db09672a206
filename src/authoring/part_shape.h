#pragma once
// Chain shapes: splats generated along a chain's polyline, as rings around it (a tube) or
// strips across it (a sheet), sized and coloured from the chain's start to its end and
// varied a little by a fixed-seed generator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "splats/character.h"

namespace dabframe {

using splats::Splat;
using splats::Vector;

enum class ChainShapeKind { Tube, Sheet };

struct ChainShape {
  std::array<float, 2> radius{0.03f, 0.03f};  // tube radius at the start and the end
  std::array<float, 6> color{0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f};  // start r g b, end r g b
  float density = 60;  // samples per unit of length; splats per unit of circumference or width
  std::array<float, 2> width{0.2f, 0.2f};  // sheet width at the start and the end
  float jitter = 0.12f;                    // strength of the size and colour variation
  float stretch = 1;                       // factor on the scale along the chain
  ChainShapeKind kind = ChainShapeKind::Tube;

  // The splats, samples in order and within a sample its ring or strip in order. Never
  // fails; degenerate input gives fewer or no splats.
  std::vector<Splat> generate(std::span<const Vector> points) const;

  // How many splats generate would make, found without making them. Exact while a chain
  // has at most `limit` + 1 samples; with more it is the least count that many samples make
  // (each sample makes at least one splat), still above `limit`. Saturates.
  uint64_t splat_count(std::span<const Vector> points, uint64_t limit) const;

  friend bool operator==(const ChainShape&, const ChainShape&) = default;
};

namespace shape {

// One tube ring: count positions around the centre in the plane of u and v.
std::vector<Vector> ring_positions(std::size_t count, float twist, const Vector& centre, const Vector& u,
                                   const Vector& v, float radius);
// One sheet strip: count positions from -width/2 to +width/2 along the side axis.
std::vector<Vector> strip_positions(std::size_t count, float width, const Vector& centre, const Vector& side);

}  // namespace shape

}  // namespace dabframe
