#pragma once
// The world renderer: the static GPU geometry of the world, one mesh per model and glow
// key, the lit pipeline, and the wheel-spin state that the per-frame drawing advances.

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "math/matrix.h"
#include "scene/lit.h"
#include "scene/mesh.h"
#include "scene/model_table.h"
#include "scene/models.h"
#include "scene/posts.h"
#include "gpu/target.h"

namespace app {
struct App;
struct Session;
namespace mission {
struct Run;
}
}
namespace world {
struct World;
}

namespace scene {

struct StaticMeshes;

struct WorldRenderer {
  // The ground, the signposts (a culling run per sign), the terrain features (chasm, ramps,
  // road-end mounds).
  std::vector<mesh::Mesh> base_meshes{};
  // The signs without their letters, run k the sign of the signposts' run k; drawn for the
  // signs whose letters look shorter than drawing::kCoarseLetterPixels. Empty when the
  // runs do not match.
  mesh::Mesh signpost_boards{};
  chunks::Chunked chunks{};  // roadside posts, one chunk per occupied 1000 m cell
  Spins spins{};             // the only state that changes after construction
  lit::LitPipeline lit{};
  mesh::Mesh road_mesh{};
  // The roads with straight stretches joined, run k covering the ground of road_mesh's run
  // k; drawn for the runs whose widest ribbon (`road_width`) looks narrower than
  // drawing::kCoarseRoadPixels. Empty when its runs do not match.
  mesh::Mesh coarse_roads{};
  float road_width = 0;
  mesh::Mesh junction_mesh{};
  mesh::Mesh bridge_mesh{};  // empty without a chasm
  std::unordered_map<Model, mesh::Mesh> models{};
  std::unordered_map<Glow, mesh::Mesh> glows{};
  // The coarse copies of heavy models by the model's key, from the finest: each is drawn
  // for the copies whose sphere looks smaller in radius than its `below_pixels` and than
  // the next one's.
  struct Coarse {
    mesh::Mesh mesh{};
    float below_pixels = 0;
  };
  std::unordered_map<Model, std::vector<Coarse>> coarse{};

  // Builds everything once per render target; the world is only read.
  static WorldRenderer create(const gpu::Device& device, gpu::TextureFormat target_format,
                              const world::World& world);
  // The same from the world's static meshes (static_meshes) built elsewhere: `meshes` is
  // called once, while the shaders compile here.
  static WorldRenderer create(const gpu::Device& device, gpu::TextureFormat target_format,
                              const std::function<StaticMeshes()>& meshes);

  // Records the frame's lit pass (it clears colour and depth); changes only `spins`.
  void draw(const gpu::Device& device, const gpu::Queue& queue,
            const gpu::CommandEncoder& encoder, const frame::Target& target,
            const frame::View& view, const app::App& app);

