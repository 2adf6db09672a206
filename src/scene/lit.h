#pragma once
// The lit pipeline: one shader for every surface of the world, the sky and the glows; five
// render pipelines, the per-frame uniform block and the recording of the "lit pass".

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "math/matrix.h"
#include "gpu/target.h"

namespace scene::mesh {
struct Mesh;
}

namespace scene::lit {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

// Vertex buffer slot 1, per instance.
struct Instance {
  matrix::Columns model = matrix::Matrix4::identity().cols;
  Vec4 tint{1, 1, 1, 0};  // rgb multiplier; emissive floor, for glows the opacity factor
};
static_assert(sizeof(Instance) == 80);

// The surfaces of the shader as bits, by the colour alpha of the vertices: up to 1.5 plain,
// 2 sand, 3 asphalt, 4 dirt, 5 rock strata.
namespace surface {
inline constexpr uint8_t kPlain = 1;
inline constexpr uint8_t kSand = 2;
inline constexpr uint8_t kAsphalt = 4;
inline constexpr uint8_t kDirt = 8;
inline constexpr uint8_t kStrata = 16;
inline constexpr uint8_t kAll = 31;
// The surface an alpha selects (NaN selects plain).
uint8_t of(float alpha);
}  // namespace surface

// What the fragments of a draw can meet; the draw is shaded by the smallest shader that
// covers it, which gives the same colours as the full one there.
struct Shading {
  uint8_t surfaces = surface::kAll;
  bool flats = true;  // some fragment may lie within 300 m of the salt or bone flats' edge

  friend bool operator==(const Shading&, const Shading&) = default;
};

// One mesh (or a stretch of its indices) drawn with its instances; skipped without
// instances or without indices.
struct Draw {
  const mesh::Mesh* mesh = nullptr;
  std::span<const Instance> instances{};
  uint32_t first_index = 0;
  uint32_t index_count = UINT32_MAX;  // clamped to the mesh's indices from first_index
  Shading shading{};
  bool cull_back = false;  // no back face of the draw can show
};

// The overlays write depth over what lies below them; the ground is drawn before them all.
struct DrawLists {
  std::vector<Draw> opaque{};
  std::vector<Draw> roads{};      // first depth-biased overlay
  std::vector<Draw> junctions{};  // second depth-biased overlay
  std::vector<Draw> ground{};     // opaque
  std::vector<Draw> glows{};
};

// The frame's light and atmosphere.
struct Lighting {
  Vec3 sun_direction{};  // the way the sunlight travels; any length
  Vec3 sun_color{};
  Vec3 sky_color{};
  Vec3 fog_color{};
  float fog_density = 0;  // per metre
  Vec4 fire_light{};      // position and reach in metres; a reach <= 0 is no fire light
  Vec3 fire_color{};
  Vec3 salt_flats{};  // centre x, y and radius in metres
  Vec3 bone_flats{};
};
static_assert(sizeof(Lighting) == 26 * sizeof(float));

// The shader's uniform block.
struct Globals {
  matrix::Matrix4 view_projection = matrix::Matrix4::identity();
  Vec4 eye{};  // w: the view's time in seconds
  Vec4 sun_direction{};
  Vec4 sun_color{};
  Vec4 sky_color{};
  Vec4 fog_color{};
  Vec4 fire_light{};
  Vec4 fire_color{};
  Vec4 params{};  // x: fog density
  Vec4 camera_forward{};
  Vec4 camera_right{};  // w: horizontal screen-to-ray scale
  Vec4 camera_up{};     // w: vertical screen-to-ray scale
  Vec4 salt_flats{};
  Vec4 bone_flats{};
};
static_assert(sizeof(Globals) == 272);

// The depth states of the lit surfaces: solid, and the two depth-biased overlays.
enum class Layer : uint8_t { Solid = 0, Road = 1, Junction = 2 };

// The fragment entry point that shades a draw: the first of the shader's surface entries
// whose set covers the shading.
const char* surface_entry(const Shading& shading);

// The clip y from which up every view ray of the globals' camera climbs at least `rise`
// (a unit ray's z), a little on the safe side; 1 when no row does.
float sky_split(const Globals& globals, float rise);

// Where the lit pass starts a new render pass, so that the rasteriser works on the part
// before while the next is recorded: the draw indices (ascending, none 0) cutting draws of
// the given triangle weights into parts of about equal weight, at most `most` parts and
// each of about `least` or more.
std::vector<std::size_t> pass_cuts(std::span<const uint64_t> weights, std::size_t most,
                                   uint64_t least);

class LitPipeline {
 public:
  // For colour targets of the format and a Depth32Float depth buffer.
  static LitPipeline create(const gpu::Device& device, gpu::TextureFormat color_format);

  static Globals globals(const frame::View& view, const Lighting& lighting);

  // Writes the globals and records the "lit pass": clear, ground, sky, then opaque, roads,
  // junctions and glows; a heavy rest in render passes of its own, cut by `pass_cuts`. One
  // instance buffer per drawn draw, released with the encoder's commands.
  void draw(const gpu::Device& device, const gpu::Queue& queue,
            const gpu::CommandEncoder& encoder, const frame::Target& targets,
            const Globals& globals, const DrawLists& lists) const;

  // One list in a layer; each draw with the surface pipeline of its shading. Draws whose
  // buffer is empty are skipped.
  void record(gpu::RenderPassEncoder& pass, Layer layer, std::span<const Draw> draws,
              std::span<const gpu::Buffer> instance_buffers) const;

  // The pipeline of a layer, a fragment entry and back-face culling, made at its first use
  // and kept.
  const gpu::RenderPipeline& surface(Layer layer, const char* fragment_entry,
                                     bool cull_back = false) const;

  gpu::RenderPipeline glow{};
  gpu::RenderPipeline sky{};       // below the sky split
  gpu::RenderPipeline sky_high{};  // above it
  gpu::Buffer globals_buffer{};
  gpu::BindGroup globals_group{};

 private:
  struct Surfaces {
    gpu::Device device{};
    gpu::ShaderModule module{};
    gpu::PipelineLayout layout{};
    gpu::TextureFormat color_format{};
    // Per layer, without and with back-face culling.
    std::array<std::array<std::map<std::string, gpu::RenderPipeline, std::less<>>, 2>, 3> made{};
  };
  std::shared_ptr<Surfaces> surfaces_{};
};

}  // namespace scene::lit
