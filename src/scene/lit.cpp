/*
 * Turns a frame's camera, light and draw lists into GPU commands that paint a lit world with its
 * sky and glows. `create` makes the fixed objects and a cache shared by copies of the pipeline,
 * which surface pipelines join when a draw first asks for them. `globals` builds the uniform
 * block, ending with the sky split computed from the camera fields just stored. `draw` uploads
 * that block and the instances, records ground and sky, then passes the other surface lists to
 * `record`, opening new render passes where `pass_cuts` says, and ends with the glows.
 */
#include "scene/lit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "math/vector.h"
#include "scene/mesh.h"

namespace dovr_assets {
extern const unsigned char lit_shader[];
extern const std::size_t lit_shader_size;
}  // namespace dovr_assets

namespace scene::lit {

namespace {

// Sets both the uniform buffer's size and the layout's minimum binding size, so a field added to
// Globals grows the two together. The shader's own block has to follow the same layout.
constexpr uint64_t kGlobalsSize = sizeof(Globals);

// The length is passed explicitly, so the embedded bytes need no terminating zero.
std::string shader_source() {
  return std::string(reinterpret_cast<const char*>(dovr_assets::lit_shader),
                     dovr_assets::lit_shader_size);
}

// A vertex attribute holds at most four floats, so the model matrix arrives as four columns at
// locations 3 to 6 (offsets 0, 16, 32 and 48), and the tint follows at 64, filling the 80-byte
// Instance. The offsets are literals: moving a field of Instance or of the mesh vertex needs the
// same change here and in the shader's inputs.
std::vector<gpu::VertexBufferLayout> vertex_buffers() {
  using gpu::VertexFormat;
  return {
      {.array_stride = sizeof(mesh::Vertex),
       .step_mode = gpu::VertexStepMode::Vertex,
       .attributes = {{VertexFormat::Float32x3, 0, 0},
                      {VertexFormat::Float32x3, 12, 1},
                      {VertexFormat::Float32x4, 24, 2}}},
      {.array_stride = sizeof(Instance),
       .step_mode = gpu::VertexStepMode::Instance,
       .attributes = {{VertexFormat::Float32x4, 0, 3},
                      {VertexFormat::Float32x4, 16, 4},
                      {VertexFormat::Float32x4, 32, 5},
                      {VertexFormat::Float32x4, 48, 6},
                      {VertexFormat::Float32x4, 64, 7}}},
  };
}

// Holds what differs between the pipelines; `make_pipeline` fixes the rest. Callers fill it by
// position, so a new field belongs at the end with a default, as `cull_back` has. Inserted
// earlier, it would shift the values after it.
struct PipelineDesc {
  const char* label;
  const char* vertex_entry;
  bool instanced;  // slots 0 and 1, else no vertex buffers
  const char* fragment_entry;
  std::optional<gpu::BlendState> blend;
  bool depth_write;
  gpu::CompareFunction depth_compare;
  // Negative values pull a surface toward the viewer, because nearer means smaller depth here: the
  // buffer is cleared to 1 and surfaces are tested with Less.
  int32_t bias_constant;
  float bias_slope;
  bool cull_back = false;
};

gpu::RenderPipeline make_pipeline(const gpu::Device& device, const gpu::PipelineLayout& layout,
                                  const gpu::ShaderModule& module,
                                  gpu::TextureFormat color_format, const PipelineDesc& desc) {
  // Depth32Float carries no stencil, so both masks stay 0. Format and sample count must match the
  // depth target that `draw` attaches.
  gpu::DepthStencilState depth{
      .format = gpu::TextureFormat::Depth32Float,
      .depth_write_enabled = desc.depth_write,
      .depth_compare = desc.depth_compare,
      .stencil_front = {},
      .stencil_back = {},
      .stencil_read_mask = 0,
      .stencil_write_mask = 0,
      .bias = {.constant = desc.bias_constant, .slope_scale = desc.bias_slope, .clamp = 0.0f},
  };
  return device.create_render_pipeline({
      .label = desc.label,
      .layout = layout,
      .vertex = {.module = module,
                 .entry_point = desc.vertex_entry,
                 .buffers = desc.instanced ? vertex_buffers()
                                           : std::vector<gpu::VertexBufferLayout>{}},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .strip_index_format = std::nullopt,
                    .front_face = gpu::FrontFace::Ccw,
                    .cull_mode = desc.cull_back ? gpu::CullMode::Back : gpu::CullMode::None},
      .depth_stencil = depth,
      .multisample = {.count = 1, .mask = 0xFFFFFFFF, .alpha_to_coverage_enabled = false},
      .fragment = gpu::FragmentState{.module = module,
                                     .entry_point = desc.fragment_entry,
                                     .targets = {{.format = color_format,
                                                  .blend = desc.blend,
                                                  .write_mask = gpu::ColorWrite::All}}},
  });
}

// A draw worth recording: instances, and a mesh with indices and both buffers.
bool drawable(const Draw& draw) {
  // The null test has to come before the reads through `mesh`; the && chain then skips a draw
  // without a mesh instead of dereferencing null.
  return !draw.instances.empty() && draw.mesh != nullptr && draw.mesh->index_count > 0 &&
         draw.mesh->vertex_buffer && draw.mesh->index_buffer;
}

Vec4 with_w(const Vec3& v, float w) { return {v[0], v[1], v[2], w}; }

using PipelineOf = std::function<const gpu::RenderPipeline&(const Draw&)>;

// Records the drawable draws; with `pipeline_of`, each under its pipeline (set only when it
// changes), else under the pass's current one.
void record_draws(gpu::RenderPassEncoder& pass, std::span<const Draw> draws,
                  std::span<const gpu::Buffer> instance_buffers, const PipelineOf& pipeline_of) {
  // Draw i is paired with buffer i, and a surplus in the longer span is ignored.
  const std::size_t n = std::min(draws.size(), instance_buffers.size());
  // Zero stands for "none set yet". The memory lasts for one call only: a new render pass starts
  // without a pipeline, and `draw` sets the sky's between two calls, so the first draw recorded
  // must set its own again.
  uint64_t current = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const gpu::Buffer& instances = instance_buffers[i];
    if (!instances || !drawable(draws[i])) continue;
    if (pipeline_of) {
      const gpu::RenderPipeline& p = pipeline_of(draws[i]);
      if (p.id() != current) {
        pass.set_pipeline(p);
        current = p.id();
      }
    }
    const mesh::Mesh& m = *draws[i].mesh;
    pass.set_vertex_buffer(0, m.vertex_buffer);
    pass.set_vertex_buffer(1, instances);
    pass.set_index_buffer(m.index_buffer, gpu::IndexFormat::Uint32);
    // Clamping `first` before subtracting keeps the unsigned difference from wrapping. With 6
    // indices, a stretch of 100 from index 4 becomes 2 indices from 4; a start beyond the end
    // becomes a count of 0.
    const uint32_t first = std::min(draws[i].first_index, m.index_count);
    const uint32_t count = std::min(draws[i].index_count, m.index_count - first);
    pass.draw_indexed(count, static_cast<uint32_t>(draws[i].instances.size()), first, 0, 0);
  }
}

