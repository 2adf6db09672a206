// The per-frame drawing: wheel spins, scenery reach and culling, the frustum test of the
// post chunks, the draw-list order, the lighting, and one frame of the real world.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "common/test_dir.h"
#include "gpu/testing.h"
#include "scene/world_renderer.h"
#include "world/layout.h"
#include "world/world.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace scene {
namespace draw_test {
namespace {

using drawing::Vec3;
using world::PropKind;

// ---- Wheel spins ----------------------------------------------------------------------

app::actors::Raider rider(float speed) {
  // Speed is the one thing the wheel spins read from a raider, so everything else stays at its
  // default.
  app::actors::Raider r;
  r.speed = speed;
  return r;
}

// Pins the length of a step and both wheel sizes at once. At 5 m/s for 0.1 s the front wheel turns
// 5 * 0.1 / 0.5 = 1 rad, and the rear one, with 0.47 in place of 0.5, slightly more.
TEST(DrawSpins, StepFollowsTheSessionClock) {
  struct Case {
    float previous, now, travelled;  // travelled: seconds of wheel travel
  };
  const std::vector<Case> cases{
      {10.0f, 10.5f, 0.1f},   // capped at 0.1 s
      {10.0f, 10.05f, 0.05f},
      {10.0f, 0.0f, 0.0f},    // a new session: backwards gives nothing
      {0.0f, 0.04f, 0.04f},   // the first call after construction
      {0.0f, 3.0f, 0.1f},
  };
  for (const Case& c : cases) {
    app::Session session;
    session.bike.engine_speed = 5;
    session.clock = c.now;
    Spins spins;
    spins.clock = c.previous;
    drawing::advance_spins(spins, session);
    // Holds for the capped and the backward step as well: the stored clock jumps to the session's
    // time however little the wheels turned.
    EXPECT_EQ(spins.clock, c.now);
    EXPECT_NEAR(spins.player.front, 5 * c.travelled / 0.5f, 1e-5f) << c.previous << "->" << c.now;
    EXPECT_NEAR(spins.player.rear, 5 * c.travelled / 0.47f, 1e-5f) << c.previous << "->" << c.now;
  }
}

// The first two cases tell the two speeds apart: 12 and not 10 must drive the wheel, and a
// standing bike with its wheel at 3 must still turn it.
TEST(DrawSpins, PlayerUsesWheelSpeedUnlessRollingBack) {
  struct Case {
    float speed, wheel_speed, front;  // front after 0.1 s from 0
  };
  const std::vector<Case> cases{
      {10, 12, 12 * 0.1f / 0.5f},
      {0, 3, 3 * 0.1f / 0.5f},
      // Backwards at 2 m/s: -4 rad per second of dt, wrapped.
      {-2, 0, 6.2831855f - 0.4f},
  };
  for (const Case& c : cases) {
    app::Session session;
    session.bike.speed = c.speed;
    session.bike.engine_speed = c.wheel_speed;
    // The fresh spins supply the earlier clock, so this makes a step of 0.1 s, exactly the cap.
    session.clock = 0.1f;
    Spins spins;
    drawing::advance_spins(spins, session);
    EXPECT_NEAR(spins.player.front, c.front, 1e-5f) << c.speed;
  }
}

// Walks one Spins object through an ambush, a rival, a raider mission and a duel, 0.1 s apart. The
// steps build on each other, so a change to one clock value shifts the angles expected later.
TEST(DrawSpins, RiderListsFollowTheActivityAndTheRun) {
  app::Session session;
  Spins spins;
  spins.clock = 1.0f;
  session.clock = 1.1f;
  session.road_life.active = app::roadlife::Active{
      app::roadlife::Ambush{{rider(5), rider(10), rider(0)}}, 0, 0};
  // One old spin against three raiders shows both sides of the resize: the first keeps its angle
  // of 1, the others start from zero.
  spins.ambushers = {{1, 1}};
  spins.rival = {2, 2};
  drawing::advance_spins(spins, session);
  ASSERT_EQ(spins.ambushers.size(), 3u);
  EXPECT_NEAR(spins.ambushers[0].front, 1 + 5 * 0.1f / 0.5f, 1e-5f);  // kept its angles
  EXPECT_NEAR(spins.ambushers[1].front, 10 * 0.1f / 0.5f, 1e-5f);     // new, from zero
  EXPECT_EQ(spins.ambushers[2], Spin{});
  EXPECT_EQ(spins.rival, (Spin{2, 2}));  // no rival event: untouched
  EXPECT_TRUE(spins.raiders.empty());

  // The rival event: the ambushers go, the rival turns.
  app::roadlife::Rival rival;
  rival.speed = 20;
  session.road_life.active = app::roadlife::Active{rival, 0, 0};
  session.clock = 1.2f;
  drawing::advance_spins(spins, session);
  EXPECT_TRUE(spins.ambushers.empty());
  // The rival starts from the angle set at the top: 2 + 4 = 6, which is still below a full turn
  // and so is not wrapped.
  EXPECT_NEAR(spins.rival.front, 2 + 20 * 0.1f / 0.5f, 1e-5f);

  // A mission with raiders, then the duel.
  session.road_life.active.reset();
  app::mission::Run run;
  app::mission::states::JackalTail tail;
  tail.raiders = {rider(10), rider(-5)};
  run.actors.state = tail;
  session.run = run;
  session.clock = 1.3f;
  drawing::advance_spins(spins, session);
  ASSERT_EQ(spins.raiders.size(), 2u);
  // The raiders are new in this step: 10 * 0.1 / 0.5 = 2 rad forward, and -5 gives -1 rad, wrapped
  // to just below a full turn.
  EXPECT_NEAR(spins.raiders[0].front, 2.0f, 1e-5f);
  EXPECT_NEAR(spins.raiders[1].front, 6.2831855f - 1.0f, 1e-5f);

  app::mission::states::VexDuel duel;
  duel.vex.speed = 15;
  // The session holds its own copy of the run, so the new state has to be set there and not on the
  // local variable.
  session.run->actors.state = duel;
  session.clock = 1.4f;
  drawing::advance_spins(spins, session);
  // The duel state offers no raiders, so their spins must vanish while the duel's own spin moves
  // by 15 * 0.1 / 0.5 = 3.
  EXPECT_TRUE(spins.raiders.empty());
  EXPECT_NEAR(spins.duel.front, 3.0f, 1e-5f);
}

// ---- Scenery: props, dunes, spans ----------------------------------------------------------

world::Prop prop_at(float x, float radius, float height, PropKind kind = PropKind::Rock) {
  // Position in y and z and the yaw stay at their defaults, so a test that needs them sets them
  // afterwards.
  world::Prop p;
  p.x = x;
  p.radius = radius;
  p.height = height;
  p.kind = kind;
  return p;
}

// Looking along +x from 1.5 m above the origin.
constexpr Vec3 kEye{0, 0, 1.5f};
// A unit vector, as place_scenery needs for its comparison in metres.
constexpr Vec3 kAlongX{1, 0, 0};

// A missing batch counts as 0, so a skipped prop reads the same whether or not its key was ever
// created.
std::size_t count(const Batches& batches, const Model& key) {
  const auto found = batches.models.find(key);
  return found == batches.models.end() ? 0 : found->second.size();
}

// Brackets the reach from both sides by a metre or so. The pair {2, 3} and {3, 2} shows that the
// larger of radius and height decides, and s = 62 lies just under the point where the cap sets in.
TEST(DrawScenery, PropReachGrowsWithSizeAndIsCapped) {
  struct Case {
    float radius, height, distance;
    bool drawn;
  };
  const std::vector<Case> cases{
      // s = 3: min(300 + 420, 9000) + 3 = 723 m.
      {2, 3, 722, true},
      {2, 3, 724, false},
      {3, 2, 722, true},
      // s = 100: capped at 9000 + s.
      {100, 1, 9099, true},
      {100, 1, 9101, false},
      // s = 62 is still below the cap: 300 + 8680 + 62 = 9042.
      {62, 1, 9041, true},
      {62, 1, 9043, false},
  };
  for (const Case& c : cases) {
    world::World w;
    world::Prop p = prop_at(c.distance, c.radius, c.height);
    // Centre at the eye's height, so the distance is along x alone.
    p.z = 1.5f - c.height / 2;
    // With the centre level with the eye, d is exactly (distance, 0, 0) and a case one metre off
    // the limit is not blurred by a height difference.
    w.props = {p};
    Batches batches;
    drawing::place_scenery(batches, w, kEye, kAlongX);
    EXPECT_EQ(count(batches, Model::Prop{PropKind::Rock, 0}), c.drawn ? 1u : 0u)
        << c.radius << " " << c.height << " at " << c.distance;
  }
}

// Each prop has size 3, so the limits are 36 m for being close and -4.5 for being behind. The zero
// direction stands for an eye placed on its target, where a prop 700 m away still lies inside the
// reach of 723 m.
TEST(DrawScenery, PropsBehindTheEyeAreSkippedUnlessClose) {
  struct Case {
    Vec3 forward;
    float x;
    bool drawn;
  };
  const std::vector<Case> cases{
      {kAlongX, -100, false},  // d.f = -100 < -4.5
      {kAlongX, -35, true},    // dist 35 < 2 * 3 + 30
      {kAlongX, -37, false},
      {{0, 1, 0}, -100, true},  // beside the view: d.f = 0
      {{0, 0, 0}, -700, true},   // eye on the target: nothing is behind
  };
  for (const Case& c : cases) {
    world::World w;
    // A height of 3 standing on z = 0 puts the centre at 1.5, the eye's height, so the distance is
    // |x| alone.
    world::Prop p = prop_at(c.x, 2, 3);
    p.z = 0;
    w.props = {p};
    Batches batches;
    drawing::place_scenery(batches, w, kEye, c.forward);
    EXPECT_EQ(count(batches, Model::Prop{PropKind::Rock, 0}), c.drawn ? 1u : 0u) << c.x;
  }
}

// Both near rocks must land in variant 0 by their places 4 and 8 in the full list. Were skipped
// props not counted, they would be numbers 0 and 1 and get different variants.
TEST(DrawScenery, VariantCountsEveryPropOfTheList) {
  world::World w;
  for (int i = 0; i < 10; ++i) {
    // Indices 4 and 8 are near; the others lie far beyond reach.
    w.props.push_back(prop_at(i == 4 || i == 8 ? 50.0f : 50000.0f, 2, 3, PropKind::Rock));
  }
  w.props.push_back(prop_at(60, 2, 3, PropKind::Boxes));  // i = 10: 10 mod 3
  Batches batches;
  drawing::place_scenery(batches, w, kEye, kAlongX);
  EXPECT_EQ(count(batches, Model::Prop{PropKind::Rock, 0}), 2u);
  // Skipped props must not leave empty batches behind: one key for the rocks and one for the
  // boxes.
  EXPECT_EQ(batches.models.size(), 2u);
  EXPECT_EQ(count(batches, Model::Prop{PropKind::Boxes, 1}), 1u);
}

// Checks the matrix written out by hand in placed_scaled against the product of the mesh helpers.
// The kinds cover each branch of prop_scale: 48 / 24 = 2, 6 / 12 = 0.5, 50 / 25 = 2, the fixed 1,
// and radius with height.
TEST(DrawScenery, PropTransformAndScale) {
  struct Case {
    PropKind kind;
    float radius, height;
    float sx, sz;
  };
  const std::vector<Case> cases{
      {PropKind::Rock, 2, 3, 2, 3},
      {PropKind::Pylon, 2, 48, 2, 2},
      {PropKind::Palm, 5, 6, 0.5f, 0.5f},
      {PropKind::Bone, 1, 50, 2, 2},
      {PropKind::FuelPump, 4, 9, 1, 1},
      {PropKind::Billboard, 4, 9, 1, 1},
      {PropKind::WreckPart, 4, 9, 1, 1},
      {PropKind::Tent, 4, 9, 4, 9},
  };
  for (const Case& c : cases) {
    world::World w;
    world::Prop p = prop_at(40, c.radius, c.height, c.kind);
    p.y = 3;
    p.z = 0.5f;
    p.yaw = 0.5f;
    // A single prop has index 0 and therefore variant 0 for any number of variants.
    w.props = {p};
    Batches batches;
    drawing::place_scenery(batches, w, kEye, kAlongX);
    ASSERT_EQ(count(batches, Model::Prop{c.kind, 0}), 1u) << int(c.kind);
    const lit::Instance& i = batches.models.at(Model::Prop{c.kind, 0})[0];
    const matrix::Matrix4 expected = mesh::translation({40, 3, 0.5f}) * mesh::rotation_z(0.5f) *
                                     mesh::scaling({c.sx, c.sx, c.sz});
    // The matrices are compared entry by entry with a tolerance, as the two ways of building them
    // may round differently.
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(i.model[col][row], expected.cols[col][row], 1e-5f) << int(c.kind);
      }
    }
    EXPECT_EQ(i.tint, kWhite);
  }
}

