#pragma once
// One entry of the canvas's state stack and the small records it carries: the scissor,
// the composite operation and the depth mode.

#include <array>
#include <cstdint>
#include <optional>

#include "canvas/geometry.h"

namespace canvas {

enum class BlendFactor : uint8_t {
  Zero = 0,
  One = 1,
  SrcColor = 2,
  OneMinusSrcColor = 3,
  DstColor = 4,
  OneMinusDstColor = 5,
  SrcAlpha = 6,
  OneMinusSrcAlpha = 7,
  DstAlpha = 8,
  OneMinusDstAlpha = 9,
  SrcAlphaSaturate = 10,
};

// Blend factors of source and destination; the terms are always added. The default is
// premultiplied source-over.
struct CompositeOperationState {
  BlendFactor src_rgb = BlendFactor::One;
  BlendFactor src_alpha = BlendFactor::One;
  BlendFactor dst_rgb = BlendFactor::OneMinusSrcAlpha;
  BlendFactor dst_alpha = BlendFactor::OneMinusSrcAlpha;

  friend bool operator==(const CompositeOperationState&, const CompositeOperationState&) = default;
};

enum class DepthMode : uint8_t {
  Off = 0,                 // no test, no write
  TestLessEqual = 1,       // test less-or-equal, no write
  TestLessEqualWrite = 2,  // test less-or-equal and write
  AlwaysWrite = 3,         // always pass, write
};

// A clipping rectangle: `transform` maps the scissor's own space (origin at the centre of
// the rectangle) to device space; `extent` holds the half width and half height, none
// meaning no clipping.
struct Scissor {
  Transform2D transform{};
  std::optional<std::array<float, 2>> extent{};

  // The rectangle in target pixels when it is axis-aligned and unscaled: the whole target
  // without an extent, none for any other transform.
  std::optional<Rect> as_rect(float target_width, float target_height) const {
    if (!extent) return Rect{0.0f, 0.0f, target_width, target_height};
    const Transform2D& t = transform;
    if (t.a != 1.0f || t.b != 0.0f || t.c != 0.0f || t.d != 1.0f) return std::nullopt;
    const float ew = (*extent)[0], eh = (*extent)[1];
    return Rect{t.e - ew, t.f - eh, 2.0f * ew, 2.0f * eh};
  }

  friend bool operator==(const Scissor&, const Scissor&) = default;
};

// One entry of the state stack; copied by value on save.
struct State {
  Transform2D transform{};
  Scissor scissor{};
  float alpha = 1.0f;  // global alpha multiplied into every paint
  CompositeOperationState composite_operation{};
  float depth = 0.0f;  // written into the z of fill and stroke vertices when not 0
  DepthMode depth_mode = DepthMode::Off;

  friend bool operator==(const State&, const State&) = default;
};

}  // namespace canvas
