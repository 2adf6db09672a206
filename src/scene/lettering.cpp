/*
 * Turns text and whole road signs into triangle meshes. The stroke lists are packed at compile
 * time into a table indexed by character code, with a presence bit per slot, and glyph() reads it
 * back. text() walks a UTF-8 string, moves one cell per character and has stroke_quad() emit a
 * quad per stroke. sign() puts such lines on a board with legs, and signpost_pieces() builds each
 * sign with and without letters, places both on the terrain and records where they end. The tables
 * are constants, so calls can come in any order.
 */
#include "scene/lettering.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "world/signposts.h"

namespace scene::lettering {

using mesh::MeshData;
using mesh::Rgba;

namespace {

// Coordinates are grid units: x = 1 is the middle column and y = 4 the letter top. The 2-unit grid
// is 0.36 m wide in a 0.55 m cell, which leaves 0.19 m between neighbouring grids.
constexpr Stroke kApostrophe[] = {{1, 4, 1, 3}};
constexpr Stroke kMinus[] = {{0.3f, 2, 1.7f, 2}};
// A short dash, not a point: a stroke of zero length has no direction and would collapse to
// nothing. It spans 0.3 * 0.18 = 0.054 m plus 0.0425 m of overrun at each end.
constexpr Stroke kDot[] = {{0.85f, 0, 1.15f, 0}};
constexpr Stroke k0[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 0}, {2, 0, 0, 0}};
constexpr Stroke k1[] = {{1, 0, 1, 4}, {1, 4, 0.2f, 3.2f}, {0.3f, 0, 1.7f, 0}};
constexpr Stroke k2[] = {{0, 4, 2, 4}, {2, 4, 2, 2}, {2, 2, 0, 2}, {0, 2, 0, 0}, {0, 0, 2, 0}};
constexpr Stroke k3[] = {{0, 4, 2, 4}, {2, 4, 2, 0}, {2, 0, 0, 0}, {0.6f, 2, 2, 2}};
constexpr Stroke k4[] = {{0, 4, 0, 2}, {0, 2, 2, 2}, {2, 4, 2, 0}};
constexpr Stroke k5[] = {{2, 4, 0, 4}, {0, 4, 0, 2}, {0, 2, 2, 2}, {2, 2, 2, 0}, {2, 0, 0, 0}};
constexpr Stroke k6[] = {{2, 4, 0, 4}, {0, 4, 0, 0}, {0, 0, 2, 0}, {2, 0, 2, 2}, {2, 2, 0, 2}};
constexpr Stroke k7[] = {{0, 4, 2, 4}, {2, 4, 0.8f, 0}};
constexpr Stroke k8[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 0}, {2, 0, 0, 0}, {0, 2, 2, 2}};
constexpr Stroke k9[] = {{2, 2, 0, 2}, {0, 2, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 0}, {2, 0, 0, 0}};
constexpr Stroke kLess[] = {{2, 4, 0, 2}, {0, 2, 2, 0}};
constexpr Stroke kGreater[] = {{0, 4, 2, 2}, {2, 2, 0, 0}};
constexpr Stroke kA[] = {{0, 0, 0, 3}, {0, 3, 1, 4}, {1, 4, 2, 3}, {2, 3, 2, 0}, {0, 2, 2, 2}};
constexpr Stroke kB[] = {{0, 0, 0, 4},       {0, 4, 1.4f, 4},       {1.4f, 4, 2, 3.4f},
                         {2, 3.4f, 1.4f, 2}, {0, 2, 1.4f, 2},       {1.4f, 2, 2, 1.2f},
                         {2, 1.2f, 1.4f, 0}, {1.4f, 0, 0, 0}};
constexpr Stroke kC[] = {{2, 4, 0, 4}, {0, 4, 0, 0}, {0, 0, 2, 0}};
constexpr Stroke kD[] = {{0, 0, 0, 4}, {0, 4, 1.2f, 4}, {1.2f, 4, 2, 3},
                         {2, 3, 2, 1}, {2, 1, 1.2f, 0}, {1.2f, 0, 0, 0}};
