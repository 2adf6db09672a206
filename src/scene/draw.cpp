// The per-frame drawing of the world: wheel spins, scenery batches with distance and
// behind-the-eye culling, chunk culling against the view frustum, the draw lists in pass
// order and the frame's lighting.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "scene/lettering.h"
#include "scene/placement.h"
#include "scene/world_renderer.h"
#include "world/world.h"

namespace scene {

namespace drawing {

namespace {

// The distance plane keeps what lies within this reach of the eye along the view.
constexpr float kDistanceReach = 9090.0f;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Within reach, and either close or not behind the eye (d . f > -1.5 size).
bool in_sight(const Vec3& d, const Vec3& f, float size, float reach) {
  // A prop of size 3 that is 35 m behind the eye stays, since 35 < 2 * 3 + 30; at 37 m it goes,
  // since -37 is not above -4.5. With a zero view direction the dot product is 0, so anything with
  // a positive size passes the behind test. A NaN distance fails the reach test.
  const float dist = length(d);
  return dist < reach && (dist < 2 * size + 30 || dot(d, f) > -1.5f * size);
}

// T(x, y, z) Rz(yaw) S(sx, sy, sz).
matrix::Matrix4 placed_scaled(const Vec3& at, float yaw, const Vec3& s) {
  // Each Column is an image of one unit axis, already turned and scaled, and the last one is the
  // position. The zeros in the z entries are exact, which the == 0 comparisons in cull_back rely
  // on.
  const float c = std::cos(yaw);
  const float n = std::sin(yaw);
  return matrix::Matrix4::from_columns({matrix::Column{c * s[0], n * s[0], 0, 0},
                                        matrix::Column{-n * s[1], c * s[1], 0, 0},
                                        matrix::Column{0, 0, s[2], 0},
                                        matrix::Column{at[0], at[1], at[2], 1}});
}

// The mesh size of a prop's instance: (horizontal, vertical) scale.
std::array<float, 2> prop_scale(const world::Prop& prop) {
  switch (prop.kind) {
    case world::PropKind::Pylon:
      // One factor taken from the height alone keeps the proportions and ignores the radius: a 48
      // m pylon gets 48 / 24 = 2 on each axis.
      return {prop.height / 24, prop.height / 24};
    case world::PropKind::Palm:
      return {prop.height / 12, prop.height / 12};
    case world::PropKind::Bone:
      return {prop.height / 25, prop.height / 25};
    case world::PropKind::FuelPump:
    case world::PropKind::Billboard:
    case world::PropKind::WreckPart:
      // These keep the mesh's own size. Their radius and height still decide how far away
      // place_props draws them.
      return {1, 1};
    default:
      return {prop.radius, prop.height};
  }
}

// Culls each prop by a reach that follows its size, then files the survivors under their kind and
// variant so that draw_lists can draw equal meshes together.
void place_props(Batches& batches, const world::World& world, const Vec3& eye, const Vec3& f) {
  for (std::size_t i = 0; i < world.props.size(); ++i) {
    const world::Prop& prop = world.props[i];
    const float s = std::max(prop.radius, prop.height);
    // The distance is measured to the middle of the prop's height, not to its foot.
    const Vec3 d = minus({prop.x, prop.y, prop.z + prop.height / 2}, eye);
    // With s = 3 the reach is 300 + 420 + 3 = 723 m. The cap takes over above s = 62.1, where 300
    // + 140 * s passes 9000.
    if (!in_sight(d, f, s, std::min(300 + 140 * s, 9000.0f) + s)) continue;
    // The index counts skipped props too, so a prop keeps its look while its neighbours come and
    // go from view. Inserting or removing a prop shifts the variants of those after it.
    const auto variant = static_cast<uint32_t>(i % variant_count(prop.kind));
    const auto [sx, sz] = prop_scale(prop);
    batches.add(Model::Prop{prop.kind, variant},
                instance(placed_scaled({prop.x, prop.y, prop.z}, prop.yaw, {sx, sx, sz}), kWhite));
  }
}

// Works like place_props, but a dune is long and low, so its longer half axis serves as the size.
void place_dunes(Batches& batches, const world::World& world, const Vec3& eye, const Vec3& f) {
  for (const world::Dune& dune : world.dunes) {
    const float s = std::max(dune.a, dune.b);
    const Vec3 d = minus({dune.x, dune.y, dune.height / 2}, eye);
    // No cap or size factor here: a dune with s = 100 is drawn up to 9100 m away.
    if (!in_sight(d, f, s, s + 9000)) continue;
    // The base is sunk 0.15 below height 0. An origin at or below 0 is also what cull_back asks of
    // a mesh with an open base before it drops back faces.
    batches.add(Model::Dune{},
                instance(placed_scaled({dune.x, dune.y, -0.15f}, dune.angle,
                                       {dune.a, dune.b, dune.height}),
                         kWhite));
  }
}

// Draws each span as a unit box whose x axis is stretched from end a to end b. Culling uses the
// midpoint and half the length, as if the span filled a sphere.
void place_spans(Batches& batches, const world::World& world, const Vec3& eye, const Vec3& f) {
  for (const world::Span& span : world.spans) {
    const Vec3 a{span.a.x, span.a.y, span.a.z};
    const Vec3 b{span.b.x, span.b.y, span.b.z};
    const Vec3 ab = minus(b, a);
    const float len = length(ab);
    const float half = len / 2;
    const Vec3 mid{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    const bool cable = span.kind == 1;
    // For a span 4000 m long, half is 2000, so a cable is drawn up to 3500 m from its midpoint and
    // other kinds up to 11000 m.
    if (!in_sight(minus(mid, eye), f, half, half + (cable ? 1500.0f : 9000.0f))) continue;
    const float yaw = std::atan2(ab[1], ab[0]);
    // The lower limit on len avoids dividing by zero when both ends coincide. The clamp keeps
    // rounding from pushing the ratio past 1, where asin gives NaN.
    const float pitch = std::asin(std::clamp(ab[2] / std::max(len, 1e-4f), -1.0f, 1.0f));
    // Read from right to left: the box is scaled first, then pitched, then turned to the heading,
    // then moved to a. Another order would shear the box or swing it away from its start.
    const matrix::Matrix4 turned =
        mesh::translation(a) * mesh::rotation_z(yaw) * mesh::pitch_up(pitch);
    if (cable) {
      // The same lower limit on the length keeps the matrix from collapsing when the cable has no
      // length.
      batches.add(Model::UnitBox{},
                  instance(turned * mesh::scaling({std::max(len, 1e-4f), 0.09f, 0.09f}),
                           {0.2f, 0.18f, 0.17f, 0}));
    } else {
      batches.add(Model::UnitBox{},
                  instance(turned * mesh::scaling({len, 16, 1.6f}), {0.6f, 0.57f, 0.52f, 0}));
    }
  }
}

void advance_all(std::vector<Spin>& spins, std::span<const app::actors::Raider> riders,
                 float dt) {
  // Resizing keeps the angles of riders whose index remains and starts added ones from a fresh
  // Spin. Angles belong to list positions, so removing a rider from the middle hands its angle to
  // the next one. An empty span empties the list.
  spins.resize(riders.size());
  for (std::size_t i = 0; i < riders.size(); ++i) spins[i].advance(riders[i].speed, dt);
}

}  // namespace

Vec3 forward(const frame::View& view) {
  const Vec3 d = minus(view.target, view.eye);
  // When the eye sits on the target the result is the zero vector rather than NaN. in_sight then
  // treats nothing as behind, and the distance plane of frustum lets everything through.
  const float n = std::max(length(d), 1e-4f);
  return {d[0] / n, d[1] / n, d[2] / n};
}

void advance_spins(Spins& spins, const app::Session& session) {
  // The step comes from the session clock, not from real time, so drawing the same session state
  // twice turns the wheels once.
  const float step = session.clock - spins.clock;
  // A clock that went backwards (or is not a number) does not turn the wheels.
  const float dt = step > 0 ? std::min(step, 0.1f) : 0.0f;
  // Stored even when the step was capped or negative, so lost time is not caught up: from 10.0 to
  // 10.5 the wheels turn for 0.1 s and the next step counts from 10.5.
  spins.clock = session.clock;

  const app::Bike& bike = session.bike;
  // Going forward or standing, the wheels follow engine_speed, so they can spin on the spot.
  // Rolling back they follow the negative speed and turn the other way.
  spins.player.advance(bike.speed < 0 ? bike.speed : bike.engine_speed, dt);

  const auto& active = session.road_life.active;
  const auto* ambush =
      active ? std::get_if<app::roadlife::Ambush>(&active->activity) : nullptr;
  if (ambush) {
    advance_all(spins.ambushers, ambush->raiders, dt);
  } else {
    // Cleared once the ambush is over, so the next one starts from fresh angles instead of
    // inheriting old ones by index.
    spins.ambushers.clear();
  }
  if (const auto* rival = active ? std::get_if<app::roadlife::Rival>(&active->activity) : nullptr) {
    // Without a rival this spin is left as it is, and the next rival carries on from that angle.
    spins.rival.advance(rival->speed, dt);
  }

  const auto& run = session.run;
  // Without a run the empty span clears the raiders' spins.
  advance_all(spins.raiders, run ? run->actors.raiders() : std::span<const app::actors::Raider>{},
              dt);
  if (run) {
    if (const auto* duel = std::get_if<app::mission::states::VexDuel>(&run->actors.state)) {
      // Like the rival's, this angle stays put between duels.
      spins.duel.advance(duel->vex.speed, dt);
    }
  }
}

// Fills the batches with everything that stands in the world itself. The forward vector must be of
// unit length or zero, because in_sight compares its dot products with metres.
void place_scenery(Batches& batches, const world::World& world, const Vec3& eye,
                   const Vec3& forward) {
  place_props(batches, world, eye, forward);
  place_dunes(batches, world, eye, forward);
  place_spans(batches, world, eye, forward);
}

// A point is inside the clip volume when -w <= x <= w and -w <= y <= w, which gives the planes w +
// x, w - x, w + y and w - y >= 0. Adding two opposite ones gives w >= 0, so points behind the eye
// fall out without a near plane. The normals are not of unit length, so code that compares with
// metres must scale by their length.
Planes frustum(const matrix::Matrix4& view_projection, const Vec3& eye, const Vec3& forward) {
  const matrix::Columns& m = view_projection.cols;
  // The matrix is stored by columns, so a row takes one entry from each.
  const auto row = [&](int i) { return matrix::Column{m[0][i], m[1][i], m[2][i], m[3][i]}; };
  const auto plane = [](const matrix::Column& a, const matrix::Column& b, float sign) {
    return Plane{{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2]},
                 a[3] + sign * b[3]};
  };
  const matrix::Column r0 = row(0), r1 = row(1), r3 = row(3);
  // The fifth plane says f . (p - eye) <= 9090. With a zero forward vector it becomes 9090 >= 0
  // and holds for every finite point.
  return {plane(r3, r0, 1), plane(r3, r0, -1), plane(r3, r1, 1), plane(r3, r1, -1),
          Plane{{-forward[0], -forward[1], -forward[2]}, dot(forward, eye) + kDistanceReach}};
}

// For each plane it tests just the corner lying farthest along the normal: if that one is outside,
// so is the whole box. A box near an edge of the view can pass all five planes without being
// visible, which costs a draw but loses nothing.
bool box_visible(const Planes& planes, const Vec3& min, const Vec3& max) {
  for (const Plane& p : planes) {
    const Vec3 corner{p.n[0] >= 0 ? max[0] : min[0], p.n[1] >= 0 ? max[1] : min[1],
                      p.n[2] >= 0 ? max[2] : min[2]};
    // Written as a negated >= so that a NaN corner counts as outside.
    if (!(dot(p.n, corner) + p.d >= 0)) return false;
  }
  return true;
}

// The pointers lead into chunked.chunks and hold until that vector changes. List order is kept,
// which lets draw_lists emit chunks in a steady order.
std::vector<const chunks::Chunk*> visible(const chunks::Chunked& chunked, const Planes& planes) {
  std::vector<const chunks::Chunk*> out;
  for (const chunks::Chunk& chunk : chunked.chunks) {
    if (box_visible(planes, chunk.min, chunk.max)) out.push_back(&chunk);
  }
  return out;
}

// Moves the mesh's bounding sphere to where the instance stands. The radius grows by the longest
// of the three scaled axes, so a copy scaled by (2, 2, 3) gets three times the radius and is still
// enclosed.
std::pair<Vec3, float> instance_sphere(const mesh::Mesh& mesh, const lit::Instance& i) {
  const matrix::Columns& m = i.model;
  const Vec3& c = mesh.center;
  Vec3 at{};
  for (int k = 0; k < 3; ++k) {
    at[k] = ((m[0][k] * c[0] + m[1][k] * c[1]) + m[2][k] * c[2]) + m[3][k];
  }
  float scale = 0;
  for (int col = 0; col < 3; ++col) {
    scale = std::fmax(scale, length({m[col][0], m[col][1], m[col][2]}));
  }
  return {at, mesh.radius * scale};
}

namespace {

// Whether a sphere lies inside or across every plane.
bool sphere_visible(const Planes& planes, const Vec3& c, float r) {
  for (const Plane& p : planes) {
    // The plane normals are not of unit length, so the radius is multiplied by the normal's length
    // instead of dividing the distance. That also works for the zero normal of an open distance
    // plane.
    if (!(dot(p.n, c) + p.d >= -r * length(p.n))) return false;
  }
  return true;
}

bool instance_visible(const Planes& planes, const mesh::Mesh& mesh, const lit::Instance& i) {
  const auto [at, radius] = instance_sphere(mesh, i);
  return sphere_visible(planes, at, radius);
}

float distance_to(const lit::Instance& i, const Vec3& eye) {
  return length(minus({i.model[3][0], i.model[3][1], i.model[3][2]}, eye));
}

template <typename Key>
void keep_visible(std::vector<lit::Instance>& list, const std::unordered_map<Key, mesh::Mesh>& meshes,
                  const Key& key, const Planes& planes, const Vec3& eye) {
  const auto found = meshes.find(key);
  // A key without a mesh is left untouched; draw_lists skips it later.
  if (found == meshes.end()) return;
  const mesh::Mesh& mesh = found->second;
  // The key stays in the map even when its list ends up empty.
  std::erase_if(list, [&](const lit::Instance& i) { return !instance_visible(planes, mesh, i); });
  // Nearest first, so nearer copies hide the farther ones before those are shaded.
  std::stable_sort(list.begin(), list.end(), [&](const lit::Instance& a, const lit::Instance& b) {
    // Measured to the instance's origin, not to its sphere's centre. The stable sort keeps copies
    // at equal distance in the order they were added.
    return distance_to(a, eye) < distance_to(b, eye);
  });
}

}  // namespace

// Has to run before coarsen, which moves far copies into batches.coarse; those lists are not
// culled here.
void cull_instances(Batches& batches, const WorldRenderer& renderer, const Planes& planes,
                    const Vec3& eye) {
  for (auto& [key, list] : batches.models) keep_visible(list, renderer.models, key, planes, eye);
  for (auto& [key, list] : batches.glows) keep_visible(list, renderer.glows, key, planes, eye);
}

// Gives the factor that turns metres into pixels: something s metres big at distance d looks s *
// focal / d pixels big. A height of 720 and a field of view of 1 radian give 360 / tan(0.5), about
// 659.
float focal_pixels(const frame::View& view) {
  const float t = std::tan(view.fov / 2);
  // No usable field of view yields infinity: everything then looks endlessly large, and both
  // coarsen and draw_lists stay with the fine meshes. The negated test catches NaN too.
  if (!(t > 0) || !std::isfinite(t)) return INFINITY;
  return static_cast<float>(view.size.height) / 2 / t;
}

// Moves far copies out of the fine list into one list per coarse level. Sizes are judged on the
// fine mesh's sphere, whatever level is chosen.
void coarsen(Batches& batches, const WorldRenderer& renderer, const Vec3& eye, float focal) {
  for (auto& [key, list] : batches.models) {
    const auto levels = renderer.coarse.find(key);
    const auto fine = renderer.models.find(key);
    if (levels == renderer.coarse.end() || levels->second.empty() ||
        fine == renderer.models.end()) {
      continue;
    }
    const std::vector<WorldRenderer::Coarse>& coarse = levels->second;
    // One list per level, empty ones included, so that the index here matches the index into
    // renderer.coarse when draw_lists pairs them.
    std::vector<std::vector<lit::Instance>> far(coarse.size());
    bool moved = false;
    // The predicate also files the copy it removes. Copies are visited in list order, so both the
    // fine list and the level lists stay nearest first.
    std::erase_if(list, [&](const lit::Instance& i) {
      const auto [at, radius] = instance_sphere(fine->second, i);
      const float size = radius * focal;
      const float distance = length(minus(at, eye));
      // The last level whose bound the copy's size stays under: size / distance < bound.
      std::size_t level = coarse.size();
      for (std::size_t l = 0; l < coarse.size(); ++l) {
        // Multiplying by the distance avoids a division by zero at the eye. With focal 1000,
        // radius 1 and bounds 100 and 20, a copy at 60 m has 1000 < 6000 and 1000 < 1200 and takes
        // level 1; at 50 m the second test fails and level 0 remains.
        if (size < coarse[l].below_pixels * distance && coarse[l].mesh.index_count > 0) level = l;
      }
      if (level == coarse.size()) return false;
      far[level].push_back(i);
      moved = true;
      return true;
    });
    // Stored only if something moved, so a missing key tells draw_lists that all copies are still
    // fine.
    if (moved) batches.coarse[key] = std::move(far);
  }
}

namespace {

// The flats' ragged edge reaches 300 m past their radius; a metre more for rounding.
constexpr float kFlatsReach = 301.0f;

// The distance from the point to the box in x and y (0 inside).
float flat_distance(const Vec3& p, const Vec3& min, const Vec3& max) {
  float sum = 0;
  for (int k = 0; k < 2; ++k) {
    // Left of the box the first difference is positive, right of it the second, and inside both
    // are at most 0. The point's z is never read, which lets the flats carry their radius there.
    const float d = std::fmax(std::fmax(min[k] - p[k], p[k] - max[k]), 0.0f);
    sum += d * d;
  }
  return std::sqrt(sum);
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The point on three planes; none when they meet in no single point.
std::optional<Vec3> meet(const Plane& a, const Plane& b, const Plane& c) {
  // Cramer's rule for three plane equations: the determinant is a . (b x c), and each plane's d
  // weighs the cross product of the other two normals.
  const Vec3 bc = cross(b.n, c.n), ca = cross(c.n, a.n), ab = cross(a.n, b.n);
  const float det = dot(a.n, bc);
  // Near zero means that two planes are parallel or all three share a direction. A NaN determinant
  // is turned away here as well.
  if (!(std::fabs(det) > 1e-12f)) return std::nullopt;
  Vec3 p{};
  for (int k = 0; k < 3; ++k) p[k] = -(a.d * bc[k] + b.d * ca[k] + c.d * ab[k]) / det;
  if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) return std::nullopt;
  return p;
}

// Whether any fragment in the box may lie within reach of a flats' edge.
bool near_flats(const Surroundings& s, const Vec3& min, const Vec3& max) {
  Vec3 lo{}, hi{};
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::fmax(min[k], s.view_min[k]);
    hi[k] = std::fmin(max[k], s.view_max[k]);
    // Cut to the view's box, nothing of this box is left, so none of its fragments can be seen.
    if (!(lo[k] <= hi[k])) return false;
  }
  for (const Vec3& f : s.flats) {
    // For flats centred at x = 3000 with radius 500 the edge reaches 801 m out, to x = 2199. A box
    // ending at 2200 is near, one ending at 2100 is not. A NaN distance counts as near.
    if (!(flat_distance(f, lo, hi) >= f[2] + kFlatsReach)) return true;
  }
  return false;
}

}  // namespace

// Finds the box around the visible space and keeps just the flats that can touch it. box_shading
// and sphere_shading then use the result to decide per draw whether flats matter.
Surroundings surroundings(const matrix::Matrix4& view_projection, const Vec3& eye,
                          const lit::Lighting& lighting) {
  Surroundings s;
  // The view is the pyramid from the eye to the far plane (clip z = w); its box holds the
  // eye and the four far corners.
  const matrix::Columns& m = view_projection.cols;
  const auto row = [&](int i) { return matrix::Column{m[0][i], m[1][i], m[2][i], m[3][i]}; };
  const auto plane = [](const matrix::Column& a, const matrix::Column& b, float sign) {
    return Plane{{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2]},
                 a[3] + sign * b[3]};
  };
  const matrix::Column r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  const Plane far = plane(r3, r2, -1);
  Vec3 lo = eye, hi = eye;
  bool bounded = true;
  for (const Plane& side_x : {plane(r3, r0, 1), plane(r3, r0, -1)}) {
    for (const Plane& side_y : {plane(r3, r1, 1), plane(r3, r1, -1)}) {
      const std::optional<Vec3> corner = meet(side_x, side_y, far);
      // One missing corner gives up the whole box, since a box around the remaining corners could
      // be too small. The bounds then stay at their defaults.
      bounded = bounded && corner.has_value();
      if (!corner) continue;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], (*corner)[k]);
        hi[k] = std::fmax(hi[k], (*corner)[k]);
      }
    }
  }
  if (bounded) {
    s.view_min = lo;
    s.view_max = hi;
  }
  for (const Vec3& f : {lighting.salt_flats, lighting.bone_flats}) {
    if (!(flat_distance(f, s.view_min, s.view_max) >= f[2] + kFlatsReach)) s.flats.push_back(f);
  }
  return s;
}