// The longer half axis, 100, sets the reach at 9100 m. The two cases lie one metre on either side.
TEST(DrawScenery, DunesReachTheirSizePlus9000) {
  for (const auto& [x, drawn] : std::vector<std::pair<float, bool>>{{9099, true}, {9101, false}}) {
    world::World w;
    world::Dune d;
    d.x = x;
    d.a = 100;
    d.b = 60;
    d.height = 3;  // centre at z = 1.5, the eye's height
    d.angle = 0.25f;
    w.dunes = {d};
    Batches batches;
    drawing::place_scenery(batches, w, kEye, kAlongX);
    ASSERT_EQ(count(batches, Model::Dune{}), drawn ? 1u : 0u) << x;
    if (!drawn) continue;
    const lit::Instance& i = batches.models.at(Model::Dune{})[0];
    // The model's origin must land 0.15 below the ground. This holds whatever the dune's height,
    // because the height scales only what lies above the origin.
    const auto base = matrix::project(matrix::Matrix4{i.model}, {0, 0, 0});
    EXPECT_FLOAT_EQ(base[2], -0.15f);
    // The local point (1, 0, 1) runs along the first half axis and up: it must come out 100 m from
    // the centre in the direction of the angle, and 3 - 0.15 high.
    const auto tip = matrix::project(matrix::Matrix4{i.model}, {1, 0, 1});
    EXPECT_NEAR(tip[0], x + 100 * std::cos(0.25f), 1e-2f);
    EXPECT_NEAR(tip[1], 100 * std::sin(0.25f), 1e-3f);
    EXPECT_NEAR(tip[2], 3 - 0.15f, 1e-5f);
  }
}

// The spans are slightly over 4000 m long, so half is about 2000 and the limits fall near 3500 m
// for kind 1 and 11000 m for kind 0.
TEST(DrawScenery, SpanReachByKindAndBeamEnds) {
  struct Case {
    uint8_t kind;
    float mid;  // distance of the midpoint ahead
    bool drawn;
  };
  const std::vector<Case> cases{
      {1, 3499, true}, {1, 3501, false}, {0, 10999, true}, {0, 11001, false}};
  for (const Case& c : cases) {
    world::World w;
    // 4000 m long, across the view, rising 30 m.
    w.spans = {{{c.mid, -2000, 1.5f - 15}, {c.mid, 2000, 1.5f + 15}, c.kind}};
    Batches batches;
    drawing::place_scenery(batches, w, kEye, kAlongX);
    ASSERT_EQ(count(batches, Model::UnitBox{}), c.drawn ? 1u : 0u) << int(c.kind) << " " << c.mid;
    if (!c.drawn) continue;
    const lit::Instance& i = batches.models.at(Model::UnitBox{})[0];
    const matrix::Matrix4 m{i.model};
    // The unit box's x axis must run from one end of the span to the other, so the images of 0 and
    // 1 are compared with both ends. This covers yaw, pitch and length in one go.
    const auto start = matrix::project(m, {0, 0, 0});
    const auto end = matrix::project(m, {1, 0, 0});
    EXPECT_NEAR(start[1], -2000, 1e-2f);
    EXPECT_NEAR(start[2], 1.5f - 15, 1e-2f);
    // The tolerance is wider at this end, because errors in the angles are multiplied by the 4000
    // m length.
    EXPECT_NEAR(end[0], c.mid, 1e-1f);
    EXPECT_NEAR(end[1], 2000, 1e-1f);
    EXPECT_NEAR(end[2], 1.5f + 15, 1e-1f);
    // The cross-section: 0.09 m for a cable, 16 x 1.6 m for a deck.
    const auto side = matrix::project(m, {0, 1, 0});
    // The length of the transformed y axis is the box's width, whichever way the span is turned.
    const float width = std::hypot(side[0] - start[0], side[1] - start[1], side[2] - start[2]);
    EXPECT_NEAR(width, c.kind == 1 ? 0.09f : 16.0f, 1e-3f);
    EXPECT_EQ(i.tint, c.kind == 1 ? (std::array<float, 4>{0.2f, 0.18f, 0.17f, 0})
                                  : (std::array<float, 4>{0.6f, 0.57f, 0.52f, 0}));
  }
}

// ---- Chunk culling --------------------------------------------------------------------------

struct Camera {
  // Holds the planes together with the points they were made from, so the culling tests can share
  // one setup.
  Vec3 eye, target;
  drawing::Planes planes;
};

