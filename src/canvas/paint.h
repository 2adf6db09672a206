#pragma once
// Paints: how the inside of a filled or stroked shape is coloured. A solid colour, an
// image pattern, or one of four gradients with two colours or a shared list of stops.

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/ids.h"

namespace canvas {

struct GradientStop {
  float offset = 0.0f;  // position along the gradient, 0 to 1
  Color color{};
};

// Total order: offset, then r, g, b, a, each by the IEEE total order of f32.
bool operator<(const GradientStop& a, const GradientStop& b);
bool operator==(const GradientStop& a, const GradientStop& b);

// Colours from a list of stops drawn through a 256x1 texture. Copies share the stops.
struct MultiStopGradient {
  std::shared_ptr<const std::vector<GradientStop>> stops;
  float alpha = 1.0f;  // applied to every stop's alpha when the texture is built

  // Makes the shared list; give the stops in ascending offset order.
  static MultiStopGradient make(std::vector<GradientStop> stops, float alpha = 1.0f);
  // Consecutive pairs (stop i, stop i + 1), each alpha multiplied by `alpha`.
  std::vector<std::pair<GradientStop, GradientStop>> pairs() const;
};

// Stop lists element by element (a prefix sorts first), then alpha; total order of f32.
bool operator<(const MultiStopGradient& a, const MultiStopGradient& b);
bool operator==(const MultiStopGradient& a, const MultiStopGradient& b);

struct TwoStop {
  Color start_color{};
  Color end_color{};
};
using GradientColors = std::variant<TwoStop, MultiStopGradient>;

struct PaintFlavor {
  struct Color {
    canvas::Color color{};
  };
  // The image's unit square spans origin + u x_axis + v y_axis in user space.
  struct Image {
    ImageId id{};
    Position origin{};
    Vector x_axis{};
    Vector y_axis{};
    canvas::Color tint{1.0f, 1.0f, 1.0f, 1.0f};
  };
  struct LinearGradient {
    GradientColors colors{};
    Position start{};
    Position end{};
  };
  // A rounded rectangle and the width of its soft edge.
  struct BoxGradient {
    GradientColors colors{};
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, radius = 0.0f, feather = 0.0f;
  };
  struct RadialGradient {
    GradientColors colors{};
    Position center{};
    float in_radius = 0.0f, out_radius = 0.0f;
  };
  struct ConicGradient {
    GradientColors colors{};
    Position center{};
  };

  std::variant<Color, Image, LinearGradient, BoxGradient, RadialGradient, ConicGradient> value;

  PaintFlavor(Color v) : value(std::move(v)) {}  // NOLINT: implicit by design
  PaintFlavor(Image v) : value(std::move(v)) {}  // NOLINT
  PaintFlavor(LinearGradient v) : value(std::move(v)) {}  // NOLINT
  PaintFlavor(BoxGradient v) : value(std::move(v)) {}  // NOLINT
  PaintFlavor(RadialGradient v) : value(std::move(v)) {}  // NOLINT
  PaintFlavor(ConicGradient v) : value(std::move(v)) {}  // NOLINT

  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  T* get_if() { return std::get_if<T>(&value); }

  // The gradient's colours; none for a solid colour or an image.
  const GradientColors* gradient_colors() const;
  // The multi-stop gradient, when the flavor is a gradient with stops.
  const MultiStopGradient* multi_stop() const;
  // Multiplies the flavor's alpha: the colour's, the tint's, both gradient colours', or a
  // multi-stop gradient's alpha factor (its shared stops stay untouched).
  void multiply_alpha(float factor);
};

struct Paint {
  PaintFlavor flavor = PaintFlavor::Color{};
  bool anti_alias = true;

  static Paint color(canvas::Color color) { return Paint{PaintFlavor::Color{color}, true}; }
  static Paint with_flavor(PaintFlavor flavor) { return Paint{std::move(flavor), true}; }
  static Paint linear_gradient(Position start, Position end, canvas::Color start_color,
                               canvas::Color end_color);
  // Image pattern placed at `origin`, `size` wide and high, rotated by `angle` (radians).
  static Paint image_tint(ImageId id, Position origin, Vector size, float angle,
                          canvas::Color tint);
  // Replaces the flavor by a solid colour (a shared stop list is released).
  void set_color(canvas::Color color) { flavor = PaintFlavor::Color{color}; }
};

}  // namespace canvas