lit::Shading box_shading(const Surroundings& s, uint8_t surfaces, const Vec3& min,
                         const Vec3& max) {
  return {surfaces, near_flats(s, min, max)};
}

lit::Shading sphere_shading(const Surroundings& s, uint8_t surfaces,
                            std::span<const std::pair<Vec3, float>> spheres) {
  lit::Shading out{surfaces, false};
  for (const auto& [c, r] : spheres) {
    // A sphere is tested as the box around it. One copy near the flats is enough, because all
    // copies in a draw share one shading.
    out.flats = out.flats || near_flats(s, {c[0] - r, c[1] - r, c[2] - r}, {c[0] + r, c[1] + r, c[2] + r});
  }
  return out;
}

namespace {

// No copy is mirrored (a mirrored copy winds the other way).
bool unmirrored(std::span<const lit::Instance> instances) {
  for (const lit::Instance& i : instances) {
    const matrix::Columns& m = i.model;
    const Vec3 x{m[0][0], m[0][1], m[0][2]}, y{m[1][0], m[1][1], m[1][2]},
        z{m[2][0], m[2][1], m[2][2]};
    // The triple product is the determinant of the turn and scale. Mirroring one axis makes it
    // negative, mirroring two leaves it positive, and a flattened copy gives 0, which is refused
    // too.
    if (!(dot(cross(x, y), z) > 0)) return false;
  }
  return true;
}

}  // namespace