// Builds the planes the way the renderer's draw does, from a camera's view projection and the
// normalised view direction, at a fixed 16:9 shape.
Camera camera(const Vec3& eye, const Vec3& target) {
  app::ChaseCamera c;
  c.eye = {eye[0], eye[1], eye[2]};
  c.target = {target[0], target[1], target[2]};
  c.fov = 1.05f;
  frame::View v;
  v.eye = eye;
  v.target = target;
  const Vec3 f = drawing::forward(v);
  return {eye, target, drawing::frustum(c.view_projection(16.0f / 9.0f), eye, f)};
}

// The camera looks along +x, with +y to its left. Each case aims at one plane: the sides, the
// bottom, the distance plane, or several at once for boxes behind the eye. Straddling boxes must
// stay, since one corner inside is enough.
TEST(DrawCulling, BoxAgainstTheFivePlanes) {
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  struct Case {
    const char* what;
    Vec3 min, max;
    bool visible;
  };
  const std::vector<Case> cases{
      {"ahead", {400, -50, 0}, {600, 50, 20}, true},
      {"behind the eye", {-600, -50, 0}, {-400, 50, 20}, false},
      {"far to the left", {100, 500, 0}, {200, 600, 20}, false},
      {"far to the right", {100, -600, 0}, {200, -500, 20}, false},
      {"straddling the left plane", {100, 0, 0}, {200, 600, 20}, true},
      {"below the bottom plane", {100, -10, -500}, {120, 10, -400}, false},
      {"beyond 9090 m ahead", {9091, -50, 0}, {9500, 50, 20}, false},
      {"reaching back across 9090 m", {9080, -50, 0}, {9500, 50, 20}, true},
      {"around the eye", {-10, -10, 0}, {10, 10, 20}, true},
      {"a NaN corner", {NAN, -50, 0}, {NAN, 50, 20}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawing::box_visible(cam.planes, c.min, c.max), c.visible) << c.what;
  }
}

// A zero direction must not turn into NaN, and the fifth plane must then read 0 . p + 9090 >= 0.
// The identity matrix will do, since the four side planes are not looked at.
TEST(DrawCulling, EyeOnTargetKeepsTheDistancePlaneOpen) {
  frame::View v;
  v.eye = {5, 5, 5};
  v.target = v.eye;
  EXPECT_EQ(drawing::forward(v), (Vec3{0, 0, 0}));
  const drawing::Planes p =
      drawing::frustum(matrix::Matrix4::identity(), v.eye, drawing::forward(v));
  EXPECT_EQ(p[4].n, (Vec3{0, 0, 0}));
  EXPECT_FLOAT_EQ(p[4].d, 9090);
}

// Boxes 1 and 3 lie behind the eye and past the distance plane. The other three must come back in
// list order.
TEST(DrawCulling, VisibleChunksKeepListOrder) {
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  chunks::Chunked chunked;
  const std::vector<std::array<Vec3, 2>> boxes{{{{500, 0, 0}, {600, 10, 2}}},
                                               {{{-900, 0, 0}, {-800, 10, 2}}},
                                               {{{1500, 0, 0}, {1600, 10, 2}}},
                                               {{{9500, 0, 0}, {9600, 10, 2}}},
                                               {{{200, -5, 0}, {300, 5, 2}}}};
  // All chunks are added before visible is called, because a growing vector would move them and
  // leave its pointers dangling.
  for (const auto& b : boxes) chunked.chunks.push_back({{}, b[0], b[1]});
  const auto visible = drawing::visible(chunked, cam.planes);
  ASSERT_EQ(visible.size(), 3u);
  // Compares addresses, not contents: the result must refer to the chunks themselves.
  EXPECT_EQ(visible[0], &chunked.chunks[0]);
  EXPECT_EQ(visible[1], &chunked.chunks[2]);
  EXPECT_EQ(visible[2], &chunked.chunks[4]);
}

// ---- Draw lists ---------------------------------------------------------------------------

// Meshes without GPU buffers, told apart by their index counts.
mesh::Mesh fake_mesh(uint32_t id) {
  // The index count doubles as a name for the mesh, and 0 makes an empty mesh. Without runs or
  // closed flags each one is drawn whole and with its back faces.
  mesh::Mesh m;
  m.index_count = id;
  return m;
}

// Turns a pass into the list of its mesh names, so that order and omissions show up in a single
// comparison.
std::vector<uint32_t> ids(const std::vector<lit::Draw>& draws) {
  std::vector<uint32_t> out;
  for (const lit::Draw& d : draws) out.push_back(d.mesh->index_count);
  return out;
}

// The opaque pass must hold visible chunks, signposts, other base meshes, the bridge, then models
// sorted by key. The ground goes to its own pass although it is the first base mesh.
TEST(DrawLists, PassOrderAndKeyOrder) {
  WorldRenderer r;
  // By position: 1 is the ground, 2 the signposts, 3 any further static mesh.
  r.base_meshes = {fake_mesh(1), fake_mesh(2), fake_mesh(3)};
  r.chunks.chunks.push_back({fake_mesh(11), {500, 0, 0}, {600, 10, 2}});
  r.chunks.chunks.push_back({fake_mesh(12), {-900, 0, 0}, {-800, 10, 2}});  // behind
  r.chunks.chunks.push_back({fake_mesh(13), {700, 0, 0}, {800, 10, 2}});
  r.bridge_mesh = fake_mesh(20);
  r.road_mesh = fake_mesh(30);
  r.junction_mesh = fake_mesh(31);
  r.models.emplace(Model::Prop{PropKind::Rock, 0}, fake_mesh(100));
  r.models.emplace(Model::Prop{PropKind::Rock, 2}, fake_mesh(102));
  r.models.emplace(Model::Prop{PropKind::Mesa, 0}, fake_mesh(110));
  r.models.emplace(Model::Dune{}, fake_mesh(200));
  r.models.emplace(Model::UnitBox{}, fake_mesh(201));
  r.models.emplace(Model::Wheel{0, false}, fake_mesh(300));
  r.models.emplace(Model::Wheel{0, true}, fake_mesh(301));
  r.models.emplace(Model::RaceGate{}, fake_mesh(400));
  r.glows.emplace(Glow::FlameGlow, fake_mesh(500));
  // This glow has a mesh but gets no instance below, the reverse of LightCone. Neither may produce
  // a draw.
  r.glows.emplace(Glow::MarkerBeam, fake_mesh(502));
  r.glows.emplace(Glow::GlowBox, fake_mesh(503));

  Batches b;
  const lit::Instance one = identity_instance();
  // Added out of key order; Tanker and LightCone have no mesh, Mesa 0 no instance.
  for (const Model key : {Model{Model::RaceGate{}}, Model{Model::Tanker{}},
                          Model{Model::Wheel{0, true}}, Model{Model::Dune{}},
                          Model{Model::Prop{PropKind::Rock, 2}}, Model{Model::UnitBox{}},
                          Model{Model::Wheel{0, false}}, Model{Model::Prop{PropKind::Rock, 0}}}) {
    b.add(key, one);
  }
  // A second dune in the same batch: it must add an instance to the existing draw, not a draw of
  // its own.
  b.add(Model::Dune{}, instance(mesh::translation({1, 2, 3}), kWhite));
  for (const Glow g : {Glow::GlowBox, Glow::LightCone, Glow::FlameGlow}) b.add(g, one);

  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  // The empty surroundings hold no flats. Eye and focal length are left to their defaults, which
  // draw everything fine.
  const lit::DrawLists lists = drawing::draw_lists(r, b, cam.planes, true, {});
  EXPECT_EQ(ids(lists.opaque), (std::vector<uint32_t>{11, 13, 2, 3, 20, 100, 102, 200, 201,
                                                     300, 301, 400}));
  EXPECT_EQ(ids(lists.roads), (std::vector<uint32_t>{30}));
  EXPECT_EQ(ids(lists.junctions), (std::vector<uint32_t>{31}));
  // The ground comes after the overlays.
  EXPECT_EQ(ids(lists.ground), (std::vector<uint32_t>{1}));
  EXPECT_EQ(ids(lists.glows), (std::vector<uint32_t>{500, 503}));

  // Static geometry has the identity instance; a batch draws its instances in order.
  EXPECT_EQ(lists.ground[0].instances.size(), 1u);
  EXPECT_EQ(lists.ground[0].instances[0].model, one.model);
  EXPECT_EQ(lists.ground[0].instances[0].tint, kWhite);
  EXPECT_EQ(lists.ground[0].first_index, 0u);
  EXPECT_EQ(lists.ground[0].index_count, UINT32_MAX);
  // Position 7 follows from the expected list above: two chunks, two base meshes, the bridge and
  // two rocks come first.
  const lit::Draw& dunes = lists.opaque[7];
  ASSERT_EQ(dunes.instances.size(), 2u);
  EXPECT_EQ(dunes.instances[1].model[3], (matrix::Column{1, 2, 3, 1}));

  // Without the bridge flag, and with empty meshes (no signposts), those draws go.
  r.base_meshes[1] = fake_mesh(0);
  // Empty batches leave nothing but static geometry, and the emptied signpost mesh must drop out
  // without disturbing mesh 3 behind it.
  const lit::DrawLists without = drawing::draw_lists(r, Batches{}, cam.planes, false, {});
  EXPECT_EQ(ids(without.opaque), (std::vector<uint32_t>{11, 13, 3}));
  EXPECT_TRUE(without.glows.empty());
}