constexpr Stroke kE[] = {{2, 4, 0, 4}, {0, 4, 0, 0}, {0, 0, 2, 0}, {0, 2, 1.4f, 2}};
constexpr Stroke kF[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {0, 2, 1.4f, 2}};
constexpr Stroke kG[] = {{2, 4, 0, 4}, {0, 4, 0, 0}, {0, 0, 2, 0}, {2, 0, 2, 2}, {2, 2, 1, 2}};
constexpr Stroke kH[] = {{0, 0, 0, 4}, {2, 0, 2, 4}, {0, 2, 2, 2}};
constexpr Stroke kI[] = {{1, 0, 1, 4}, {0.3f, 4, 1.7f, 4}, {0.3f, 0, 1.7f, 0}};
constexpr Stroke kJ[] = {{2, 4, 2, 0}, {2, 0, 0, 0}, {0, 0, 0, 1.2f}};
constexpr Stroke kK[] = {{0, 0, 0, 4}, {0, 2, 2, 4}, {0, 2, 2, 0}};
constexpr Stroke kL[] = {{0, 4, 0, 0}, {0, 0, 2, 0}};
constexpr Stroke kM[] = {{0, 0, 0, 4}, {0, 4, 1, 2}, {1, 2, 2, 4}, {2, 4, 2, 0}};
constexpr Stroke kN[] = {{0, 0, 0, 4}, {0, 4, 2, 0}, {2, 0, 2, 4}};
constexpr Stroke kO[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 0}, {2, 0, 0, 0}};
constexpr Stroke kP[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 2}, {2, 2, 0, 2}};
// The tail leaves the grid on purpose: x = 2.2 is 0.396 m, and y = -0.4 is 0.072 m below the
// baseline.
constexpr Stroke kQ[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 0}, {2, 0, 0, 0}, {1.2f, 1, 2.2f, -0.4f}};
constexpr Stroke kR[] = {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 4, 2, 2}, {2, 2, 0, 2}, {0.8f, 2, 2, 0}};
constexpr Stroke kS[] = {{2, 4, 0, 4}, {0, 4, 0, 2}, {0, 2, 2, 2}, {2, 2, 2, 0}, {2, 0, 0, 0}};
constexpr Stroke kT[] = {{0, 4, 2, 4}, {1, 4, 1, 0}};
constexpr Stroke kU[] = {{0, 4, 0, 0}, {0, 0, 2, 0}, {2, 0, 2, 4}};
constexpr Stroke kV[] = {{0, 4, 1, 0}, {1, 0, 2, 4}};
constexpr Stroke kW[] = {{0, 4, 0, 0}, {0, 0, 1, 2}, {1, 2, 2, 0}, {2, 0, 2, 4}};
constexpr Stroke kX[] = {{0, 0, 2, 4}, {0, 4, 2, 0}};
constexpr Stroke kY[] = {{0, 4, 1, 2}, {2, 4, 1, 2}, {1, 2, 1, 0}};
constexpr Stroke kZ[] = {{0, 4, 2, 4}, {2, 4, 0, 0}, {0, 0, 2, 0}};
constexpr Stroke kCaret[] = {{0, 2.4f, 1, 4}, {1, 4, 2, 2.4f}, {1, 4, 1, 0}};

struct Entry {
  char code;
  const Stroke* strokes;
  std::size_t count;
};

// N is deduced from the array, so the count can't disagree with the list it describes.
template <std::size_t N>
constexpr Entry entry(char code, const Stroke (&strokes)[N]) {
  return {code, strokes, N};
}

// The order is free, because make_font() derives the slot from the code. Codes must lie in 39 to
// 94: one outside makes the constant evaluation fail to compile. A repeated code would silently
// replace the earlier list.
constexpr Entry kEntries[] = {
    entry('\'', kApostrophe), entry('-', kMinus), entry('.', kDot),
    entry('0', k0), entry('1', k1), entry('2', k2), entry('3', k3), entry('4', k4),
    entry('5', k5), entry('6', k6), entry('7', k7), entry('8', k8), entry('9', k9),
    entry('<', kLess), entry('>', kGreater),
    entry('A', kA), entry('B', kB), entry('C', kC), entry('D', kD), entry('E', kE),
    entry('F', kF), entry('G', kG), entry('H', kH), entry('I', kI), entry('J', kJ),
    entry('K', kK), entry('L', kL), entry('M', kM), entry('N', kN), entry('O', kO),
    entry('P', kP), entry('Q', kQ), entry('R', kR), entry('S', kS), entry('T', kT),
    entry('U', kU), entry('V', kV), entry('W', kW), entry('X', kX), entry('Y', kY),
    entry('Z', kZ), entry('^', kCaret),
};