// Decides for a whole draw, so one unsuitable copy keeps the back faces of all. A closed mesh may
// be turned at will; a mesh with an open base must stand upright with its origin at or below
// height 0, or its inside could be seen from below.
bool cull_back(const mesh::Mesh& mesh, std::span<const lit::Instance> instances) {
  if (!mesh.closed && !mesh.open_base) return false;
  if (!unmirrored(instances)) return false;
  if (mesh.closed) return true;
  for (const lit::Instance& i : instances) {
    const matrix::Columns& m = i.model;
    const Vec3 x{m[0][0], m[0][1], m[0][2]}, y{m[1][0], m[1][1], m[1][2]},
        z{m[2][0], m[2][1], m[2][2]};
    const bool upright = x[2] == 0 && y[2] == 0 && z[0] == 0 && z[1] == 0 && z[2] > 0;
    if (!upright || !(m[3][2] <= 0)) return false;
  }
  return true;
}

// Sorts everything visible into passes. The draws hold pointers to the renderer's meshes, so the
// renderer must stay in place until the lists have been used. Batches are expected to be culled
// and coarsened already.
lit::DrawLists draw_lists(const WorldRenderer& renderer, const Batches& batches,
                          const Planes& planes, bool bridge, const Surroundings& around,
                          const Vec3& eye, float focal) {
  // Static, because the draws of unmoved geometry refer to it after this function has returned.
  static const lit::Instance identity = identity_instance();
  const std::span<const lit::Instance> once(&identity, 1);
  lit::DrawLists lists;
  // Empty meshes (no signposts, no chasm) are never drawn; a mesh with culling runs draws
  // its visible runs, neighbours of the same surfaces joined into one draw.
  // A visible run, joined to the list's last draw when that ends just before it in the same
  // mesh with the same surfaces and `open` says it was the previous run.
  bool open = false;
  Vec3 lo{}, hi{};
  const auto add_run = [&](std::vector<lit::Draw>& list, const mesh::Mesh& mesh,
                           const mesh::IndexRun& run) {
    // The check of open comes first: it is set only after a push, so list.back() exists when it is
    // read. Testing the mesh as well stops a fine run from joining a coarse one whose indices
    // happen to follow on.
    const bool joins = open && list.back().mesh == &mesh &&
                       list.back().first_index + list.back().index_count == run.first_index &&
                       list.back().shading.surfaces == run.surfaces;
    if (joins) {
      list.back().index_count += run.index_count;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], run.min[k]);
        hi[k] = std::fmax(hi[k], run.max[k]);
      }
    } else {
      list.push_back({&mesh, once, run.first_index, run.index_count, {}, cull_back(mesh, once)});
      lo = run.min;
      hi = run.max;
      open = true;
    }
    // Worked out again after each join, since the grown box may now reach flats that the first run
    // did not.
    list.back().shading = box_shading(around, run.surfaces, lo, hi);
  };
  const auto whole = [&](std::vector<lit::Draw>& list, const mesh::Mesh& mesh) {
    if (mesh.index_count == 0) return;
    if (mesh.runs.empty()) {
      const std::pair<Vec3, float> sphere{mesh.center, mesh.radius};
      list.push_back({&mesh, once, 0, UINT32_MAX,
                      sphere_shading(around, mesh.surfaces, {&sphere, 1}), cull_back(mesh, once)});
      return;
    }
    // Keeps the first run from joining a draw left in the list by an earlier mesh.
    open = false;
    for (const mesh::IndexRun& run : mesh.runs) {
      if (!box_visible(planes, run.min, run.max)) {
        open = false;
        continue;
      }
      add_run(list, mesh, run);
    }
  };
  // Each visible run of `fine`, or coarse's run in its place when a feature of `metres` at
  // the run box's nearest point looks smaller than `pixels`. Without coarse runs to match,
  // or a field of view, the mesh is drawn fine.
  const auto pieces = [&](std::vector<lit::Draw>& list, const mesh::Mesh& fine,
                          const mesh::Mesh& coarse, float metres, float pixels) {
    // Fine and coarse runs are paired by index, so differing counts make the pairing meaningless.
    // The negated comparison also catches a NaN focal length.
    if (coarse.index_count == 0 || coarse.runs.size() != fine.runs.size() || !(focal < INFINITY)) {
      whole(list, fine);
      return;
    }
    const float size = metres * focal;
    open = false;
    for (std::size_t k = 0; k < fine.runs.size(); ++k) {
      const mesh::IndexRun& run = fine.runs[k];
      if (!box_visible(planes, run.min, run.max)) {
        open = false;
        continue;
      }
      Vec3 near{};
      // Clamping the eye to the box gives its nearest point. With the eye inside, the distance is
      // 0 and the run stays fine.
      for (int c = 0; c < 3; ++c) near[c] = std::fmin(std::fmax(eye[c], run.min[c]), run.max[c]);
      // For a road 20 m wide at a focal length of 500 and a limit of 6 pixels, 10000 < 6 *
      // distance holds from about 1667 m.
      const bool far = size < pixels * length(minus(near, eye));
      if (far) {
        add_run(list, coarse, coarse.runs[k]);
      } else {
        add_run(list, fine, run);
      }
    }
  };

  const std::vector<mesh::Mesh>& base = renderer.base_meshes;
  for (const chunks::Chunk* chunk : visible(renderer.chunks, planes)) whole(lists.opaque, chunk->mesh);
  // Slot 0 of the base meshes is the ground, drawn in its own pass further down; slot 1 holds the
  // signposts, whose far runs give way to boards without letters.
  if (base.size() > 1) {
    pieces(lists.opaque, base[1], renderer.signpost_boards, lettering::kLetterHeight,
           kCoarseLetterPixels);
  }
  for (std::size_t i = 2; i < base.size(); ++i) whole(lists.opaque, base[i]);
  if (bridge) whole(lists.opaque, renderer.bridge_mesh);

  std::vector<const std::pair<const Model, std::vector<lit::Instance>>*> batch_order;
  batch_order.reserve(batches.models.size());
  for (const auto& entry : batches.models) batch_order.push_back(&entry);
  // Sorting by key makes the draw order independent of how the map happens to store its entries.
  std::sort(batch_order.begin(), batch_order.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<std::pair<Vec3, float>> spheres;
  const auto model_draw = [&](const mesh::Mesh& mesh, const std::vector<lit::Instance>& list) {
    spheres.clear();
    for (const lit::Instance& i : list) spheres.push_back(instance_sphere(mesh, i));
    const lit::Shading shading = sphere_shading(around, mesh.surfaces, spheres);
    const bool whole_culls = cull_back(mesh, list);
    // A mesh open somewhere still culls the back faces of its closed parts.
    if (!whole_culls && mesh.closed_indices > 0 && unmirrored(list)) {
      // With 24 closed indices out of 36, the first 24 are drawn with culling and the rest
      // without. This needs the closed parts to come first in the index buffer.
      lists.opaque.push_back({&mesh, list, 0, mesh.closed_indices, shading, true});
      if (mesh.closed_indices < mesh.index_count) {
        lists.opaque.push_back({&mesh, list, mesh.closed_indices, UINT32_MAX, shading, false});
      }
      return;
    }
    lists.opaque.push_back({&mesh, list, 0, UINT32_MAX, shading, whole_culls});
  };
  for (const auto* entry : batch_order) {
    const auto found = renderer.models.find(entry->first);
    if (found == renderer.models.end() || found->second.index_count == 0) continue;
    const auto far = batches.coarse.find(entry->first);
    const auto levels = renderer.coarse.find(entry->first);
    if (far == batches.coarse.end() || levels == renderer.coarse.end()) {
      model_draw(found->second, entry->second);
      continue;
    }
    // The fine copies, then each coarse level's; levels left without copies draw nothing.
    if (!entry->second.empty()) model_draw(found->second, entry->second);
    for (std::size_t l = 0; l < far->second.size() && l < levels->second.size(); ++l) {
      if (!far->second[l].empty()) model_draw(levels->second[l].mesh, far->second[l]);
    }
  }

  pieces(lists.roads, renderer.road_mesh, renderer.coarse_roads, renderer.road_width,
         kCoarseRoadPixels);
  whole(lists.junctions, renderer.junction_mesh);
  if (!base.empty()) whole(lists.ground, base.front());

  // A fixed list rather than a walk through the map gives the glows the same order in each frame.
  for (const Glow key : {Glow::FlameGlow, Glow::LightCone, Glow::MarkerBeam, Glow::GlowBox}) {
    const auto batch = batches.glows.find(key);
    const auto found = renderer.glows.find(key);
    if (batch == batches.glows.end() || found == renderer.glows.end() ||
        found->second.index_count == 0) {
      continue;
    }
    lists.glows.push_back({&found->second, batch->second});
  }
  return lists;
}