// The triangles a draw records: its clamped indices over 3, times its instances.
uint64_t recorded_triangles(const Draw& d) {
  // The mesh must not be null, so callers test `drawable` first. The clamp has to stay the same as
  // in `record_draws`, or the weights no longer tell what is recorded. A quad of 6 indices with
  // 4096 instances gives 2 x 4096 = 8192.
  const uint32_t first = std::min(d.first_index, d.mesh->index_count);
  const uint32_t count = std::min(d.index_count, d.mesh->index_count - first);
  return uint64_t{count / 3} * d.instances.size();
}

// After the ground and sky, the lit pass is cut into up to this many render passes, none of
// fewer triangles.
constexpr std::size_t kMaxPasses = 2;
// Below 8192 triangles the rest stays in the ground's pass; from 8192 on it starts its own, and
// from 16384 on it may be cut once more. A frame thus has at most three passes.
constexpr uint64_t kLeastPassTriangles = 8192;

}  // namespace

// Walks the draws once and cuts before the first draw at which the weight so far reaches the next
// share. For weights 10, 5, 5, 20 with `most` 4 and `least` 10, the total of 40 makes 4 parts of
// 10. The weight before draw 1 is 10, so it cuts there; before draw 2 it is 15, short of 20;
// before draw 3 it is 20, so it cuts again. The result is {1, 3}: fewer parts than allowed, since
// a draw is not divided.
std::vector<std::size_t> pass_cuts(std::span<const uint64_t> weights, std::size_t most,
                                   uint64_t least) {
  uint64_t total = 0;
  for (const uint64_t w : weights) total += w;
  // Dividing by `least` limits the parts to what the total can fill: 40 with a `least` of 20 gives
  // 2 even if `most` is 4. The outer max keeps one part when `most` is 0 or the total is too
  // light, and then the loop does not run.
  const std::size_t parts =
      std::max<std::size_t>(1, std::min<uint64_t>(most, least > 0 ? total / least : most));
  std::vector<std::size_t> cuts;
  uint64_t before = 0;  // the weight of the draws before i
  uint64_t next = 1;    // a part starts once `next` / parts of the total lie before it
  for (std::size_t i = 0; i < weights.size() && next < parts; ++i) {
    // Multiplying both sides instead of dividing avoids losing a remainder when the total is not a
    // multiple of `parts`.
    if (before * parts >= total * next) {
      cuts.push_back(i);
      // A heavy draw may pass several shares at once.
      next = before * parts / total + 1;
    }
    before += weights[i];
  }
  return cuts;
}

