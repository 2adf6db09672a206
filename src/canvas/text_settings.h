#pragma once
// Settings of shaped text: fonts in fallback order, size, spacing, alignment and the
// variable-font axes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/error.h"
#include "canvas/ids.h"

namespace canvas {

// An OpenType axis tag from its four characters in reading order: 'wght' is 0x77676874.
constexpr uint32_t axis_tag(std::string_view four) {
  uint32_t t = 0;
  for (size_t i = 0; i < 4; ++i)
    t = (t << 8) | static_cast<uint8_t>(i < four.size() ? four[i] : ' ');
  return t;
}

// Up to four (axis tag, value) settings, in insertion order except that a removal moves
// the last pair into the removed place.
class FontVariations {
 public:
  struct Axis {
    uint32_t tag = 0;
    float value = 0.0f;
    friend bool operator==(const Axis&, const Axis&) = default;
  };
  static constexpr uint8_t max_axes = 4;

  std::optional<float> get(uint32_t tag) const;
  // Updates the axis in place or appends it. A fifth axis is refused: the set stays as it
  // was and the error says so.
  Status set(uint32_t tag, float value);
  void clear(uint32_t tag);

  std::span<const Axis> axes() const { return {axes_.data(), count_}; }
  uint8_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // SipHash-1-3 (keys 0) of the pairs sorted by tag: independent of insertion order.
  uint64_t hash() const;

  friend bool operator==(const FontVariations& a, const FontVariations& b) {
    return a.count_ == b.count_ && std::equal(a.axes().begin(), a.axes().end(), b.axes().begin());
  }

 private:
  std::array<Axis, max_axes> axes_{};
  uint8_t count_ = 0;
};

enum class Baseline : uint8_t { Top = 0, Middle = 1, Alphabetic = 2, Bottom = 3 };
enum class Align : uint8_t { Left = 0, Center = 1, Right = 2 };

struct TextSettings {
  static constexpr size_t max_fonts = 8;

  std::array<std::optional<FontId>, max_fonts> font_ids{};
  float font_size = 16.0f;
  float letter_spacing = 0.0f;
  FontVariations font_variations{};
  Baseline baseline = Baseline::Alphabetic;
  Align align = Align::Left;

  // The first eight of `fonts`, at `size`.
  static TextSettings make(std::span<const FontId> fonts, float size);

  std::optional<float> font_weight() const;
  std::optional<float> font_slant() const;
  // Whether 'ital' is set and at least 0.5; none when unset.
  std::optional<bool> font_italic() const;
  std::optional<float> font_variation(uint32_t tag) const { return font_variations.get(tag); }

  Status set_font_weight(float v);
  Status set_font_slant(float v);
  // 'ital' 1 and 'slnt' -12 for italic, both 0 otherwise.
  Status set_font_italic(bool italic);
  Status set_font_variation(uint32_t tag, float v) { return font_variations.set(tag, v); }

  // The same, returning the settings; a refused fifth axis leaves them as they were.
  TextSettings with_font_weight(float v) const;
  TextSettings with_font_slant(float v) const;
  TextSettings with_font_italic(bool italic) const;
  TextSettings with_font_variation(uint32_t tag, float v) const;

  void clear_font_weight();
  void clear_font_slant();
  // Removes 'ital', then 'slnt'.
  void clear_font_italic();
  void clear_font_variation(uint32_t tag) { font_variations.clear(tag); }
};

}  // namespace canvas