lit::Lighting lighting(const app::Session& session) {
  lit::Lighting l;
  l.sun_direction = {-0.55f, -0.62f, -0.26f};
  l.sun_color = {1.25f, 0.98f, 0.72f};
  l.sky_color = {0.3f, 0.32f, 0.44f};
  l.fog_color = {0.92f, 0.76f, 0.62f};
  l.fog_density = 0.00022f;
  l.fire_light = {0, 0, 0, 0};
  l.fire_color = {3.0f, 1.4f, 0.4f};

  const app::Flame flame = session.flame();
  if (flame.length > 0) {
    const vector::Vector at = flame.origin + flame.direction * 3.0f + vector::Vector{0, 0, 1.5f};
    // Placed 3 m along the flame and 1.5 m up. The fourth value grows with the flame: a length of
    // 100 gives 16.
    l.fire_light = {at.x, at.y, at.z, 8 + 0.08f * flame.length};
    l.fire_color = flame.light_color();
  }

  const world::Place& salt = session.world.place(world::place_kind::salt_flats, 0);
  const world::Place& bone = session.world.place(world::place_kind::bone_flats, 0);
  // The third component is the radius, not a height; near_flats reads it that way.
  l.salt_flats = {salt.centre.x, salt.centre.y, salt.radius};
  l.bone_flats = {bone.centre.x, bone.centre.y, bone.radius};
  return l;
}

}  // namespace drawing

