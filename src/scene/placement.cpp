/*
 * Turns the state of the session and the running mission into instances, each a transform plus a
 * tint, filed under the mesh or glow they are drawn with. `set_pieces` is the entry point for a
 * frame and runs the roadside, mission, gate, observatory, marker and player placements in that
 * order. They share `placed` for position and heading and `put_bike` for whatever rides on two
 * wheels. Matrices multiply column vectors, so in each product the rightmost factor acts first.
 * The state is read and not changed; wheel angles come in through `Spins`, and the other motion is
 * computed from the time passed in.
 */
#include "scene/placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/mission.h"
#include "app/roadside.h"
#include "app/session.h"
#include "scene/world_renderer.h"
#include "world/layout.h"
#include "world/world.h"

namespace scene {

namespace {

using matrix::Matrix4;
using mesh::Vec3;
using vector::Vector;

// The wheel axles in the bike's frame.
constexpr Vec3 kFrontAxle{1.93f, 0.0f, 0.5f};
// The axle heights, 0.5 and 0.47, equal the radii by which `Spin` turns distance into angle.
// Changing one without the other would make the tyres slip or leave the ground.
constexpr Vec3 kRearAxle{-1.45f, 0.0f, 0.47f};

// How far the searchlight beam reaches, and its far end's half-width and half-height.
constexpr float kBeamReach = 48.0f;
// 48 * tan(0.32), so the cone opens 0.32 rad to either side at its far end. It has to be
// recomputed if the reach changes.
constexpr float kBeamHalfWidth = 15.906691f;
// 0.6 of the half-width, which makes the beam flatter than it is wide.
constexpr float kBeamHalfHeight = 9.544015f;

Vec3 at(const Vector& v) { return {v.x, v.y, v.z}; }

// The slope of the direction is dropped: pieces turned by this stay upright on a climbing road. A
// direction of (0, 1) gives pi/2.
float yaw_of(const Vector& direction) { return std::atan2(direction.y, direction.x); }

// Riders and spins are matched by index, so both lists must keep the same order.
void put_raiders(Batches& batches, std::span<const app::actors::Raider> raiders,
                 const std::vector<Spin>& spins) {
  for (std::size_t i = 0; i < raiders.size(); ++i) {
    const app::actors::Raider& r = raiders[i];
    // The spin list may be shorter than the list of riders; those beyond its end get unturned
    // wheels instead of a read past the end.
    const Spin spin = i < spins.size() ? spins[i] : Spin{};
    put_bike(batches, 2, placed(at(r.position), r.heading), placement::rider_tint(r.burn, r.down),
             spin.front, spin.rear);
  }
}

// The head swings around `base` by at most `swing`, one full sweep per `period`. The glow cone
// hangs off the head's matrix, so both always share position and yaw.
void put_searchlight(Batches& batches, const app::actors::Searchlight& light, float t) {
  const float yaw =
      light.base + light.swing * std::sin(2 * std::numbers::pi_v<float> * t / light.period +
                                          light.phase);
  // The lamp sits 12.5 above the light's position, and this absolute height also sets the pitch,
  // taking the ground as z = 0. For a position at z = 1, h is 13.5 and the pitch atan(13.5 / 48),
  // about 0.274 rad.
  const float h = light.position.z + 12.5f;
  const Matrix4 head = placed({light.position.x, light.position.y, h}, yaw);
  batches.add(Model::SearchlightHead{}, instance(head, kWhite));
  // Pitched down so that the axis would meet the ground at the beam's reach.
  batches.add(Glow::LightCone,
              instance(head * mesh::rotation_about_y(std::atan(h / kBeamReach)) *
                           mesh::scaling({kBeamReach, kBeamHalfWidth, kBeamHalfHeight}),
                       {1, 1, 1, 0.22f}));
}

void put_crawler(Batches& batches, const app::actors::Crawler& crawler) {
  const float a = crawler.heading;
  batches.add(Model::CrawlerHull{}, instance(placed(at(crawler.position), a), kWhite));
  // The index ties a tread's burn level to its place on the hull, since `tread_position` takes the
  // same index. The mesh goes 2.5 below that point.
  for (std::size_t i = 0; i < crawler.treads.size(); ++i) {
    const Vector q = crawler.tread_position(i);
    batches.add(Model::CrawlerTread{},
                instance(placed({q.x, q.y, q.z - 2.5f}, a), placement::tread_tint(crawler.treads[i])));
  }
  for (const Vector& mine : crawler.mines) {
    batches.add(Model::Mine{}, instance(mesh::translation(at(mine)), kWhite));
  }
}

void put_last_crawler(Batches& batches, const app::mission::states::LastBeacon& last) {
  const Vector c = last.crawler_at;
  // Phase 0 shows the deck with its valves; any other phase shows the wreck. The early return
  // keeps the two from being drawn on top of each other.
  if (last.phase == 0) {
    batches.add(Model::CrawlerDeck{}, instance(mesh::translation(at(c)), kWhite));
    for (const app::mission::Valve& valve : last.valves) {
      batches.add(Model::Valve{},
                  instance(mesh::translation(at(valve.position)), placement::valve_tint(valve.open)));
    }
    return;
  }
  // The wreck: sunk, turned and tipped, whatever the heading was.
  batches.add(Model::CrawlerHull{},
              instance(placed({c.x, c.y, c.z - 4}, 0.3f) * mesh::rotation_about_x(0.08f),
                       {0.4f, 0.35f, 0.32f, 0}));
}

}  // namespace

// The turn comes first and the move second, so the piece spins about its own origin. With position
// (10, -4, 2) and yaw pi/2, the local point (1, 0, 0) lands on (10, -3, 2).
Matrix4 placed(const Vec3& position, float yaw) {
  return mesh::translation(position) * mesh::rotation_z(yaw);
}

// Wheel matrices are built from the inside out: spin about the wheel's centre, move to the axle,
// then apply the bike's transform. Lean and heading therefore carry over to the wheels. Swapping
// spin and axle offset would swing the wheels around the bike's origin.
void put_bike(Batches& batches, uint8_t kind, const Matrix4& transform, const Tint& tint,
              float front, float rear) {
  batches.add(Model::BikeBody{kind}, instance(transform, tint));
  batches.add(Model::Wheel{kind, false},
              instance(transform * mesh::translation(kFrontAxle) * mesh::rotation_about_y(front),
                       tint));
  batches.add(Model::Wheel{kind, true},
              instance(transform * mesh::translation(kRearAxle) * mesh::rotation_about_y(rear),
                       tint));
}

// Heat matters only while unlit, where it drives the tint. Once lit, the pyre has a fixed tint and
// gains a flame 1 unit above its base.
void WorldRenderer::beacon(Batches& batches, const Vec3& p, float heat, bool lit, float t) {
  if (!lit) {
    batches.add(Model::Pyre{}, instance(mesh::translation(p), placement::pyre_tint(heat)));
    return;
  }
  batches.add(Model::Pyre{}, instance(mesh::translation(p), {1.4f, 0.7f, 0.35f, 0.3f}));
  // The flame turns slowly and flickers in height, each with its own phase.
  const float height = 1 + 0.12f * std::sin(11 * t + p[0]);
  batches.add(Glow::FlameGlow,
              instance(placed({p[0], p[1], p[2] + 1}, 0.7f * t) * mesh::scaling({1, 1, height}),
                       {1, 0.55f, 0.15f, 0.85f}));
}

void WorldRenderer::race_gates(Batches& batches, const world::World& world, bool racing,
                               uint64_t next_gate) {
  const world::roads::Road road = world.road(world::RoadId::Ring);
  for (uint64_t i = 0; i < 8; ++i) {
    const Vector g = layout::race_gate(world, i);
    const Vector dir = road.nearest(g).direction;
    // At most one gate is lit. A `next_gate` of 8 or more matches no index, so all eight stay
    // white after the last one.
    const Tint tint = racing && i == next_gate ? Tint{1.6f, 1.4f, 1.2f, 1.0f} : kWhite;
    batches.add(Model::RaceGate{}, instance(placed(at(g), yaw_of(dir)), tint));
  }
}

void WorldRenderer::observatory_pieces(Batches& batches, const world::World& world,
                                       const app::mission::Run* run) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  const Vector lens = layout::lens(world);
  batches.add(Model::Lens{}, instance(placed(at(lens), kQuarter), kWhite));
  batches.add(Model::Telescope{}, instance(placed(at(layout::telescope(world)), kQuarter), kWhite));