uint8_t surface::of(float alpha) {
  // The thresholds lie halfway between the whole-number materials, so small errors in an alpha do
  // not change the surface. NaN fails each comparison and falls through to plain.
  if (alpha > 4.5f) return kStrata;
  if (alpha > 3.5f) return kDirt;
  if (alpha > 2.5f) return kAsphalt;
  if (alpha > 1.5f) return kSand;
  return kPlain;
}

namespace {

// The shader's surface entry points, cheapest first, with what each shades.
struct SurfaceEntry {
  const char* name;
  Shading covers;
};
// Asphalt and dirt share their entries, so a draw with either one gets the same road shader.
constexpr uint8_t kRoad = surface::kAsphalt | surface::kDirt;
// The search takes the first match, so the order matters: an entry moved up takes over draws from
// cheaper ones below it. The last entry covers the full set with flats and so catches what the
// others refuse.
constexpr SurfaceEntry kSurfaceEntries[] = {
    {"plain_fragment", {surface::kPlain, false}},
    {"rock_fragment", {surface::kPlain | surface::kStrata, false}},
    {"sand_fragment", {surface::kPlain | surface::kSand, false}},
    {"sand_flats_fragment", {surface::kPlain | surface::kSand, true}},
    {"road_fragment", {surface::kPlain | kRoad, false}},
    {"road_flats_fragment", {surface::kPlain | kRoad, true}},
    {"fragment", {surface::kAll, true}},
};

// The junction bias is twice the road's, so where ground, road and junction are coplanar the
// junction lies nearest and the road next. Indexed by the value of Layer, so the two must keep the
// same order.
struct LayerDepth {
  int32_t bias_constant;
  float bias_slope;
};
// Solid, road, junction.
constexpr LayerDepth kLayerDepths[] = {{0, 0.0f}, {-8, -1.5f}, {-16, -3.0f}};

}  // namespace

// Plain and strata ignore the flats flag, so a plain draw near the flats still gets
// "plain_fragment". Sand with asphalt fits neither the sand nor the road entries and ends at
// "fragment".
const char* surface_entry(const Shading& shading) {
  // Only sand, and the verges of asphalt and dirt, show the flats.
  const bool flats = shading.flats && (shading.surfaces & (surface::kSand | kRoad)) != 0;
  for (const SurfaceEntry& e : kSurfaceEntries) {
    // The first test finds surface bits the entry lacks. The second refuses an entry without flats
    // only when the draw can show them.
    if ((shading.surfaces & ~e.covers.surfaces) == 0 && (e.covers.flats || !flats)) {
      return e.name;
    }
  }
  return "fragment";
}