// A slot of the table: the byte length of its stroke list and the list.
struct Slot {
  uint32_t bytes = 0;
  const Stroke* strokes = nullptr;
};

// Bit n of the mask says whether slots[n] holds a glyph. The 56 slots fit in the 64 bits; raising
// kSlotCount past 64 would need another mask type.
struct Font {
  uint64_t mask = 0;
  std::array<Slot, kSlotCount> slots{};
};

constexpr Font make_font() {
  Font f;
  for (const Entry& e : kEntries) {
    // 'A' is 65, so it goes to slot 65 - 39 = 26.
    const std::size_t slot = static_cast<std::size_t>(e.code) - kFirstCode;
    // The one must be 64 bits wide, since slots run up to 55 and shifting a plain int that far is
    // undefined.
    f.mask |= uint64_t{1} << slot;
    f.slots[slot] = {static_cast<uint32_t>(e.count * sizeof(Stroke)), e.strokes};
  }
  return f;
}

// Being constexpr, the font is ready before any dynamic initialisation runs.
constexpr Font kFont = make_font();

constexpr Rgba kLegColor{0.4f, 0.42f, 0.45f, 0};
constexpr Rgba kBoardColor{0.06f, 0.32f, 0.18f, 0};
constexpr Rgba kInkColor{0.95f, 0.95f, 0.9f, 0};

constexpr float kBoardBottom = 3.2f;
constexpr float kLineSpacing = 0.9f;
constexpr float kGlyphHeight = 4 * kUnit;
// Centres the glyphs in their line: (0.9 - 0.72) / 2.
constexpr float kBaselineLift = (kLineSpacing - kGlyphHeight) * 0.5f;
constexpr float kTextInset = 0.5f;       // from the board's edge and top
constexpr float kHalfStroke = 0.0425f;   // half width, and overrun at both ends
constexpr float kInkOffset = 0.075f;     // x of the strokes, 0.015 in front of the face
constexpr float kBoardHalfDepth = 0.06f;
constexpr float kLegThickness = 0.14f;

// The corners run start right, end right, end left, start left. Seen from +x that is
// counter-clockwise whichever way the stroke is drawn, so the direction of a stroke in the tables
// doesn't affect which side it faces.
void stroke_quad(MeshData& out, const Stroke& s, float left, float baseline) {
  const float ay = left + kUnit * s.x0, az = baseline + kUnit * s.y0;
  const float by = left + kUnit * s.x1, bz = baseline + kUnit * s.y1;
  const float dy0 = by - ay, dz0 = bz - az;
  // The floor prevents a division by zero; a zero-length stroke then gets a zero direction and
  // four equal corners.
  const float len = std::max(std::sqrt(dy0 * dy0 + dz0 * dz0), 1e-4f);
  const float dy = dy0 / len, dz = dz0 / len;
  // Running on by half the width fills the notch where two strokes meet at a right angle, as at
  // the foot of L.
  const float ey = kHalfStroke * dy, ez = kHalfStroke * dz;    // along
  const float py = kHalfStroke * -dz, pz = kHalfStroke * dy;   // across, to the left
  out.quad({kInkOffset, ay - ey - py, az - ez - pz}, {kInkOffset, by + ey - py, bz + ez - pz},
           {kInkOffset, by + ey + py, bz + ez + pz}, {kInkOffset, ay - ey + py, az - ez + pz},
           kInkColor);
}