  // Null both without a run and when the run is in another mission; either way the mirrors come
  // from the world layout and there is no beam.
  const auto* sol = run ? std::get_if<app::mission::states::OldSol>(&run->actors.state) : nullptr;
  // A mirror's step counts eighths of a full turn, so step 2 faces pi/2.
  const auto put_mirror = [&](const Vector& position, uint8_t step) {
    batches.add(Model::Mirror{},
                instance(placed(at(position), step * 2 * std::numbers::pi_v<float> / 8), kWhite));
  };
  if (!sol) {
    for (const layout::MirrorSpot& spot : layout::mirror_spots(world)) {
      put_mirror(spot.position, spot.step);
    }
    return;
  }
  // The mission's own mirrors take the place of the layout's, which were skipped above, so they
  // show the steps the player has set.
  for (const app::mission::Mirror& mirror : sol->mirrors) put_mirror(mirror.position, mirror.step);

  // Traced again from the current mirrors on each call, so the drawn beam follows a turned mirror
  // at once.
  const std::vector<Vector> path = app::mission::beam_path(world, sol->mirrors).points;
  const Vector lift{0, 0, 2.3f};
  // Written as k + 1 < size because size - 1 would wrap around for an empty path. Paths of zero or
  // one point draw nothing.
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const Vector a = path[k] + lift;
    const Vector b = path[k + 1] + lift;
    const Vector ab = b - a;
    // The floor keeps the division below from being 0 / 0 when two points coincide.
    const float length = std::max(std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z), 1e-4f);
    // Rounding can push the ratio just past 1 for a vertical segment, and asin would then return
    // NaN.
    const float pitch = std::asin(std::clamp(ab.z / length, -1.0f, 1.0f));
    batches.add(Glow::GlowBox,
                instance(placed(at(a), std::atan2(ab.y, ab.x)) * mesh::pitch_up(pitch) *
                             mesh::scaling({length, 0.35f, 0.35f}),
                         {1, 0.92f, 0.6f, 0.85f}));
  }
  // The flare follows the mission's flag, not the path traced above.
  if (sol->beam_reached) {
    batches.add(Glow::FlameGlow,
                instance(mesh::translation({lens.x, lens.y, lens.z + 2}) *
                             mesh::scaling({0.4f, 0.4f, 0.4f}),
                         {1, 0.95f, 0.7f, 0.8f}));
  }
}

