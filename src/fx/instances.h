#pragma once
// The records the effect shaders read: the per-frame globals block and the volume and
// sprite instances, laid out as the shaders declare them.

#include <array>
#include <cstdint>
#include <vector>

namespace fx {

using Vec4 = std::array<float, 4>;

// The uniform block, 176 bytes.
struct Globals {
  std::array<float, 16> view_projection{};  // column-major
  Vec4 eye{};
  Vec4 forward{};  // w: near plane
  Vec4 right{};    // w: far plane
  Vec4 up{};
  Vec4 screen{};   // width, height, clock, volume reduction
  Vec4 fog{};      // rgb, density per metre
  Vec4 subject{};  // xyz, clearance radius
};
static_assert(sizeof(Globals) == 176);

// One ray-marched box: a pyre flame (kind 0) or the sand wall (kind 1).
struct VolumeInstance {
  Vec4 origin{};  // w: kind
  Vec4 axis{};    // w: flame length
  Vec4 shape{};   // nozzle, spread, intensity, pace
  Vec4 motion{};  // flow, seed, squash, diamonds
  Vec4 bounds{};  // along start, along end, half width, half height
};
static_assert(sizeof(VolumeInstance) == 80);

enum class SpriteShape : uint8_t { Puff = 0, Halo = 1, Comet = 2, Band = 3, Blot = 4, Spindle = 5 };
enum class SpritePlacement : uint8_t { Billboard = 0, Ground = 1, Stretched = 2 };

struct SpriteInstance {
  Vec4 center{};   // w: half extent
  Vec4 stretch{};  // w: rotation
  Vec4 color{};    // straight alpha
  Vec4 params{};   // shape, placement, seed, softness
  friend bool operator==(const SpriteInstance&, const SpriteInstance&) = default;
};
static_assert(sizeof(SpriteInstance) == 64);

// Sprites back to front; the volume composite goes before index `split`.
struct SortedSprites {
  std::vector<SpriteInstance> sprites;
  uint32_t split = 0;
};

}  // namespace fx