// One sign in its own frame: two legs and the board, then with `letters` the text line by
// line.
MeshData sign(std::span<const world::SignLine> lines, bool letters) {
  namespace sp = world::scenery::signposts;
  const float board = static_cast<float>(lines.size()) * kLineSpacing + 1.0f;
  const float hw = sp::board_width(lines) / 2.0f;
  // The legs stand 0.4 m inside the board's ends, but at least 0.3 m from the middle so they stay
  // apart on a narrow board. A half width of 0.5 would give 0.1 and is raised to 0.3.
  const float leg_x = std::max(hw - 0.4f, 0.3f);
  const float leg_top = board + kBoardBottom - 0.1f;

  // Legs, then board, then ink: the version without letters is therefore an exact prefix of the
  // one with them.
  MeshData m = MeshData::beam({0, -leg_x, 0}, {0, -leg_x, leg_top}, kLegThickness, kLegColor);
  m.append(MeshData::beam({0, leg_x, 0}, {0, leg_x, leg_top}, kLegThickness, kLegColor));
  m.append(MeshData::tapered_box({0, 0, board / 2.0f + kBoardBottom},
                                 {kBoardHalfDepth, hw, board / 2.0f}, {1, 1}, kBoardColor));
  if (!letters) return m;

  const float top = board + kBoardBottom - kTextInset;
  const float left = kTextInset - hw;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // k + 1 because a baseline belongs to the bottom of its line. With one line it is 5.1 - 0.5 -
    // 0.9 + 0.09 = 3.79; the last line lands there for any line count, as the board grows by the
    // same 0.9 m.
    const float baseline = top - kLineSpacing * static_cast<float>(k + 1) + kBaselineLift;
    m.append(text(sp::line_text(lines[k]), left, baseline));
  }
  return m;
}

}  // namespace

uint64_t presence_mask() { return kFont.mask; }

std::span<const Stroke> glyph(char32_t c) {
  // This must come before the subtraction, which would wrap for codes under 39 and lead to an
  // invalid shift.
  if (c < kFirstCode || c >= kFirstCode + kSlotCount) return {};
  const std::size_t slot = c - kFirstCode;
  if (!((kFont.mask >> slot) & 1u)) return {};
  const Slot& s = kFont.slots[slot];
  // The byte length is turned back into a count: 80 / 16 = 5 strokes for 'A'. The span views
  // static arrays, so it stays valid for the whole run.
  return {s.strokes, s.bytes / sizeof(Stroke)};
}

MeshData text(std::string_view utf8, float left, float baseline) {
  MeshData out;
  std::size_t i = 0;
  for (const char ch : utf8) {
    // Where char is signed, a byte above 0x7F would be negative and pass the ASCII test below.
    const auto byte = static_cast<unsigned char>(ch);
    // A character starts at every byte that is not a continuation byte; only ASCII
    // characters can have a glyph.
    if ((byte & 0xC0u) == 0x80u) continue;
    // Multiplying by the character index, instead of adding up advances, keeps rounding errors
    // from growing along a line.
    const float y = left + kAdvance * static_cast<float>(i);
    if (byte < 0x80u) {
      for (const Stroke& s : glyph(byte)) stroke_quad(out, s, y, baseline);
    }
    ++i;
  }
  return out;
}

// Shares the builder with signpost_pieces(), so its mesh is identical to `fine`; the boards are
// built as well and dropped.
MeshData signposts(std::span<const world::Signpost> signs, const world::World& world) {
  return signpost_pieces(signs, world).fine;
}

SignpostPieces signpost_pieces(std::span<const world::Signpost> signs,
                               const world::World& world) {
  SignpostPieces out;
  for (const world::Signpost& s : signs) {
    // The ground height replaces the z of the signpost's position.
    const float h = world.height_at(s.position);
    // The turn applies first, about the sign's own z axis, and then the move; swapped, the sign
    // would swing around the world origin.
    const matrix::Matrix4 placed =
        mesh::translation({s.position.x, s.position.y, h}) * mesh::rotation_z(s.yaw);
    out.fine.add(sign(s.lines, true), placed);
    out.boards.add(sign(s.lines, false), placed);
    // Taken after the append, so sign k covers the indices from the previous end (0 for the first
    // sign) up to this one.
    out.fine_ends.push_back(static_cast<uint32_t>(out.fine.indices.size()));
    out.board_ends.push_back(static_cast<uint32_t>(out.boards.indices.size()));
  }
  return out;
}

}  // namespace scene::lettering