// Finds the split by bisection. A level camera with a vertical field of view of 1 radian and an
// aspect of 16:9 has sx = 0.971 and sy = 0.546; its least rise reaches 0.074 at about y = 0.19.
float sky_split(const Globals& g, float rise) {
  // A ray through clip (x, y) is f + r x sx + u y sy, with r, f and u orthonormal and r level:
  // along a row its rise is least at the screen's sides, and over y that least rise climbs
  // and then falls, so the rows that clear `rise` form one band.
  const float sx = g.camera_right[3];
  const float sy = g.camera_up[3];
  // Since the right axis is level, x changes only the ray's length, so x = 1 or -1 gives the
  // longest ray and the smallest positive rise. Where the rise is negative the sides are not the
  // least, but such a row misses a positive goal anyway.
  const auto least = [&](float y) {
    const float up = g.camera_forward[2] + g.camera_up[2] * y * sy;
    return up / std::sqrt(1.0f + sx * sx + y * y * sy * sy);
  };
  constexpr float kMargin = 0.004f;
  const float goal = rise + kMargin;
  // Written as a negated >= so that a NaN camera also returns 1, meaning no split. A plain < would
  // be false for NaN and let it through.
  if (!(least(1.0f) >= goal)) return 1.0f;
  if (least(-1.0f) >= goal) return -1.0f;
  float below = -1.0f;  // least(below) < goal <= least(above)
  float above = 1.0f;
  for (int i = 0; i < 32; ++i) {
    const float mid = (below + above) / 2;
    (least(mid) >= goal ? above : below) = mid;
  }
  // Returns the end that is known to clear the goal, not the midpoint, so the error of the search
  // falls on the safe side.
  return above;
}

LitPipeline LitPipeline::create(const gpu::Device& device, gpu::TextureFormat color_format) {
  LitPipeline lit;
  const gpu::ShaderModule module =
      device.create_shader_module({.label = "lit shader", .source = shader_source()});
  const gpu::BindGroupLayout group_layout = device.create_bind_group_layout(
      {.label = "lit globals layout",
       .entries = {{.binding = 0,
                    .visibility = gpu::ShaderStage::VertexFragment,
                    .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Uniform,
                                                     .has_dynamic_offset = false,
                                                     .min_binding_size = kGlobalsSize}}}});
  lit.globals_buffer = device.create_buffer({.label = "lit globals",
                                             .size = kGlobalsSize,
                                             .usage = gpu::BufferUsage::Uniform |
                                                      gpu::BufferUsage::CopyDst,
                                             .mapped_at_creation = false});
  lit.globals_group = device.create_bind_group(
      {.label = "lit globals group",
       .layout = group_layout,
       .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = lit.globals_buffer}}}});
  const gpu::PipelineLayout layout = device.create_pipeline_layout(
      {.label = "lit layout", .bind_group_layouts = {group_layout}});

  using gpu::CompareFunction;
  const auto replace = gpu::BlendState::replace();
  lit.glow = make_pipeline(device, layout, module, color_format,
                           {"glow", "vertex", true, "glow", gpu::BlendState::alpha_blending(),
                            false, CompareFunction::Less, 0, 0.0f});
  // LessEqual lets a fragment at depth 1 pass against the cleared depth of 1, which Less would
  // reject. Depth is not written, so surfaces drawn later can still cover the sky.
  lit.sky = make_pipeline(device, layout, module, color_format,
                          {"sky pipeline", "sky_band_vertex", false, "sky_fragment", replace,
                           false, CompareFunction::LessEqual, 0, 0.0f});
  lit.sky_high = make_pipeline(device, layout, module, color_format,
                               {"high sky pipeline", "sky_band_vertex", false,
                                "sky_high_fragment", replace, false, CompareFunction::LessEqual,
                                0, 0.0f});
  // Keeps what `make_pipeline` needs, so that `surface` can build a pipeline later without the
  // caller handing in the device again.
  lit.surfaces_ = std::make_shared<Surfaces>(
      Surfaces{.device = device, .module = module, .layout = layout, .color_format = color_format});
  return lit;
}

// Changes the shared cache although it is const, and takes no lock. Needs an object made by
// `create`; a default one has no cache. The returned reference survives later insertions, because
// std::map does not move its elements.
const gpu::RenderPipeline& LitPipeline::surface(Layer layer, const char* fragment_entry,
                                                bool cull_back) const {
  auto& made = surfaces_->made[static_cast<std::size_t>(layer)][cull_back ? 1 : 0];
  const auto found = made.find(std::string_view(fragment_entry));
  if (found != made.end()) return found->second;
  const LayerDepth depth = kLayerDepths[static_cast<std::size_t>(layer)];
  const Surfaces& s = *surfaces_;
  return made
      .emplace(fragment_entry,
               make_pipeline(s.device, s.layout, s.module, s.color_format,
                             {fragment_entry, "vertex", true, fragment_entry,
                              gpu::BlendState::replace(), true, gpu::CompareFunction::Less,
                              depth.bias_constant, depth.bias_slope, cull_back}))
      .first->second;
}

