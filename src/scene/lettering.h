#pragma once
// Road signs: two legs, a green board and the lines of text in a built-in stroke font,
// every stroke a thin quad just in front of the board's face.
//
// Sign-local frame: z up, +y along the board (the reading direction), +x out of the front
// face, which carries the letters.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scene/mesh.h"
#include "world/world.h"

namespace scene::lettering {

// A segment of a glyph on its 2 x 4 grid (x right, y up, baseline at y = 0).
struct Stroke {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
static_assert(sizeof(Stroke) == 16);

inline constexpr char32_t kFirstCode = 39;  // the apostrophe
inline constexpr std::size_t kSlotCount = 56;  // codes 39 to 94
inline constexpr float kUnit = 0.18f;     // m per grid unit
inline constexpr float kAdvance = 0.55f;  // m per character

// Bit c - 39 is set for every code c that has a glyph.
uint64_t presence_mask();
// The strokes of code c in drawing order; empty for codes without a glyph.
std::span<const Stroke> glyph(char32_t c);

// The stroke quads of a UTF-8 text on the board face, the first character's left edge at
// y = left and the baseline at z = baseline; characters without a glyph only advance.
mesh::MeshData text(std::string_view utf8, float left, float baseline);

// Every sign in order, each placed at its position on the terrain and turned by its yaw.
mesh::MeshData signposts(std::span<const world::Signpost> signs, const world::World& world);

// The height of a letter on the board, in metres.
inline constexpr float kLetterHeight = 4 * kUnit;

// The signs as `signposts` places them (`fine`, the same mesh), and the same signs without
// their text (`boards`), for signs too far for their letters to show. Each sign is a piece
// of both: the ends are the index counts after each sign.
struct SignpostPieces {
  mesh::MeshData fine{};
  mesh::MeshData boards{};
  std::vector<uint32_t> fine_ends{};
  std::vector<uint32_t> board_ends{};
};
SignpostPieces signpost_pieces(std::span<const world::Signpost> signs,
                               const world::World& world);

}  // namespace scene::lettering
