/*
 * Keeps variable-font axis values in a small fixed array and builds the text settings on top of
 * it. Weight, slant and italic are not stored apart: they read and write the 'wght', 'slnt' and
 * 'ital' entries of that one set, so they compete with other axes for its four slots. Setters
 * report a refused axis through their Status, while the with_ variants change a copy and drop the
 * status, so there a refusal shows only as an unchanged copy.
 */
#include "canvas/text_settings.h"

#include <utility>
#include <bit>

#include "common/hash.h"

namespace canvas {

namespace {
constexpr uint32_t wght = axis_tag("wght");
constexpr uint32_t slnt = axis_tag("slnt");
constexpr uint32_t ital = axis_tag("ital");
}  // namespace

std::optional<float> FontVariations::get(uint32_t tag) const {
  for (const Axis& a : axes())
    if (a.tag == tag) return a.value;
  return std::nullopt;
}

Status FontVariations::set(uint32_t tag, float value) {
  for (uint8_t i = 0; i < count_; ++i) {
    if (axes_[i].tag == tag) {
      axes_[i].value = value;
      return ok_status();
    }
  }
  // The limit is checked after the search, so a full set still accepts new values for axes it
  // already holds.
  if (count_ == max_axes)
    return ErrorKind(ErrorKind::GeneralError, "FontVariations: too many axes (max 4)");
  axes_[count_++] = Axis{tag, value};
  return ok_status();
}

void FontVariations::clear(uint32_t tag) {
  for (uint8_t i = 0; i < count_; ++i) {
    if (axes_[i].tag == tag) {
      // Clearing the second of four pairs a, b, c, d leaves a, d, c. If the match is the last pair
      // it is copied onto itself, and the next line still drops it.
      axes_[i] = axes_[count_ - 1];
      axes_[--count_] = Axis{};
      return;
    }
  }
}

uint64_t FontVariations::hash() const {
  // Insertion sort by tag: at most four pairs.
  std::array<Axis, max_axes> sorted = axes_;
  // The sort works on a copy, so the order seen through axes() stays. set() never stores a tag
  // twice, so the sorted order is unambiguous.
  for (uint8_t i = 1; i < count_; ++i)
    for (uint8_t j = i; j > 0 && sorted[j].tag < sorted[j - 1].tag; --j) std::swap(sorted[j], sorted[j - 1]);
  common::SipHasher h = common::sip13();
  for (uint8_t i = 0; i < count_; ++i) {
    h.write_u32(sorted[i].tag);
    h.write_u32(std::bit_cast<uint32_t>(sorted[i].value));
  }
  return h.finish();
}

TextSettings TextSettings::make(std::span<const FontId> fonts, float size) {
  TextSettings s;
  // Slots past the given fonts stay empty, and fonts past the eighth are ignored.
  for (size_t i = 0; i < fonts.size() && i < max_fonts; ++i) s.font_ids[i] = fonts[i];
  s.font_size = size;
  return s;
}

std::optional<float> TextSettings::font_weight() const { return font_variations.get(wght); }
std::optional<float> TextSettings::font_slant() const { return font_variations.get(slnt); }
std::optional<bool> TextSettings::font_italic() const {
  const std::optional<float> v = font_variations.get(ital);
  if (!v) return std::nullopt;
  return *v >= 0.5f;
}

Status TextSettings::set_font_weight(float v) { return font_variations.set(wght, v); }
Status TextSettings::set_font_slant(float v) { return font_variations.set(slnt, v); }
Status TextSettings::set_font_italic(bool italic) {
  // Both axes or neither: a set with room for only one of them stays unchanged.
  FontVariations next = font_variations;
  // With three other axes set, 'ital' would take the last slot and 'slnt' would be refused; the
  // early return then discards the copy.
  if (Status s = next.set(ital, italic ? 1.0f : 0.0f); !s) return s;
  if (Status s = next.set(slnt, italic ? -12.0f : 0.0f); !s) return s;
  font_variations = next;
  return ok_status();
}

TextSettings TextSettings::with_font_weight(float v) const {
  TextSettings s = *this;
  (void)s.set_font_weight(v);
  return s;
}
TextSettings TextSettings::with_font_slant(float v) const {
  TextSettings s = *this;
  (void)s.set_font_slant(v);
  return s;
}
TextSettings TextSettings::with_font_italic(bool italic) const {
  TextSettings s = *this;
  (void)s.set_font_italic(italic);
  return s;
}
TextSettings TextSettings::with_font_variation(uint32_t tag, float v) const {
  TextSettings s = *this;
  (void)s.set_font_variation(tag, v);
  return s;
}

void TextSettings::clear_font_weight() { font_variations.clear(wght); }
void TextSettings::clear_font_slant() { font_variations.clear(slnt); }
void TextSettings::clear_font_italic() {
  font_variations.clear(ital);
  font_variations.clear(slnt);
}

}  // namespace canvas