Globals LitPipeline::globals(const frame::View& view, const Lighting& lighting) {
  using vector::Vector;
  Globals g;
  g.view_projection = view.view_projection;
  const Vector eye{view.eye[0], view.eye[1], view.eye[2]};
  const Vector target{view.target[0], view.target[1], view.target[2]};
  g.eye = {eye.x, eye.y, eye.z, view.time};

  Vector forward = target - eye;
  // With eye and target in the same place there is no direction to normalise, so the camera is
  // taken to look along +x.
  forward = vector::length_squared(forward) > 1e-8f ? forward / vector::length(forward)
                                                    : Vector{1, 0, 0};
  // This is forward x z, which vanishes when looking straight up or down; a fixed level axis then
  // replaces it. `sky_split` relies on this vector having z = 0.
  Vector right{forward.y, -forward.x, 0};
  right = vector::length_squared(right) > 1e-8f ? right / vector::length(right)
                                                : Vector{0, -1, 0};
  const Vector up = vector::cross(right, forward);

  const matrix::Columns& m = view.view_projection.cols;
  // The matrix is stored by columns, so a row is gathered across them. Row 0 along `right` is the
  // horizontal projection factor, and its reciprocal turns clip x into a ray offset. The floor of
  // 1e-4 limits the scale to 10000 when the matrix and the axes disagree.
  const Vector row0{m[0][0], m[1][0], m[2][0]};
  const Vector row1{m[0][1], m[1][1], m[2][1]};
  const float right_scale = 1.0f / std::max(std::fabs(vector::dot(row0, right)), 1e-4f);
  const float up_scale = 1.0f / std::max(std::fabs(vector::dot(row1, up)), 1e-4f);

  const Vector sun{lighting.sun_direction[0], lighting.sun_direction[1],
                   lighting.sun_direction[2]};
  // The floor on the length leaves a zero vector at zero instead of dividing by zero.
  const Vector sun_unit = sun / std::max(vector::length(sun), 1e-6f);

  g.sun_direction = {sun_unit.x, sun_unit.y, sun_unit.z, 0};
  g.sun_color = with_w(lighting.sun_color, 0);
  g.sky_color = with_w(lighting.sky_color, 0);
  g.fog_color = with_w(lighting.fog_color, 0);
  g.fire_light = lighting.fire_light;
  g.fire_color = with_w(lighting.fire_color, 0);
  g.params = {lighting.fog_density, 0, 0, 0};
  // The three camera fields must be stored before the call to `sky_split` below, which reads them
  // from `g`.
  g.camera_forward = {forward.x, forward.y, forward.z, 0};
  g.camera_right = {right.x, right.y, right.z, right_scale};
  g.camera_up = {up.x, up.y, up.z, up_scale};
  g.salt_flats = with_w(lighting.salt_flats, 0);
  g.bone_flats = with_w(lighting.bone_flats, 0);
  // The sky's ridges, shimmer and haze stay below a rise of 0.07.
  g.params[1] = sky_split(g, 0.07f);
  return g;
}