namespace placement {

// Clamping keeps out-of-range heat at the end colours. Heat 0.5 gives {1.5, 1, 0.75, 0.15}.
Tint pyre_tint(float heat) {
  const float d = std::clamp(heat, 0.0f, 1.0f);
  return {1 + d, 1, 1 - 0.5f * d, 0.3f * d};
}

// Being wrecked wins over any burn level. The burn is not clamped here, so callers should keep it
// from 0 to 1 for tints in the intended range.
Tint rider_tint(float burn, bool wrecked) {
  if (wrecked) return {0.25f, 0.22f, 0.2f, 0};
  return {1 + 1.5f * burn, 1, 1 - 0.5f * burn, 0.4f * burn};
}

// The tint jumps at burn 1: just below it approaches {4.4, 1.4, 0.4, 1}, and from 1 on it is the
// dark colour. The fourth channel grows with the square, so half burn gives only 0.25.
Tint tread_tint(float burn) {
  if (burn >= 1) return {0.3f, 0.26f, 0.24f, 0};
  const float w = std::max(burn, 0.0f);
  return {1 + 3.4f * w, 1 + 0.4f * w, 1 - 0.6f * w, w * w};
}

Tint tanker_tint(float heat) {
  const float h = std::clamp(heat, 0.0f, 1.0f);
  return {1 + 1.2f * h, 1, 1 - 0.4f * h, 0.35f * h};
}

Tint valve_tint(bool open) {
  return open ? Tint{0.6f, 1.6f, 0.6f, 0.5f} : Tint{1.6f, 0.5f, 0.4f, 0.4f};
}

Tint player_tint(float crash_timer) {
  return crash_timer > 0 ? Tint{0.5f, 0.45f, 0.42f, 0} : kWhite;
}

// Flames run on the session clock here, while mission beacons use the run's elapsed time.
void roadside(Batches& batches, const app::Session& session, const Spins& spins) {
  namespace roadlife = app::roadlife;
  const auto& active = session.road_life.active;
  if (active) {
    if (const auto* cache = std::get_if<roadlife::FuelCache>(&active->activity)) {
      for (const app::actors::Beacon& can : cache->cans) {
        WorldRenderer::beacon(batches, at(can.position), can.heat, can.lit, session.clock);
      }
    } else if (const auto* ambush = std::get_if<roadlife::Ambush>(&active->activity)) {
      put_raiders(batches, ambush->raiders, spins.ambushers);
    } else if (const auto* rival = std::get_if<roadlife::Rival>(&active->activity)) {
      put_bike(batches, 2, placed(at(rival->position), rival->heading), kWhite, spins.rival.front,
               spins.rival.rear);
    }
  }
  // Gates come from `road_life` itself and not from the branches above, so an activity without a
  // branch, such as a time trial, still shows its gates.
  for (const Vector& g : session.road_life.gates()) {
    const Vector dir = session.world.nearest_road(g).direction;
    batches.add(Model::RaceGate{}, instance(placed(at(g), yaw_of(dir)), kWhite));
  }
}

void mission_actors(Batches& batches, const app::mission::Run& run, const Spins& spins) {
  namespace states = app::mission::states;
  const float t = run.elapsed;
  // The lambda is compiled once per state type, and `if constexpr` drops the branches whose
  // members that type lacks. A state that matches no branch adds nothing here.
  std::visit(
      [&](const auto& state) {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, states::FirstLight>) {
          for (const app::actors::Beacon& pyre : state.pyres) {
            WorldRenderer::beacon(batches, at(pyre.position), pyre.heat, pyre.lit, t);
          }
        } else if constexpr (std::is_same_v<State, states::JackalTail>) {
          put_raiders(batches, state.raiders, spins.raiders);
        } else if constexpr (std::is_same_v<State, states::FuelLine>) {
          // Escorts use the same spin list as the raiders of the other missions; a run holds one
          // state at a time, so the lists cannot collide.
          put_raiders(batches, state.escorts, spins.raiders);
          if (!state.destroyed) {
            batches.add(Model::Tanker{},
                        instance(placed(at(state.tanker.position), state.tanker.heading),
                                 tanker_tint(state.heat)));
          }
        } else if constexpr (std::is_same_v<State, states::VexDuel>) {
          put_bike(batches, 1, placed(at(state.vex.position), state.vex.heading), kWhite,
                   spins.duel.front, spins.duel.rear);
        } else if constexpr (std::is_same_v<State, states::DenOfJackals>) {
          for (const app::actors::Searchlight& light : state.searchlights) {
            put_searchlight(batches, light, t);
          }
        } else if constexpr (std::is_same_v<State, states::Bonegrinder>) {
          put_raiders(batches, state.raiders, spins.raiders);
          put_crawler(batches, state.crawler);
        } else if constexpr (std::is_same_v<State, states::LastBeacon>) {
          put_last_crawler(batches, state);
          WorldRenderer::beacon(batches, at(state.beacon.position), state.beacon.heat,
                                state.beacon.lit, t);
        }
      },
      run.actors.state);
}