  // Set-piece placement: each only appends instances to the batches.
  // A pyre at the position, with its flickering flame once lit.
  static void beacon(Batches& batches, const mesh::Vec3& position, float heat, bool lit,
                     float time);
  // The eight gates of the Ring Road; while racing the next one glows.
  static void race_gates(Batches& batches, const world::World& world, bool racing,
                         uint64_t next_gate);
  // Lens, telescope and mirrors; with the observatory's run (else null) its mirrors, the
  // sunbeam and the lit lens.
  static void observatory_pieces(Batches& batches, const world::World& world,
                                 const app::mission::Run* run);
};

// The steps of `WorldRenderer::draw`, one by one.
namespace drawing {

using Vec3 = std::array<float, 3>;

// Inside where n . p + d >= 0; not normalized.
struct Plane {
  Vec3 n{};
  float d = 0;
};
// Left, right, bottom, top, distance.
using Planes = std::array<Plane, 5>;

// Unit view direction; zero when the eye is on the target.
Vec3 forward(const frame::View& view);
// Advances the wheels by the session clock's step since the previous call.
void advance_spins(Spins& spins, const app::Session& session);
// Props, dunes and spans near enough and not behind the eye.
void place_scenery(Batches& batches, const world::World& world, const Vec3& eye,
                   const Vec3& forward);
Planes frustum(const matrix::Matrix4& view_projection, const Vec3& eye, const Vec3& forward);
// Whether the box lies inside or across every plane.
bool box_visible(const Planes& planes, const Vec3& min, const Vec3& max);
// The chunks whose boxes pass, in list order.
std::vector<const chunks::Chunk*> visible(const chunks::Chunked& chunked, const Planes& planes);
// The sphere of the mesh carried by the instance's transform.
std::pair<Vec3, float> instance_sphere(const mesh::Mesh& mesh, const lit::Instance& instance);
// What the shading of a draw depends on besides its surfaces: the box around all that the
// view shows (the frustum up to its far plane), and the salt and bone flats (centre x, y and
// radius) whose reach meets it.
struct Surroundings {
  Vec3 view_min{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  Vec3 view_max{FLT_MAX, FLT_MAX, FLT_MAX};
  std::vector<Vec3> flats{};
};
Surroundings surroundings(const matrix::Matrix4& view_projection, const Vec3& eye,
                          const lit::Lighting& lighting);
// The shading of the given surfaces in a box, and in spheres.
lit::Shading box_shading(const Surroundings& s, uint8_t surfaces, const Vec3& min,
                         const Vec3& max);
lit::Shading sphere_shading(const Surroundings& s, uint8_t surfaces,
                            std::span<const std::pair<Vec3, float>> spheres);

// Whether the mesh's back faces can be culled in every one of its copies: a closed mesh under
// transforms that keep its winding, a mesh open at its base only upright with that base at
// or below the ground.
bool cull_back(const mesh::Mesh& mesh, std::span<const lit::Instance> instances);

// Drops the instances whose mesh sphere lies outside the planes and puts each batch's
// nearest copies first.
void cull_instances(Batches& batches, const WorldRenderer& renderer, const Planes& planes,
                    const Vec3& eye);
// The pixels per unit of view tangent at the view's height and vertical field of view;
// infinite without a field of view, so that nothing looks small.
float focal_pixels(const frame::View& view);
// Moves each batch's copies whose sphere looks small (its radius over its distance from
// the eye, times `focal`, in pixels) to the list of the model's coarsest copy drawn at that
// size, keeping their order. Run after `cull_instances`.
void coarsen(Batches& batches, const WorldRenderer& renderer, const Vec3& eye, float focal);
// A road run is drawn coarse when its widest ribbon looks narrower than this many pixels.
inline constexpr float kCoarseRoadPixels = 6.0f;
// A sign is drawn without its letters when they look shorter than this many pixels.
inline constexpr float kCoarseLetterPixels = 2.0f;
// The frame's draws with their shading; `bridge` is the world's bridge flag. The lists point
// into the renderer and the batches. The road runs far from the eye (at `focal` pixels per
// unit of view tangent; infinite: none) draw coarse, and the far signs without letters.
lit::DrawLists draw_lists(const WorldRenderer& renderer, const Batches& batches,
                          const Planes& planes, bool bridge, const Surroundings& around,
                          const Vec3& eye = {}, float focal = INFINITY);
lit::Lighting lighting(const app::Session& session);

}  // namespace drawing

// The CPU meshes of the static world, each from its own builder.
struct StaticMeshes {
  mesh::MeshData ground{};
  mesh::MeshData signposts{};
  mesh::MeshData signpost_boards{};  // lettering::SignpostPieces::boards
  mesh::MeshData features{};  // chasms, ramps, road-end mounds
  mesh::MeshData roads{};
  mesh::MeshData coarse_roads{};  // terrain::road_ribbons, joined
  float road_width = 0;           // RoadRibbons::widest
  mesh::MeshData junctions{};
  mesh::MeshData bridge{};                   // empty without a chasm
  std::vector<mesh::MeshData> post_cells{};  // terrain::post_cells
  // mesh::summary of each post cell and model in order, made beside them so that the upload
  // only copies; when empty the upload makes them.
  std::vector<mesh::Summary> post_cell_summaries{};
  std::vector<mesh::Summary> model_summaries{};
  // The summary and culling runs of a large static mesh, made beside it; when none the
  // upload makes them.
  struct Ready {
    mesh::Summary summary{};
    std::vector<mesh::IndexRun> runs{};
  };
  std::optional<Ready> signposts_ready{};
  std::optional<Ready> signpost_boards_ready{};
  std::optional<Ready> features_ready{};
  std::optional<Ready> roads_ready{};
  std::optional<Ready> coarse_roads_ready{};
  std::optional<Ready> junctions_ready{};
  std::vector<std::pair<Model, mesh::MeshData>> models{};  // in each_model_mesh order
  std::vector<mesh::Closure> model_closures{};              // of `models`, in their order
  std::vector<CoarseModel> coarse{};                       // coarse_models, in their order
  std::vector<mesh::Closure> coarse_closures{};            // of `coarse`, in their order
  std::vector<std::pair<Glow, mesh::MeshData>> glows{};
};
// One task per builder, each writing only its own fields of `out`.
std::vector<std::function<void()>> static_mesh_tasks(const world::World& world,
                                                     StaticMeshes& out);
// All of them on `workers` threads; the same meshes, bit for bit, for any count.
StaticMeshes static_meshes(const world::World& world, unsigned workers);

// Where the bridge over the first chasm lies: the chasm's width in x, centred on its x
// midpoint and on the West highway near y = 1000, just above the ground. None without a
// chasm.
struct BridgeSpan {
  float length = 0;
  mesh::Vec3 position{};
};
std::optional<BridgeSpan> bridge_span(const world::World& world);

}  // namespace scene