// Runs 2 and 4 are out of view, so the six runs become three draws: 0 and 1 joined, then 3 and 5
// each alone. A hidden run must break the join even though the runs on both sides have the same
// surfaces.
TEST(DrawLists, LargeStaticMeshesDrawTheirVisibleRunsJoined) {
  WorldRenderer r;
  r.road_mesh = fake_mesh(60);
  // Ahead, ahead, behind, ahead, beyond the distance plane, ahead.
  for (const float x : {200.0f, 300.0f, -900.0f, 400.0f, 9500.0f, 500.0f}) {
    // Taken before the push, so the runs start at 0, 10, 20 and so on without gaps; joining
    // depends on that.
    const uint32_t first = static_cast<uint32_t>(r.road_mesh.runs.size()) * 10;
    r.road_mesh.runs.push_back({first, 10, {x, -5, 0}, {x + 50, 5, 1}});
  }
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  const lit::DrawLists lists = drawing::draw_lists(r, Batches{}, cam.planes, false, {});
  ASSERT_EQ(lists.roads.size(), 3u);
  const std::array<std::array<uint32_t, 2>, 3> expected{{{0, 20}, {30, 10}, {50, 10}}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The draws must point to the renderer's own mesh, not to a copy.
    EXPECT_EQ(lists.roads[i].mesh, &r.road_mesh) << i;
    EXPECT_EQ(lists.roads[i].first_index, expected[i][0]) << i;
    EXPECT_EQ(lists.roads[i].index_count, expected[i][1]) << i;
  }
}

// Fine runs have 10 indices and coarse ones 4, so the first index and the count tell which mesh a
// draw came from and which runs it joins.
TEST(DrawLists, FarRoadRunsDrawCoarseInPlaceOfFine) {
  WorldRenderer r;
  r.road_mesh = fake_mesh(80);
  r.coarse_roads = fake_mesh(40);
  r.road_width = 20;
  // Near, near, far, far, behind, far, near: at 500 pixels of focal length a 20 m ribbon is
  // under kCoarseRoadPixels (6) from about 1667 m on.
  for (const float x : {200.0f, 300.0f, 2000.0f, 3000.0f, -3000.0f, 4000.0f, 1500.0f}) {
    const auto k = static_cast<uint32_t>(r.road_mesh.runs.size());
    // Both meshes get a run for the same box at the same position in the list. That pairing by
    // index is what lets a coarse run stand in for a fine one.
    r.road_mesh.runs.push_back({k * 10, 10, {x, -5, 0}, {x + 50, 5, 1}});
    r.coarse_roads.runs.push_back({k * 4, 4, {x, -5, 0}, {x + 50, 5, 1}});
  }
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  struct Case {
    const char* name;
    float focal;
    std::vector<std::array<uint32_t, 3>> expected;  // mesh id, first index, count
  };
  // At 500 pixels runs 2 and 3 join as coarse indices 8 to 15, run 4 is behind the eye, run 5 is
  // coarse alone at 20, and run 6 at 1500 m is fine again. At 50 pixels the limit shrinks to about
  // 167 m, so every visible run is coarse.
  const Case cases[] = {
      {"at 500 pixels", 500, {{80, 0, 20}, {40, 8, 8}, {40, 20, 4}, {80, 60, 10}}},
      {"at 50 pixels", 50, {{40, 0, 16}, {40, 20, 8}}},
      {"without a field of view", INFINITY, {{80, 0, 40}, {80, 50, 20}}},
  };
  for (const Case& c : cases) {
    // The eye passed here matches the camera's, since distances are measured from it and not from
    // the planes.
    const lit::DrawLists lists =
        drawing::draw_lists(r, Batches{}, cam.planes, false, {}, {0, 0, 10}, c.focal);
    ASSERT_EQ(lists.roads.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(lists.roads[i].mesh->index_count, c.expected[i][0]) << c.name << " " << i;
      EXPECT_EQ(lists.roads[i].first_index, c.expected[i][1]) << c.name << " " << i;
      EXPECT_EQ(lists.roads[i].index_count, c.expected[i][2]) << c.name << " " << i;
    }
  }
  // Coarse runs that do not match the fine ones one for one are never drawn.
  r.coarse_roads.runs.pop_back();
  const lit::DrawLists lists =
      drawing::draw_lists(r, Batches{}, cam.planes, false, {}, {0, 0, 10}, 500);
  for (const lit::Draw& d : lists.roads) EXPECT_EQ(d.mesh, &r.road_mesh);
}

// Same idea as for the roads, with the signposts in the second base slot and in the opaque pass.
// The visible runs switch from fine to coarse and back, which gives three draws.
TEST(DrawLists, FarSignsDrawTheirBoardsWithoutLetters) {
  WorldRenderer r;
  // The ground goes to its own pass and the empty third mesh is not drawn, so the opaque list
  // holds nothing but signs.
  r.base_meshes = {fake_mesh(6), fake_mesh(90), fake_mesh(0)};
  r.signpost_boards = fake_mesh(36);
  // Near, far, far, near: at 500 pixels of focal length the letters are under
  // kCoarseLetterPixels (2) from 180 m on.
  for (const float x : {60.0f, 400.0f, 900.0f, 150.0f}) {
    const auto k = static_cast<uint32_t>(r.base_meshes[1].runs.size());
    r.base_meshes[1].runs.push_back({k * 20, 20, {x, -1, 0}, {x + 1, 1, 3}});
    r.signpost_boards.runs.push_back({k * 6, 6, {x, -1, 0}, {x + 1, 1, 3}});
  }
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  const lit::DrawLists lists =
      drawing::draw_lists(r, Batches{}, cam.planes, false, {}, {0, 0, 10}, 500);
  EXPECT_EQ(ids(lists.opaque), (std::vector<uint32_t>{90, 36, 90}));
  ASSERT_EQ(lists.opaque.size(), 3u);
  EXPECT_EQ(lists.opaque[0].first_index, 0u);
  EXPECT_EQ(lists.opaque[0].index_count, 20u);
  // The two far signs are neighbours in the coarse mesh, so runs 1 and 2 join into indices 6 to
  // 17.
  EXPECT_EQ(lists.opaque[1].first_index, 6u);
  EXPECT_EQ(lists.opaque[1].index_count, 12u);
  EXPECT_EQ(lists.opaque[2].first_index, 60u);
  EXPECT_EQ(lists.opaque[2].index_count, 20u);
  // Without a field of view every sign keeps its letters.
  const lit::DrawLists whole = drawing::draw_lists(r, Batches{}, cam.planes, false, {});
  EXPECT_EQ(ids(whole.opaque), (std::vector<uint32_t>{90}));
}

// The four runs are visible and contiguous, so nothing but the change of surface can split them,
// which must happen at index 20. Models take the surfaces of their mesh instead.
TEST(DrawLists, RunsOfOtherSurfacesStartAnotherDrawAndModelsCarryTheirs) {
  namespace surface = lit::surface;
  WorldRenderer r;
  r.road_mesh = fake_mesh(60);
  const uint8_t kinds[] = {surface::kAsphalt, surface::kAsphalt, surface::kDirt, surface::kDirt};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const float x = 200.0f + 100.0f * static_cast<float>(i);
    r.road_mesh.runs.push_back(
        {static_cast<uint32_t>(i) * 10, 10, {x, -5, 0}, {x + 50, 5, 1}, kinds[i]});
  }
  mesh::Mesh rock = fake_mesh(36);
  rock.surfaces = surface::kStrata;
  rock.radius = 1;
  r.models.emplace(Model::Prop{PropKind::Rock, 0}, rock);
  Batches b;
  b.add(Model::Prop{PropKind::Rock, 0}, instance(mesh::translation({300, 0, 0}), kWhite));
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  const lit::DrawLists lists = drawing::draw_lists(r, b, cam.planes, false, {});
  ASSERT_EQ(lists.roads.size(), 2u);
  EXPECT_EQ(lists.roads[0].index_count, 20u);
  // The flag is false because the empty surroundings contain no flats.
  EXPECT_EQ(lists.roads[0].shading, (lit::Shading{surface::kAsphalt, false}));
  EXPECT_EQ(lists.roads[1].first_index, 20u);
  EXPECT_EQ(lists.roads[1].shading, (lit::Shading{surface::kDirt, false}));
  ASSERT_EQ(lists.opaque.size(), 1u);
  EXPECT_EQ(lists.opaque[0].shading, (lit::Shading{surface::kStrata, false}));
}