void objective_markers(Batches& batches, const world::World& world, const app::mission::Run& run,
                       float time) {
  const float s = 1 + 0.08f * std::sin(3 * time);
  for (const app::mission::Objective& objective : run.objectives(world)) {
    // Points into the current objective, so it is used within this pass of the loop and not kept.
    const Vector* target = nullptr;
    if (const auto* point = std::get_if<app::mission::objective::Point>(&objective)) {
      target = &point->target;
    } else if (const auto* spot = std::get_if<app::mission::objective::Interact>(&objective)) {
      target = &spot->target;
    }
    if (!target) continue;
    // On the terrain under the target, whatever the target's own height.
    const float ground = world.height_at(*target);
    batches.add(Glow::MarkerBeam,
                instance(placed({target->x, target->y, ground}, 0.5f * time) *
                             mesh::scaling({s, s, 1}),
                         {1, 1, 1, 0.55f}));
  }
}

void player_bike(Batches& batches, const app::Session& session, const Spins& spins) {
  const app::Bike& bike = session.bike;
  // Strictly below: at exactly -100 the bike is still drawn.
  if (bike.position.z < -100) return;
  // The parked bike stands upright.
  const float lean = session.on_foot ? 0.0f : bike.lean + bike.roll_angle();
  // The lean sits to the right of the heading, so the bike rolls about its own long axis whichever
  // way it faces.
  put_bike(batches, 0, placed(at(bike.position), bike.heading) * mesh::rotation_about_x(lean),
           player_tint(bike.crash_timer), spins.player.front, spins.player.rear);
}

void set_pieces(Batches& batches, const app::Session& session, const Spins& spins, float time) {
  const world::World& world = session.world;
  // Borrowed from the session's optional for the length of this call; null when no mission is
  // running.
  const app::mission::Run* run = session.run ? &*session.run : nullptr;
  roadside(batches, session, spins);
  if (run) mission_actors(batches, *run, spins);
  // Every frame, once: the duel only lights the next gate.
  const auto* duel = run ? std::get_if<app::mission::states::VexDuel>(&run->actors.state) : nullptr;
  WorldRenderer::race_gates(batches, world, duel != nullptr, duel ? duel->gates : 0);
  WorldRenderer::observatory_pieces(
      batches, world,
      run && std::holds_alternative<app::mission::states::OldSol>(run->actors.state) ? run
                                                                                      : nullptr);
  if (run) objective_markers(batches, world, *run, time);
  player_bike(batches, session, spins);
}

}  // namespace placement

}  // namespace scene