// The order matters: scenery and set pieces fill the batches, culling empties what is out of view,
// coarsening then sorts the rest by size on screen, and the lighting must exist before
// surroundings can pick the flats. The batches stay alive until the draw call at the end.
void WorldRenderer::draw(const gpu::Device& device, const gpu::Queue& queue,
                         const gpu::CommandEncoder& encoder, const frame::Target& target,
                         const frame::View& view, const app::App& app) {
  const app::Session& session = app.session;
  drawing::advance_spins(spins, session);

  const drawing::Vec3 f = drawing::forward(view);
  Batches batches;
  drawing::place_scenery(batches, session.world, view.eye, f);
  placement::set_pieces(batches, session, spins, view.time);

  const drawing::Planes planes = drawing::frustum(view.view_projection, view.eye, f);
  drawing::cull_instances(batches, *this, planes, view.eye);
  const float focal = drawing::focal_pixels(view);
  drawing::coarsen(batches, *this, view.eye, focal);
  const lit::Lighting lighting = drawing::lighting(session);
  const lit::DrawLists lists =
      drawing::draw_lists(*this, batches, planes, session.world.bridge,
                          drawing::surroundings(view.view_projection, view.eye, lighting),
                          view.eye, focal);
  const lit::Globals globals = lit::LitPipeline::globals(view, lighting);
  lit.draw(device, queue, encoder, target, globals, lists);
}

}  // namespace scene