// Each instance breaks a different condition of cull_back, and both kinds of mesh are tried
// against them. The second and third parts check that draw_lists passes the answer on and splits
// meshes that are only partly closed.
TEST(DrawLists, BackFacesCulledOnlyWhereNoneCanShow) {
  mesh::Mesh closed = fake_mesh(36);
  closed.closed = true;
  mesh::Mesh base = fake_mesh(36);
  base.open_base = true;
  const mesh::Mesh open = fake_mesh(36);
  const auto at = [](const matrix::Matrix4& m) { return instance(m, kWhite); };
  // Turned about z and scaled unevenly but still upright, with its origin below the ground: the
  // way place_dunes sets a dune.
  const lit::Instance upright = at(mesh::translation({5, 6, -0.15f}) * mesh::rotation_z(0.7f) *
                                   mesh::scaling({30, 20, 4}));
  const lit::Instance lifted = at(mesh::translation({5, 6, 0.5f}));
  const lit::Instance tilted = at(mesh::pitch_up(0.2f));
  const lit::Instance mirrored = at(mesh::scaling({-1, 1, 1}));
  // Two mirrored axes cancel out, so the winding is unchanged and a closed mesh may still be
  // culled. An open base would point upwards, so that mesh may not.
  const lit::Instance upside_down = at(mesh::scaling({1, -1, -1}));
  // A zero scale makes the determinant 0, and such a copy has no reliable inside or outside.
  const lit::Instance flat = at(mesh::scaling({1, 1, 0}));
  const struct {
    const char* name;
    const mesh::Mesh* mesh;
    std::vector<lit::Instance> instances;
    bool cull;
  } cases[] = {
      {"closed, any turn", &closed, {upright, lifted, tilted, upside_down}, true},
      {"closed, one mirrored", &closed, {upright, mirrored}, false},
      {"closed, flattened", &closed, {flat}, false},
      {"open base, upright in the ground", &base, {upright, identity_instance()}, true},
      {"open base, lifted", &base, {upright, lifted}, false},
      {"open base, tilted", &base, {tilted}, false},
      {"open base, upside down", &base, {upside_down}, false},
      {"open base, mirrored", &base, {mirrored}, false},
      {"open", &open, {identity_instance()}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(drawing::cull_back(*c.mesh, c.instances), c.cull) << c.name;

  // The draws carry it: a closed chunk and dunes in the ground, an open road.
  WorldRenderer r;
  r.chunks.chunks.push_back({closed, {500, 0, 0}, {600, 10, 2}});
  r.road_mesh = fake_mesh(60);
  r.models.emplace(Model::Dune{}, base);
  r.models.emplace(Model::UnitBox{}, base);
  Batches b;
  b.add(Model::Dune{}, upright);
  // Same open-based mesh as the dunes but raised above the ground, so the two model draws must
  // differ in their culling flag.
  b.add(Model::UnitBox{}, lifted);
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  const lit::DrawLists lists = drawing::draw_lists(r, b, cam.planes, false, {});
  ASSERT_EQ(lists.opaque.size(), 3u);
  EXPECT_TRUE(lists.opaque[0].cull_back);
  EXPECT_TRUE(lists.opaque[1].cull_back);   // dunes
  EXPECT_FALSE(lists.opaque[2].cull_back);  // the lifted box
  ASSERT_EQ(lists.roads.size(), 1u);
  EXPECT_FALSE(lists.roads[0].cull_back);

  // An open model with closed parts first: those cull, the rest does not; a mirrored copy
  // draws it whole.
  WorldRenderer parts;
  mesh::Mesh some = fake_mesh(36);
  // The first 24 of the 36 indices form closed parts, while the mesh as a whole counts as neither
  // closed nor open based.
  some.closed_indices = 24;
  parts.models.emplace(Model::Dune{}, some);
  parts.models.emplace(Model::UnitBox{}, some);
  Batches p;
  p.add(Model::Dune{}, upright);
  p.add(Model::UnitBox{}, mirrored);
  const lit::DrawLists split = drawing::draw_lists(parts, p, cam.planes, false, {});
  // Two draws come from the dune, split at index 24. The mirrored box stays in one piece, because
  // mirrored winding would make culling remove the wrong faces.
  ASSERT_EQ(split.opaque.size(), 3u);
  EXPECT_EQ(split.opaque[0].first_index, 0u);
  EXPECT_EQ(split.opaque[0].index_count, 24u);
  EXPECT_TRUE(split.opaque[0].cull_back);
  EXPECT_EQ(split.opaque[1].first_index, 24u);
  EXPECT_EQ(split.opaque[1].index_count, UINT32_MAX);
  EXPECT_FALSE(split.opaque[1].cull_back);
  EXPECT_EQ(split.opaque[2].first_index, 0u);
  EXPECT_EQ(split.opaque[2].index_count, UINT32_MAX);
  EXPECT_FALSE(split.opaque[2].cull_back);
}

// The view runs from the origin along +x, so the flats at 3000 lie in it and those at -5000 are
// dropped when the surroundings are built. Every later check then works with the one that remains.
TEST(DrawShading, TheFlatsCountWhereTheViewAndTheDrawBothReachThem) {
  app::ChaseCamera c;
  c.eye = {0, 0, 10};
  c.target = {100, 0, 10};
  c.fov = 1.05f;
  const matrix::Matrix4 vp = c.view_projection(16.0f / 9.0f);
  lit::Lighting l;
  l.salt_flats = {3000, 0, 500};   // ahead
  l.bone_flats = {-5000, 0, 500};  // behind
  const drawing::Surroundings s = drawing::surroundings(vp, {0, 0, 10}, l);
  ASSERT_EQ(s.flats.size(), 1u);
  EXPECT_EQ(s.flats[0], l.salt_flats);
  // The view's box starts around the eye and reaches out to the far plane, so it covers nearly
  // nothing behind the camera.
  EXPECT_LT(s.view_min[0], 1.0f);
  EXPECT_GT(s.view_max[0], 8000.0f);

  struct Case {
    const char* what;
    Vec3 min, max;
    bool flats;
  };
  // The flats' edge reaches 500 + 301 = 801 m from x = 3000. A box ending at 2200 is 800 m away
  // and counts, one ending at 2100 is 900 m away and does not. The last box is removed by the cut
  // to the view, as no part of it is ahead of the eye.
  const Case cases[] = {
      {"over the flats", {2900, -10, 0}, {3000, 10, 1}, true},
      {"just within the edge's reach", {2180, -10, 0}, {2200, 10, 1}, true},
      {"beyond the edge's reach", {2000, -10, 0}, {2100, 10, 1}, false},
      {"the whole ground, cut to the view", {-60000, -60000, 0}, {60000, 60000, 0}, true},
      {"at the flats behind the eye", {-5100, -10, 0}, {-4900, 10, 1}, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(drawing::box_shading(s, lit::surface::kSand, k.min, k.max),
              (lit::Shading{lit::surface::kSand, k.flats}))
        << k.what;
  }
  // The first sphere ends at x = 1005, far short of the edge. The second ends at 2200, which is
  // 800 m from the centre and just inside the reach of 801.
  const std::pair<Vec3, float> far_off{{1000, 0, 0}, 5}, near_edge{{2100, 0, 0}, 100};
  EXPECT_FALSE(drawing::sphere_shading(s, lit::surface::kSand, {&far_off, 1}).flats);
  const std::pair<Vec3, float> both[] = {far_off, near_edge};
  // One near sphere among several must set the flag for the whole draw.
  EXPECT_TRUE(drawing::sphere_shading(s, lit::surface::kSand, both).flats);

  // Looking away from both: neither is reached, even by the whole ground.
  c.eye = {0, 2000, 10};
  c.target = {0, 2100, 10};
  const drawing::Surroundings away =
      drawing::surroundings(c.view_projection(16.0f / 9.0f), {0, 2000, 10}, l);
  EXPECT_TRUE(away.flats.empty());
  EXPECT_FALSE(drawing::box_shading(away, lit::surface::kSand, {-60000, -60000, 0}, {60000, 60000, 0}).flats);
}

// Covers both jobs of cull_instances, dropping and sorting, on a mesh whose sphere is centred 1 m
// above its origin. Models and glows go through the same steps.
TEST(DrawLists, InstancesOutsideTheViewGoAndTheNearestComeFirst) {
  WorldRenderer r;
  mesh::Mesh box = fake_mesh(36);
  box.center = {0, 0, 1};
  box.radius = 2;
  r.models.emplace(Model::UnitBox{}, box);
  r.glows.emplace(Glow::GlowBox, box);
  Batches b;
  // Scaling comes before moving, so the factor enlarges the sphere in place and does not shift the
  // copy sideways.
  const auto at = [](float x, float y, float scale) {
    return instance(mesh::translation({x, y, 0}) * mesh::scaling({scale, scale, scale}), kWhite);
  };
  b.add(Model::UnitBox{}, at(400, 0, 1));
  b.add(Model::UnitBox{}, at(-50, 0, 1));     // behind the eye
  b.add(Model::UnitBox{}, at(100, 300, 1));   // far off to the side
  b.add(Model::UnitBox{}, at(100, 300, 200)); // the same spot, but scaled into view
  b.add(Model::UnitBox{}, at(50, 0, 1));
  b.add(Glow::GlowBox, at(-50, 0, 1));
  b.add(Model::Tanker{}, at(-50, 0, 1));  // no mesh: left alone
  const Camera cam = camera({0, 0, 10}, {100, 0, 10});
  drawing::cull_instances(b, r, cam.planes, {0, 0, 10});
  const auto& kept = b.models[Model::UnitBox{}];
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].model[3][0], 50);
  // This is the enlarged copy. Its sphere radius of 400 reaches into the view, and at about 316 m
  // from the eye it sorts between 50 and 400.
  EXPECT_EQ(kept[1].model[3][0], 100);
  EXPECT_EQ(kept[2].model[3][0], 400);
  // The list is emptied, but a lookup still finds it or makes an empty one, so either way nothing
  // is left to draw.
  EXPECT_TRUE(b.glows[Glow::GlowBox].empty());
  EXPECT_EQ(b.models[Model::Tanker{}].size(), 1u);
}

// ---- Coarse copies of far models ------------------------------------------------------------

// A renderer whose unit box (sphere radius 1 at the origin) has coarse levels below 100 and
// 20 pixels, the second without indices when `empty_last`.
WorldRenderer with_coarse_box(bool empty_last) {
  // The dune shares the fine mesh but gets no coarse levels, so it serves as the control for
  // models that must stay fine.
  WorldRenderer r;
  mesh::Mesh box = fake_mesh(36);
  box.radius = 1;
  r.models.emplace(Model::UnitBox{}, box);
  r.models.emplace(Model::Dune{}, box);
  r.coarse[Model::UnitBox{}].push_back({fake_mesh(12), 100});
  // Levels are listed from finer to coarser with falling bounds, which coarsen relies on when it
  // takes the last one that fits.
  r.coarse[Model::UnitBox{}].push_back({fake_mesh(empty_last ? 0 : 6), 20});
  return r;
}

// The distances 10 and 50 sit exactly on the bounds, where the strict comparison keeps the finer
// choice. The copy scaled by 10 shows that the size on screen decides, not the distance.
TEST(DrawCoarse, EachCopyGoesToTheCoarsestLevelItsSizeAllows) {
  // Focal 1000 px: a copy of scale s at distance d looks 1000 s / d pixels in radius.
  struct Case {
    float distance, scale;
    int level;  // -1 fine
  };
  const Case cases[] = {
      {5, 1, -1},     // 200 px
      {10, 1, -1},    // 100 px: not below 100
      {10.5f, 1, 0},  // 95 px
      {50, 1, 0},     // 20 px: not below 20
      {60, 1, 1},     // 17 px
      {60, 10, -1},   // scaled up: 167 px
      {1000, 1, 1},
  };
  // The second round takes the indices away from the coarser level. Copies that would have gone
  // there must fall back to level 0, not disappear.
  for (const bool empty_last : {false, true}) {
    const WorldRenderer r = with_coarse_box(empty_last);
    Batches b;
    for (const Case& c : cases) {
      b.add(Model::UnitBox{},
            instance(mesh::translation({c.distance, 0, 0}) * mesh::scaling({c.scale, c.scale, c.scale}),
                     kWhite));
      // The same positions without a scale, to show that distance alone moves nothing when a model
      // has no levels.
      b.add(Model::Dune{}, instance(mesh::translation({c.distance, 0, 0}), kWhite));
    }
    drawing::coarsen(b, r, {0, 0, 0}, 1000);
    std::vector<std::vector<float>> want(3);  // fine, level 0, level 1: the copies' x
    for (const Case& c : cases) {
      int level = c.level;
      if (empty_last && level == 1) level = 0;  // a level without indices is never chosen
      // Slot 0 holds the fine copies, so level -1 maps to 0, level 0 to 1 and level 1 to 2.
      // Filling them in case order also checks that moving keeps the order of the copies.
      want[static_cast<std::size_t>(level + 1)].push_back(c.distance);
    }
    const auto xs = [](const std::vector<lit::Instance>& list) {
      std::vector<float> out;
      for (const lit::Instance& i : list) out.push_back(i.model[3][0]);
      return out;
    };
    EXPECT_EQ(xs(b.models.at(Model::UnitBox{})), want[0]) << empty_last;
    ASSERT_TRUE(b.coarse.contains(Model::UnitBox{}));
    // Both levels have a list even when one is empty, so that positions keep matching the
    // renderer's levels.
    ASSERT_EQ(b.coarse.at(Model::UnitBox{}).size(), 2u);
    EXPECT_EQ(xs(b.coarse.at(Model::UnitBox{})[0]), want[1]) << empty_last;
    EXPECT_EQ(xs(b.coarse.at(Model::UnitBox{})[1]), want[2]) << empty_last;
    // A model without coarse copies keeps every copy.
    EXPECT_EQ(b.models.at(Model::Dune{}).size(), std::size(cases));
    EXPECT_FALSE(b.coarse.contains(Model::Dune{}));
  }
}

// Two ways to leave the batches alone: an infinite focal length, and a copy too near for any
// level. In both, no entry may appear in the coarse map.
TEST(DrawCoarse, NoFieldOfViewOrNoFarCopyMovesNothing) {
  const WorldRenderer r = with_coarse_box(false);
  frame::View view;
  view.size = {1280, 720};
  EXPECT_EQ(drawing::focal_pixels(view), INFINITY);
  view.fov = 1.0f;
  // Half of the 720 pixel height over the tangent of half the angle; the width of 1280 plays no
  // part.
  EXPECT_FLOAT_EQ(drawing::focal_pixels(view), 360 / std::tan(0.5f));

  Batches b;
  b.add(Model::UnitBox{}, instance(mesh::translation({1000, 0, 0}), kWhite));
  drawing::coarsen(b, r, {0, 0, 0}, INFINITY);
  EXPECT_EQ(b.models.at(Model::UnitBox{}).size(), 1u);
  EXPECT_TRUE(b.coarse.empty());
  // Moving the eye to 995 puts the copy 5 m away, so it looks 200 pixels big, above both bounds.
  drawing::coarsen(b, r, {995, 0, 0}, 1000);  // near: 200 px
  EXPECT_TRUE(b.coarse.empty());
}

// At a focal length of 1000 the boxes look 200, 33, 5 and 3.3 pixels big. One stays fine, one goes
// to the first level and two to the second.
TEST(DrawCoarse, DrawListsPutEachLevelAfterTheFineCopies) {
  const WorldRenderer r = with_coarse_box(false);
  const Camera cam = camera({0, 0, 0}, {100, 0, 0});
  const auto at = [](float x) { return instance(mesh::translation({x, 0, 0}), kWhite); };
  Batches b;
  for (const float x : {5.0f, 30.0f, 200.0f, 300.0f}) b.add(Model::UnitBox{}, at(x));
  b.add(Model::Dune{}, at(40));
  drawing::coarsen(b, r, {0, 0, 0}, 1000);
  const lit::DrawLists lists = drawing::draw_lists(r, b, cam.planes, false, {});
  // Dune, then the box's fine copy, its 100 px level, its 20 px level.
  EXPECT_EQ(ids(lists.opaque), (std::vector<uint32_t>{36, 36, 12, 6}));
  ASSERT_EQ(lists.opaque.size(), 4u);
  EXPECT_EQ(lists.opaque[1].instances.size(), 1u);
  EXPECT_EQ(lists.opaque[2].instances.size(), 1u);
  EXPECT_EQ(lists.opaque[3].instances.size(), 2u);
  // The farther of the two copies stays second, so the nearest-first order survives the move.
  EXPECT_EQ(lists.opaque[3].instances[1].model[3][0], 300);

  // Only far copies: no fine draw and no draw for the empty level.
  Batches far;
  far.add(Model::UnitBox{}, at(500));
  // At 500 m the copy looks 2 pixels big and goes to the last level, which leaves the fine list
  // and the first level empty.
  drawing::coarsen(far, r, {0, 0, 0}, 1000);
  EXPECT_EQ(ids(drawing::draw_lists(r, far, cam.planes, false, {}).opaque),
            (std::vector<uint32_t>{6}));
}

// ---- Lighting --------------------------------------------------------------------------------

TEST(DrawLighting, FixedSettingsFlatsAndTheFlame) {
  app::Session session;
  world::Place salt{"Salt Flats", {100, -200, 0}, 900, world::place_kind::salt_flats, 0};
  world::Place bone{"Bone Flats", {-300, 400, 0}, 700, world::place_kind::bone_flats, 0};
  session.world.places = {salt, bone};
  session.on_foot = true;  // no flame

  lit::Lighting l = drawing::lighting(session);
  EXPECT_EQ(l.sun_direction, (Vec3{-0.55f, -0.62f, -0.26f}));
  EXPECT_EQ(l.sun_color, (Vec3{1.25f, 0.98f, 0.72f}));
  EXPECT_EQ(l.sky_color, (Vec3{0.3f, 0.32f, 0.44f}));
  EXPECT_EQ(l.fog_color, (Vec3{0.92f, 0.76f, 0.62f}));
  EXPECT_FLOAT_EQ(l.fog_density, 0.00022f);
  EXPECT_EQ(l.fire_light, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(l.fire_color, (Vec3{3.0f, 1.4f, 0.4f}));
  // The flats are passed as centre x, centre y and radius; the centre's own height is dropped.
  EXPECT_EQ(l.salt_flats, (Vec3{100, -200, 900}));
  EXPECT_EQ(l.bone_flats, (Vec3{-300, 400, 700}));

  session.on_foot = false;
  session.bike = app::Bike::create({10, 20, 0}, 0);
  session.bike.speed = 150;
  const app::Flame flame = session.flame();
  // Stops the test if the bike has no flame at this speed, since the checks below would otherwise
  // compare against the wrong branch of lighting.
  ASSERT_GT(flame.length, 0);
  l = drawing::lighting(session);
  EXPECT_NEAR(l.fire_light[0], flame.origin.x + 3 * flame.direction.x, 1e-4f);
  EXPECT_NEAR(l.fire_light[1], flame.origin.y + 3 * flame.direction.y, 1e-4f);
  // The flame's direction is left out for the height, so this expects a level flame: 1.5 m above
  // its origin.
  EXPECT_NEAR(l.fire_light[2], flame.origin.z + 1.5f, 1e-4f);
  EXPECT_NEAR(l.fire_light[3], 8 + 0.08f * flame.length, 1e-4f);
  const app::Rgb light = flame.light_color();
  EXPECT_EQ(l.fire_color, (Vec3{light[0], light[1], light[2]}));

  // Without places the fallback place answers.
  session.world.places.clear();
  l = drawing::lighting(session);
  EXPECT_EQ(l.salt_flats, (Vec3{0, 0, 0}));
}

// ---- One frame of the real world ----------------------------------------------------------

// A PNG of RGBA rows, uncompressed (stored deflate blocks).
void write_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
               const std::vector<std::byte>& rgba) {
  // The usual CRC-32 table in its bit-reversed form, the checksum PNG puts after each chunk.
  // Building it here keeps the writer free of a compression library.
  std::vector<uint32_t> table(256);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  const auto crc = [&](const std::string& bytes) {
    // Starting from all ones and inverting at the end are part of the CRC-32 definition; a reader
    // would reject the chunk without them.
    uint32_t c = 0xffffffffu;
    for (const char b : bytes) c = table[(c ^ static_cast<uint8_t>(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
  };
  // PNG stores its numbers with the highest byte first, whatever the machine's own order.
  const auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    // Each row is preceded by a byte that names its filter, so the raw data is height * (1 + 4 *
    // width) bytes long: 147600 for 256 x 144.
    raw.push_back(0);  // no filter
    for (uint32_t i = 0; i < width * 4; ++i) {
      raw.push_back(static_cast<char>(rgba[(y * width) * 4 + i]));
    }
  }
  std::string z{"\x78\x01", 2};
  // A stored block has a 16-bit length, so it holds at most 65535 bytes. The 147600 bytes above go
  // out as blocks of 65535, 65535 and 16530.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const auto n = static_cast<uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
    // The first byte is 1 on the last block alone and tells the reader where the stream ends.
    z.push_back(at + n == raw.size() ? 1 : 0);
    // The length and then its complement, each with the low byte first, unlike the numbers of PNG
    // itself.
    z += std::string{char(n & 0xff), char(n >> 8), char(~n & 0xff), char((~n >> 8) & 0xff)};
    z.append(raw, at, n);
  }
  // Adler-32 over the uncompressed bytes, which closes the zlib stream. Taking the remainder at
  // each step keeps both sums far from overflowing.
  uint32_t a = 1, b = 0;
  for (const char ch : raw) {
    a = (a + static_cast<uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  z += be32((b << 16) | a);
  // The length is given explicitly here and in the header chunk, since a plain C string would end
  // at the first zero byte.
  std::string out{"\x89PNG\r\n\x1a\n", 8};
  for (const auto& [type, data] :
       std::vector<std::pair<std::string, std::string>>{
           {"IHDR", be32(width) + be32(height) + std::string{"\x08\x06\x00\x00\x00", 5}},
           {"IDAT", z},
           {"IEND", ""}}) {
    // The checksum covers the chunk's type and data but not the length in front of them.
    out += be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  }
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The frame as a picture to look at, where $DOVR_TEST_PICTURES asks for one.
void keep_picture(const std::string& name, uint32_t width, uint32_t height, const std::vector<std::byte>& rgba) {
  // Without a folder nothing is written, so ordinary test runs leave no files behind.
  if (const auto folder = common::testing::picture_folder()) write_png(*folder / name, width, height, rgba);
}

// The frame against the one the renderer drew before its speed work (checked in beside the
// tests): the mean difference below 1/255 per channel and at most 0.5% of the pixels off by
// more than 8/255 in any channel.
void expect_close_to_before(const std::vector<std::byte>& rgba, uint32_t width, uint32_t height,
                            const std::string& name) {
  const std::string path = std::string(DOVR_SCENE_TESTDATA) + "/" + name + "_before.png";
  int w = 0, h = 0, channels = 0;
  // Asking for four channels makes the loaded rows match the RGBA bytes of the frame even if the
  // file has no alpha.
  unsigned char* before = stbi_load(path.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(before, nullptr) << path << ": " << stbi_failure_reason();
  // Takes ownership straight after the null check, so the failing ASSERTs below, which return
  // early, still free the picture.
  const std::unique_ptr<unsigned char, void (*)(void*)> owned(before, stbi_image_free);
  ASSERT_EQ(w, static_cast<int>(width)) << name;
  ASSERT_EQ(h, static_cast<int>(height)) << name;
  // The loop reads both pictures by the same index, so the sizes have to agree before it starts.
  ASSERT_EQ(rgba.size(), std::size_t{width} * height * 4) << name;
  uint64_t sum = 0;
  std::size_t far_off = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    int worst = 0;
    // Alpha is left out. The worst of the three colour channels decides whether the pixel counts
    // as far off.
    for (std::size_t k = 0; k < 3; ++k) {
      const int d = std::abs(std::to_integer<int>(rgba[i + k]) - int{before[i + k]});
      sum += static_cast<uint64_t>(d);
      worst = std::max(worst, d);
    }
    if (worst > 8) ++far_off;
  }
  const double pixels = double(width) * height;
  EXPECT_LT(double(sum) / (pixels * 3), 1.0) << name << ": mean difference per channel";
  // For 256 x 144 this allows 184 pixels out of 36864. Together the two limits catch a slight
  // shift of the whole picture as well as a small area that is plainly wrong.
  EXPECT_LE(double(far_off) / pixels, 0.005) << name << ": share of pixels off by more than 8";
}

// One full pass through the renderer on a real device, checked in several ways: against the stored
// picture, for device errors, for empty sky, for black pixels, and for a road that stands out from
// the sand.
TEST(DrawFrame, WestHighwayNearTheBridge) {
  constexpr uint32_t kWidth = 256, kHeight = 144;
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  const gpu::testing::Headless& gpu = *h;

  app::App app = app::App::create(app::Save{}, std::nullopt);
  const world::World& world = app.session.world;
  // The camera is placed by the first chasm, so a world without one has to stop the test before
  // front() is called.
  ASSERT_FALSE(world.chasms.empty());
  const world::Chasm& chasm = world.chasms.front();
  const float mid_x = (chasm.min_x + chasm.max_x) / 2;

  // On the highway 90 m before the chasm's west edge, looking along it at the bridge.
  const world::roads::Road west = world.road(world::RoadId::West);
  // Asks the road for its point nearest to the chasm's middle. Only the y of the result is used,
  // as the height of the line of sight across the map.
  const float road_y = west.nearest({mid_x, 1000, 0}).position.y;
  app::ChaseCamera& camera = app.session.camera;
  camera.eye = {chasm.min_x - 90, road_y, 6};
  camera.target = {mid_x, road_y, 2};
  camera.fov = 1.05f;
  frame::View view;
  view.view_projection = camera.view_projection(float(kWidth) / kHeight);
  view.size = {kWidth, kHeight};
  view.eye = {camera.eye.x, camera.eye.y, camera.eye.z};
  view.target = {camera.target.x, camera.target.y, camera.target.z};
  // Must agree with the camera that made the projection: draw takes the focal length from this
  // field, while the planes come from the matrix.
  view.fov = camera.fov;
  view.time = 12.5f;

  WorldRenderer renderer =
      WorldRenderer::create(gpu.device, gpu::TextureFormat::Rgba8Unorm, world);
  const auto color = gpu.device.create_texture(
      {.label = "color",
       .size = {kWidth, kHeight, 1},
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  // CopySrc is needed on the depth texture too, because the sky check reads it back.
  const auto depth = gpu.device.create_texture(
      {.label = "depth",
       .size = {kWidth, kHeight, 1},
       .format = gpu::TextureFormat::Depth32Float,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  const auto encoder = gpu.device.create_command_encoder({.label = "frame"});
  renderer.draw(gpu.device, gpu.queue, encoder,
                {.color = color.create_view(), .depth = depth.create_view()}, view, app);
  // The draw has merely been recorded up to here; the textures hold the frame once the queue has
  // run it.
  gpu.queue.submit(encoder.finish());

  const auto bytes = gpu::testing::read_texture(gpu.device, color);
  const auto depth_bytes = gpu::testing::read_texture(gpu.device, depth);
  ASSERT_EQ(bytes.size(), std::size_t{kWidth} * kHeight * 4);
  std::vector<float> depths(std::size_t{kWidth} * kHeight);
  // Copied rather than cast, since the bytes come from a buffer that does not hold float objects.
  std::memcpy(depths.data(), depth_bytes.data(), depths.size() * sizeof(float));
  keep_picture("west_highway_bridge.png", kWidth, kHeight, bytes);
  expect_close_to_before(bytes, kWidth, kHeight, "west_highway_bridge");
  if (gpu.errors) {
    EXPECT_TRUE(gpu.errors->empty()) << gpu.errors->front();
  }

  const auto rgb = [&](uint32_t x, uint32_t y) {
    const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
    return std::array<int, 3>{std::to_integer<int>(bytes[i]), std::to_integer<int>(bytes[i + 1]),
                              std::to_integer<int>(bytes[i + 2])};
  };
  const auto brightness = [&](uint32_t x, uint32_t y) {
    const auto c = rgb(x, y);
    return c[0] + c[1] + c[2];
  };
  const auto pixel_of = [&](const Vec3& p) {
    // Projects a world point and divides by w, then maps -1..1 to pixels. The y axis is flipped
    // because rows count from the top.
    const auto clip = matrix::project(view.view_projection, {p[0], p[1], p[2]});
    const float x = (clip[0] / clip[3] + 1) / 2 * kWidth;
    const float y = (1 - clip[1] / clip[3]) / 2 * kHeight;
    return std::array<uint32_t, 2>{static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
  };

  // The sky fills the top rows: nothing there is nearer than the far plane.
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(depths[y * kWidth + x], 1.0f) << x << "," << y;
    }
  }
  // No black holes and no NaN (which lands as black): every pixel is lit or fogged.
  int darkest = 255 * 3;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) darkest = std::min(darkest, brightness(x, y));
  }
  EXPECT_GT(darkest, 30);
  // The asphalt on the road before the chasm is darker than the sand beside it.
  const float ahead = chasm.min_x - 54;
  const auto road = pixel_of({ahead, road_y, 0.08f});
  // A whole road width plus 10 m to the side, so the sample lies clearly beyond the road's edge.
  const auto sand = pixel_of({ahead, road_y + west.width + 10, 0});
  // The projected points must fall inside the picture before they are used as indices below.
  ASSERT_LT(road[0], kWidth);
  ASSERT_LT(road[1], kHeight);
  ASSERT_LT(sand[0], kWidth);
  ASSERT_LT(sand[1], kHeight);
  // Something solid must have been drawn at this pixel, otherwise the comparison would measure the
  // sky.
  EXPECT_LT(depths[road[1] * kWidth + road[0]], 1.0f);
  EXPECT_LT(brightness(road[0], road[1]) + 60, brightness(sand[0], sand[1]))
      << "road " << road[0] << "," << road[1] << " sand " << sand[0] << "," << sand[1];
}

// ---- Frames with props: the town and the camp ----------------------------------------------

frame::View view_between(const app::ChaseCamera& base, const Vec3& eye, const Vec3& target,
                         uint32_t width, uint32_t height, float time) {
  // Starts from a copy, so camera settings that are not set here carry over and the app's own
  // camera stays as it was.
  app::ChaseCamera camera = base;
  camera.eye = {eye[0], eye[1], eye[2]};
  camera.target = {target[0], target[1], target[2]};
  camera.fov = 1.0f;
  frame::View view;
  view.view_projection = camera.view_projection(float(width) / height);
  view.size = {width, height};
  view.eye = eye;
  view.target = target;
  // Taken from the camera used for the projection, so the focal length and the matrix describe the
  // same view.
  view.fov = camera.fov;
  view.time = time;
  return view;
}

// Draws one frame into textures of its own and returns the colours. The renderer is not const,
// since drawing moves its wheel spins; with an unchanged session clock a second call leaves them
// where they are.
std::vector<std::byte> render(const gpu::testing::Headless& gpu, WorldRenderer& renderer,
                              const frame::View& view, const app::App& app) {
  const gpu::Extent3d size{view.size.width, view.size.height, 1};
  const auto color = gpu.device.create_texture(
      {.label = "color",
       .size = size,
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  // The depth is never read back here, so render use alone is enough.
  const auto depth = gpu.device.create_texture({.label = "depth",
                                                .size = size,
                                                .format = gpu::TextureFormat::Depth32Float,
                                                .usage = gpu::TextureUsage::RenderAttachment});
  const auto encoder = gpu.device.create_command_encoder({.label = "frame"});
  renderer.draw(gpu.device, gpu.queue, encoder,
                {.color = color.create_view(), .depth = depth.create_view()}, view, app);
  gpu.queue.submit(encoder.finish());
  return gpu::testing::read_texture(gpu.device, color);
}

// The share of pixels whose colour changes by more than a little.
double changed_share(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
    int d = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      d += std::abs(std::to_integer<int>(a[i + k]) - std::to_integer<int>(b[i + k]));
    }
    // The three channel differences are added up, and a sum of 24 or less passes as noise. Both
    // pictures must have the same size.
    if (d > 24) ++changed;
  }
  return double(changed) / double(a.size() / 4);
}

// Renders the view with the world's props and without them; the props must show.
void expect_props_show(app::App& app, const Vec3& eye, const Vec3& target, const char* png) {
  constexpr uint32_t kWidth = 480, kHeight = 270;
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  const gpu::testing::Headless& gpu = *h;
  // Built once, while the props are still there, and used for both frames. The two pictures then
  // differ through the placing of props and not through newly built meshes.
  WorldRenderer renderer =
      WorldRenderer::create(gpu.device, gpu::TextureFormat::Rgba8Unorm, app.session.world);
  const frame::View view = view_between(app.session.camera, eye, target, kWidth, kHeight, 12.5f);

  const std::vector<std::byte> with = render(gpu, renderer, view, app);
  ASSERT_EQ(with.size(), std::size_t{kWidth} * kHeight * 4);
  keep_picture(png, kWidth, kHeight, with);
  // The stem drops the extension, so town.png is compared with town_before.png.
  expect_close_to_before(with, kWidth, kHeight, std::filesystem::path(png).stem().string());
  app.session.world.props.clear();
  // Brings the world's lookups in line with the emptied list before it is drawn again.
  app.session.world.reindex();
  const std::vector<std::byte> without = render(gpu, renderer, view, app);
  if (gpu.errors) {
    EXPECT_TRUE(gpu.errors->empty()) << gpu.errors->front();
  }
  // At 480 x 270 that is more than 3888 of 129600 pixels, well above what noise should reach.
  EXPECT_GT(changed_share(with, without), 0.03) << png;
}

TEST(DrawFrame, TownShowsProps) {
  app::App app = app::App::create(app::Save{}, std::nullopt);
  const vector::Vector c = layout::town_center(app.session.world);
  // Stands 36 m and 30 m off the centre and 7 m up, looking down into the town.
  expect_props_show(app, {c.x - 36, c.y - 30, 7}, {c.x, c.y, 2}, "town.png");
}

TEST(DrawFrame, CampShowsProps) {
  app::App app = app::App::create(app::Save{}, std::nullopt);
  // In the camp mission: its huts, hall and searchlight masts stand, the lights sweep.
  app.session.run =
      app::mission::Run::create(story::Mission::DenOfJackals, {}, app.session.world);
  // A fixed time into the mission holds moving parts at one moment, which the comparison with a
  // stored picture needs.
  app.session.run->elapsed = 4;
  const vector::Vector c = layout::camp_center(app.session.world);
  // Farther off and higher than in the town, 22 m up, to take in the larger camp from above.
  expect_props_show(app, {c.x - 70, c.y - 55, 22}, {c.x, c.y, 2}, "camp.png");
}

}  // namespace
}  // namespace draw_test
}  // namespace scene