void LitPipeline::draw(const gpu::Device& device, const gpu::Queue& queue,
                       const gpu::CommandEncoder& encoder, const frame::Target& targets,
                       const Globals& globals, const DrawLists& lists) const {
  queue.write_buffer(globals_buffer, 0, gpu::bytes_of(globals));

  // Positions matter: the first three line up with `kLayers` below, while ground and glows are
  // fetched as buffers 3 and 4. Reordering this list means changing those uses too.
  const std::vector<Draw>* in_order[] = {&lists.opaque, &lists.roads, &lists.junctions,
                                         &lists.ground, &lists.glows};
  std::vector<gpu::Buffer> buffers[std::size(in_order)];
  for (std::size_t k = 0; k < std::size(in_order); ++k) {
    buffers[k].reserve(in_order[k]->size());
    for (const Draw& d : *in_order[k]) {
      // A draw that cannot be recorded still gets an empty buffer, so that buffer i keeps
      // belonging to draw i; `record_draws` skips it.
      buffers[k].push_back(drawable(d) ? device.create_buffer_init(
                                             {.label = "instances",
                                              .contents = std::as_bytes(d.instances),
                                              .usage = gpu::BufferUsage::Vertex})
                                       : gpu::Buffer{});
    }
  }

  // Each pass after the first keeps what the ones before drew.
  const auto begin = [&](bool first) {
    // Colour and depth are loaded together and stored each time. If the depth were cleared again,
    // later passes would draw over nearer surfaces of earlier ones.
    const gpu::LoadOp load = first ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({
        .label = "lit pass",
        .color_attachments = {{.view = targets.color,
                               .load_op = load,
                               .store_op = gpu::StoreOp::Store,
                               .clear_value = {0, 0, 0, 1}}},
        .depth_stencil_attachment =
            gpu::RenderPassDepthStencilAttachment{
                .view = targets.depth,
                .depth_ops = gpu::DepthOperations{.load_op = load,
                                                  .clear_value = 1.0f,
                                                  .store_op = gpu::StoreOp::Store},
                .stencil_ops = std::nullopt},
    });
    pass.set_bind_group(0, globals_group);
    return pass;
  };

  // The ground, and the sky where the ground is not, cover most of the screen with the
  // heaviest pixels. Drawn first, they are shaded while the rest is still being binned; the
  // rest is opaque and replaces what it covers, so the picture is the one drawing them last
  // gives. A heavy rest begins a pass of its own.
  gpu::RenderPassEncoder pass = begin(true);
  record(pass, Layer::Solid, lists.ground, buffers[3]);
  // The two bands share one vertex entry and differ by first vertex: 0 to 5 for the high one, 6 to
  // 11 for the other.
  pass.set_pipeline(sky_high);
  pass.draw(6, 1, 0, 0);
  pass.set_pipeline(sky);
  pass.draw(6, 1, 6, 0);

  // The other surface lists in order, cut where a new pass begins.
  constexpr Layer kLayers[] = {Layer::Solid, Layer::Road, Layer::Junction};
  std::vector<uint64_t> weights;
  for (std::size_t k = 0; k < std::size(kLayers); ++k) {
    for (const Draw& d : *in_order[k]) weights.push_back(drawable(d) ? recorded_triangles(d) : 0);
  }
  std::vector<std::size_t> cuts = pass_cuts(weights, kMaxPasses, kLeastPassTriangles);
  uint64_t rest = 0;
  for (const uint64_t w : weights) rest += w;
  // `pass_cuts` does not return 0, so a cut placed here opens a pass before the first of the
  // remaining draws and leaves ground and sky alone in theirs.
  if (rest >= kLeastPassTriangles) cuts.insert(cuts.begin(), 0);
  std::size_t next_cut = 0;
  // The number of draws in the lists before this one; cuts count across the three lists, so
  // subtracting it gives the position within the current list.
  std::size_t flat = 0;
  for (std::size_t k = 0; k < std::size(kLayers); ++k) {
    const std::span<const Draw> draws = *in_order[k];
    const std::span<const gpu::Buffer> made = buffers[k];
    std::size_t start = 0;
    // With cuts {0, 3} and 4 opaque draws, nothing is recorded before the first new pass, draws 0
    // to 2 go into it, and draw 3 starts the next. A cut beyond this list waits for a later one.
    for (; next_cut < cuts.size() && cuts[next_cut] < flat + draws.size(); ++next_cut) {
      const std::size_t at = cuts[next_cut] - flat;
      record(pass, kLayers[k], draws.subspan(start, at - start), made.subspan(start, at - start));
      pass.end();
      pass = begin(false);
      start = at;
    }
    record(pass, kLayers[k], draws.subspan(start), made.subspan(start));
    flat += draws.size();
  }
  // Glows blend with the colour already there and write no depth, so they come after the surfaces
  // they may shine over or hide behind.
  pass.set_pipeline(glow);
  record_draws(pass, lists.glows, buffers[4], nullptr);
  pass.end();
}

void LitPipeline::record(gpu::RenderPassEncoder& pass, Layer layer, std::span<const Draw> draws,
                         std::span<const gpu::Buffer> instance_buffers) const {
  record_draws(pass, draws, instance_buffers, [&](const Draw& d) -> const gpu::RenderPipeline& {
    return surface(layer, surface_entry(d.shading), d.cull_back);
  });
}

}  // namespace scene::lit
