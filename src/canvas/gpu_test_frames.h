#pragma once
// Test support for the GPU renderer: frames of commands over hand-made vertices, so the
// renderer's tests do not depend on the tessellation.

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <vector>

#include "canvas/command.h"
#include "canvas/geometry.h"
#include "canvas/image.h"
#include "canvas/params.h"

namespace canvas::testing {

struct FrameRecording {
  std::vector<Vertex> verts;
  std::vector<Command> commands;

  VertexRange add(const std::vector<Vertex>& vertices) {
    const VertexRange range{static_cast<uint32_t>(verts.size()),
                            static_cast<uint32_t>(vertices.size())};
    verts.insert(verts.end(), vertices.begin(), vertices.end());
    return range;
  }
  Command& push(Command command) {
    commands.push_back(std::move(command));
    return commands.back();
  }
};

// A vertex inside a fill or on a stroke's centre line: full anti-aliasing coverage.
inline Vertex inner(float x, float y) { return {x, y, 0.0f, 0.5f, 1.0f}; }

// A triangle list fanning from the first point, as fills are tessellated.
inline std::vector<Vertex> fan(const std::vector<Position>& points) {
  std::vector<Vertex> out;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    out.push_back(inner(points[0].x, points[0].y));
    out.push_back(inner(points[i].x, points[i].y));
    out.push_back(inner(points[i + 1].x, points[i + 1].y));
  }
  return out;
}

// Two triangles over the rectangle, wound as the canvas winds them.
inline std::vector<Vertex> quad(float x, float y, float w, float h) {
  return {inner(x, y), inner(x + w, y + h), inner(x + w, y),
          inner(x, y), inner(x, y + h),     inner(x + w, y + h)};
}

// The rectangle as a four-vertex triangle strip (a concave fill's cover).
inline std::vector<Vertex> quad_strip(float x, float y, float w, float h) {
  return {inner(x + w, y + h), inner(x + w, y), inner(x, y + h), inner(x, y)};
}

// A five-pointed star drawn in one stroke (its centre has winding number 2).
inline std::vector<Position> star(float cx, float cy, float r) {
  std::vector<Position> points;
  for (int k = 0; k < 5; ++k) {
    const float angle = static_cast<float>(k) * 4.0f * std::numbers::pi_v<float> / 5.0f -
                        std::numbers::pi_v<float> / 2.0f;
    points.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
  }
  return points;
}

// The parameters of a solid fill or stroke of the colour, unclipped, full coverage.
inline Params solid(const ImageStore& images, Color color, float threshold = -1.0f) {
  return Params::make(images, Transform2D{}, PaintFlavor::Color{color}, 0, Scissor{}, 1.0f, 1.0f,
                      threshold);
}

inline Command params_command(CommandType::Kind kind, const Params& params) {
  return Command::make(CommandType::with_params(kind, params));
}

}  // namespace canvas::testing
