/*
 * Turns game events and game state into particles, and those into the sprite and volume lists of a
 * frame. One-off events come in through react; update runs once per tick, advances the clocks,
 * feeds the lasting effects and then moves the particles. Both write the same particle list,
 * generator and pyres. For drawing, prepare reads this state without changing it, and draw passes
 * the result to the GPU part.
 */
#include "fx/effects.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numeric.h"
#include "fx/blasts.h"
#include "fx/guns.h"

namespace fx {

namespace {

using app::Session;
namespace states = app::mission::states;

// Heading 0 points along +x and grows toward +y; z stays 0, so speeds derived from it are level.
Vector heading_vector(float h) { return {std::cos(h), std::sin(h), 0.0f}; }

// Null both without a run and when the run holds another mission's state, so callers need a single
// test. The pointer refers into the session and ends with that state.
template <class State>
const State* state_of(const Session& session) {
  if (!session.run) return nullptr;
  return std::get_if<State>(&session.run->actors.state);
}

// Settings opened from the pause screen still count as paused; opened from elsewhere they do not,
// and the effects keep running.
bool paused(const app::App& app) {
  return app.screen == app::Screen::Paused ||
         (app.screen == app::Screen::Settings && app.previous == app::Screen::Paused);
}

// The lit beacons whose pyres must burn.
std::vector<Vector> lit_beacons(const Session& session) {
  std::vector<Vector> out;
  if (const auto* first = state_of<states::FirstLight>(session)) {
    for (const auto& b : first->pyres) {
      if (b.lit) out.push_back(b.position);
    }
  } else if (const auto* last = state_of<states::LastBeacon>(session)) {
    if (last->beacon.lit) out.push_back(last->beacon.position);
  }
  return out;
}

// Reads *session.run without a check, so a run must exist. Entries are rebuilt from the state on
// each call, so a fire ends as soon as its condition does.
std::vector<Blaze> blazes(const Session& session) {
  std::vector<Blaze> out;
  const app::mission::Run& run = *session.run;
  for (const app::actors::Raider& r : run.actors.raiders()) {
    Blaze b{r.position + Vector{0.0f, 0.0f, 1.0f}, heading_vector(r.heading) * r.speed, 0, 0, 0};
    if (r.down) {
      b.radius = 1.8f;
      b.flame = 1.0f;
      b.smoke = 1.0f;
    } else if (r.burn > 0.05f) {
      b.radius = 1.2f;
      // A burning raider only smokes up to burn 0.45; flames grow from there, so 0.75 gives flame
      // 0.6.
      b.flame = std::max((r.burn - 0.45f) * 2.0f, 0.0f);
      b.smoke = r.burn;
    } else {
      continue;
    }
    out.push_back(b);
  }
  if (const auto* bone = state_of<states::Bonegrinder>(session)) {
    const app::actors::Crawler& c = bone->crawler;
    for (std::size_t i = 0; i < 4; ++i) {
      const float b = c.treads[i];
      if (!(b > 0.02f)) continue;
      // Flame starts above 0.5 and steps up at 1: a value of 0.8 gives flame 0.3 and smoke 1.2,
      // while 1 or more gives 1.4 and 1.5.
      out.push_back({c.tread_position(i), heading_vector(c.heading) * c.speed(), 4.0f,
                     b < 1.0f ? std::max(b - 0.5f, 0.0f) : 1.4f, std::min(b, 1.0f) * 1.5f});
    }
  }
  if (const auto* fuel = state_of<states::FuelLine>(session)) {
    const float v = fuel->heat;
    if (!fuel->destroyed && v > 0.02f) {
      const app::actors::RoadRunner& t = fuel->tanker;
      // Smoke follows the heat at once, flames start above 0.6: heat 0.8 gives flame 0.5 and smoke
      // 1.12, heat 1 gives 1.0 and 1.4.
      out.push_back({t.position + Vector{0.0f, 0.0f, 2.5f}, heading_vector(t.heading) * t.speed,
                     3.0f, std::max((v - 0.6f) * 2.5f, 0.0f), 1.4f * v});
    }
  }
  return out;
}

Vector rider_position(const Session& session) {
  return session.on_foot ? session.walker.position : session.bike.position;
}

Vector camera_forward(const Session& session) {
  const auto& cam = session.camera;
  // The fallback covers an eye that coincides with its target, where there is no direction to
  // take.
  return unit_or(cam.target - cam.eye, {1.0f, 0.0f, 0.0f});
}

}  // namespace

// Derives the camera axes from eye and target alone and packs them with the matrix, clock, fog and
// subject. Spare fourth components carry further values, so the order here must match what reads
// the block.
Globals make_globals(const frame::View& view, float clock, Vec4 subject) {
  const Vector eye{view.eye[0], view.eye[1], view.eye[2]};
  const Vector target{view.target[0], view.target[1], view.target[2]};
  const Vector to = target - eye;
  // The lower bound avoids a division by zero; with eye and target equal, f becomes the zero
  // vector.
  const Vector f = to / std::max(length(to), 1e-4f);
  Globals g;
  for (int c = 0; c < 4; ++c) {
    // Stored column by column: the entry in column c, row r lands at 4 * c + r.
    for (int r = 0; r < 4; ++r) g.view_projection[4 * c + r] = view.view_projection.cols[c][r];
  }
  g.eye = {eye.x, eye.y, eye.z, 0.0f};
  g.forward = {f.x, f.y, f.z, 1.0f};
  const float h = std::sqrt(f.x * f.x + f.y * f.y);
  // Right is the level part of f turned clockwise: looking along +x gives (0, -1, 0). Looking
  // straight up or down leaves no level part to scale, so that same vector stands in.
  const Vector r = h > 1e-5f ? Vector{f.y, -f.x, 0.0f} / h : Vector{0.0f, -1.0f, 0.0f};
  // Both inputs are at right angles and of unit length, so up needs no scaling.
  const Vector up = cross(r, f);
  g.right = {r.x, r.y, r.z, 9000.0f};
  g.up = {up.x, up.y, up.z, 0.0f};
  g.screen = {static_cast<float>(view.size.width), static_cast<float>(view.size.height), clock,
              4.0f};
  g.fog = {0.93f, 0.78f, 0.62f, 0.00035f};
  g.subject = subject;
  return g;
}

// Starts from headless, so the strand source is set in one place, and marks the GPU part as
// present only after it has been created.
Effects Effects::create(const ::gpu::Device& device, ::gpu::TextureFormat format, bool counting,
                        StrandSource strands) {
  Effects fx = headless(std::move(strands));
  fx.gpu_ = EffectsGpu::create(device, format, counting);
  fx.has_gpu_ = true;
  return fx;
}

Effects Effects::headless(StrandSource strands) {
  Effects fx;
  fx.strands_ = std::move(strands);
  return fx;
}

// Drops particles and pyres but leaves the clock, the strand phase and the generator running on.
void Effects::clear() {
  particles.clear();
  // Swapping with an empty vector also releases the memory, which a plain clear would keep.
  std::vector<Pyre>().swap(pyres);
}

// Gives the velocity of the raider nearest to the point, so that effects on it move along with it.
// Without a run, without raiders or with none closer than 6, the result is zero and the effect
// stays in place.
Vector Effects::carry_near(const Session& session, Vector point) const {
  if (!session.run) return {};
  // Held in a local because nearest points into it until the return.
  const auto raiders = session.run->actors.raiders();
  const app::actors::Raider* nearest = nullptr;
  float best = 0.0f;
  for (const app::actors::Raider& r : raiders) {
    const float d = length_squared(r.position - point);
    // Squared distances are enough for comparing; the root is taken once at the end. On a tie the
    // earlier raider stays.
    if (!nearest || common::total_less(d, best)) {
      nearest = &r;
      best = d;
    }
  }
  if (!nearest || !(std::sqrt(best) < 6.0f)) return {};
  return heading_vector(nearest->heading) * nearest->speed;
}

// Adds a pyre unless one already stands within 1 of the point. mission_tick calls this on each
// tick for each lit beacon, so without the check pyres would pile up. A pyre that is already there
// keeps its age.
void Effects::ignite(Vector point) {
  for (const Pyre& p : pyres) {
    if (length(p.position - point) <= 1.0f) return;
  }
  pyres.push_back({point, 0.0f});
}

void Effects::react(const app::AppEvent& event, const app::App& app) {
  if (const auto* entered = std::get_if<app::app_event::ScreenEntered>(&event)) {
    // Only the title screen clears; entering another screen, such as the pause screen, keeps the
    // effects alive.
    if (entered->screen == app::Screen::Title) clear();
  } else if (std::holds_alternative<app::app_event::MissionStarted>(event)) {
    clear();
  } else if (const auto* s = std::get_if<app::app_event::Session>(&event)) {
    session_event(s->event, app.session);
  }
}

// Maps each event to its blasts. Effects of the bike inherit its velocity in part or in full,
// those of raiders take it from carry_near, and event kinds not handled here add nothing.
void Effects::session_event(const app::SessionEvent& event, const Session& session) {
  namespace se = app::session_event;
  const app::Bike& bike = session.bike;
  const Vector v = bike.velocity();
  if (const auto* b = std::get_if<se::Bike>(&event)) {
    using app::BikeEvent;
    const app::Flame flame = app::Flame::of(bike);
    switch (b->event) {
      case BikeEvent::Crashed:
      case BikeEvent::FellIntoChasm:
        blasts::explosion(particles, rng, bike.position, v * 0.3f, 1.0f);
        break;
      case BikeEvent::Overheated:
        blasts::hit_sparks(particles, rng, flame.origin, v * 0.8f, 20.0f);
        break;
      case BikeEvent::Launched:
        blasts::dust_burst(particles, rng, bike.position, v, 1.0f);
        break;
      case BikeEvent::Landed:
      case BikeEvent::RollFinished:
        blasts::dust_burst(particles, rng, bike.position, v * 0.6f, 1.6f);
        break;
      case BikeEvent::RollStarted: {
        blasts::dust_burst(particles, rng, bike.position, v, 0.8f);
        const float h = bike.heading;
        const float k = bike.roll_side != 0 ? -1.0f : 1.0f;
        // In a roll the flame lashes sideways: at heading 0, roll_side 0 gives (0, -1, 0), the
        // right, and other values give the left. Otherwise it points straight back.
        const Vector d = bike.rolling ? Vector{k * std::sin(h), -k * std::cos(h), 0.0f}
                                      : Vector{-std::cos(h), -std::sin(h), 0.0f};
        blasts::flame_lash(particles, rng, flame, d, v);
        break;
      }
      default:
        break;
    }
  } else if (const auto* m = std::get_if<se::Mission>(&event)) {
    namespace me = app::mission::event;
    if (const auto* down = std::get_if<me::RaiderDown>(&m->event)) {
      blasts::burst_into_flame(particles, rng, down->at, carry_near(session, down->at));
    } else if (const auto* lit = std::get_if<me::Lit>(&m->event)) {
      blasts::explosion(particles, rng, lit->at, {}, 0.9f);
      // Lights the pyre at once. The next mission_tick finds the same beacon lit, but ignite then
      // sees this pyre and adds no second one.
      ignite(lit->at);
    } else if (const auto* blast = std::get_if<me::Blast>(&m->event)) {
      // A blast closer than 3 to the bike is drawn smaller, at scale 1.0 instead of 1.8.
      const float s = length(blast->at - bike.position) < 3.0f ? 1.0f : 1.8f;
      blasts::explosion(particles, rng, blast->at, {}, s);
    } else if (const auto* hurt = std::get_if<me::Hurt>(&m->event)) {
      blasts::hit_sparks(particles, rng, rider_position(session), v, hurt->damage);
    }
  } else if (const auto* w = std::get_if<se::Weapon>(&event)) {
    namespace we = app::weapons;
    if (const auto* fired = std::get_if<we::Fired>(&w->event)) {
      // A hostile shot inherits the speed of the raider nearest its origin, the player's own shot
      // that of the bike.
      const Vector carried = fired->hostile ? carry_near(session, fired->origin) : v;
      guns::muzzle_flash(particles, rng, fired->origin, fired->direction, carried, fired->hostile);
    } else if (const auto* hit = std::get_if<we::Hit>(&w->event)) {
      const Vector carried = carry_near(session, hit->position);
      guns::impact(particles, rng, hit->position, carried);
      // A kill adds an explosion on top of the normal impact.
      if (hit->killed) blasts::explosion(particles, rng, hit->position, carried, 0.8f);
    } else if (const auto* picked = std::get_if<we::PickedUp>(&w->event)) {
      guns::pickup_burst(particles, rng, bike.position, picked->kind, v);
    }
  }
}

// Feeds what the mission state keeps burning, then the dust of the sand wall. A run must exist,
// because blazes reads it unchecked.
void Effects::mission_tick(const Session& session, float dt) {
  // Checking the state as well as the Lit event gives a pyre to beacons that are already lit when
  // no event arrives, for instance after clear.
  for (const Vector& at : lit_beacons(session)) ignite(at);
  for (const Blaze& b : blazes(session)) blasts::feed(particles, rng, b, dt);
  const auto* wall = state_of<states::Sandwall>(session);
  if (!wall) return;
  const float ry = rider_position(session).y;
  for (uint32_t i = 0, n = rng.count(60.0f, dt); i < n; ++i) {
    // One statement per draw fixes which value goes to which field, whatever order the fields are
    // filled in below.
    const float r1 = rng.uniform();
    const float r2 = rng.uniform();
    const float r3 = rng.uniform();
    const float r4 = rng.uniform();
    const float r5 = rng.uniform();
    const float r6 = rng.uniform();
    const float r7 = rng.uniform();
    const float r8 = rng.uniform();
    const float r9 = rng.uniform();
    const float r10 = rng.uniform();
    const float r11 = rng.uniform();
    Particle p;
    // Spreads the dust up to 40 from the wall toward -x, up to 600 to either side of the rider and
    // between 0.5 and 30 high, so the wall seems endless along y.
    p.position = {wall->wall_x - 40.0f * r1, ry + 600.0f * (2.0f * r2 - 1.0f), 0.5f + 29.5f * r3};
    p.velocity = {-wall->wall_speed * (0.9f + 0.35000002f * r4), 10.0f * (2.0f * r5 - 1.0f),
                  8.0f * r6};
    p.life = life_of(1.5f + 1.5f * r7);
    p.size_start = 8.0f;
    p.size_end = 25.0f + 20.0f * r8;
    p.color_start = {0.55f, 0.4f, 0.26f};
    p.color_end = {0.7f, 0.55f, 0.38f};
    p.opacity = 0.5f;
    p.drag = 0.3f;
    p.rotation = 6.3f * r9;
    p.spin = 0.3f * (2.0f * r10 - 1.0f);
    p.seed = r11;
    p.occluding = true;
    particles.push(p);
  }
}

// Runs one tick. While paused it returns before the clock moves, so flicker and particles both
// stand still. The sources push first and the particles are updated last, so new ones take their
// first step in the same tick.
void Effects::update(const app::App& app, float dt) {
  if (paused(app)) return;
  clock += dt;
  // The phase is summed up tick by tick instead of computed from the clock, so a changed motion
  // setting alters the speed without a jump. Without a source the default settings apply.
  strand_phase += (strands_ ? strands_().motion : strands::Settings{}.motion) * dt;
  const Session& session = app.session;
  if (session.run) mission_tick(session, dt);
  for (Pyre& p : pyres) {
    // Ages the pyre before feeding it; prepare grows its flame from this age.
    p.age += dt;
    // Feeds the fire 54 above the base of the pyre. With radius 10 the root is about 3.16, which
    // gives roughly 91 smoke puffs and 38 flames per second for each pyre.
    blasts::feed(particles, rng,
                 {p.position + Vector{0.0f, 0.0f, 54.0f}, {0.0f, 0.0f, 10.0f}, 10.0f, 0.4f, 1.6f},
                 dt);
  }
  // Exhaust, ground dust and speed lines belong to the ride, so they stop while the player walks;
  // the calls after this block run either way.
  if (!session.on_foot) {
    const app::Flame flame = session.flame();
    exhaust.emit(particles, rng, session.bike, flame, dt);
    exhaust::ground_dust(particles, rng, session.bike, dt);
    exhaust::speed_lines(particles, rng, session.bike, session.camera.eye, camera_forward(session),
                         dt);
  }
  exhaust::ambient_wisps(particles, rng, rider_position(session), dt);
  guns::tracers(particles, rng, session.weapons.shots);
  guns::pickup_glows(particles, session.weapons.pickups, rider_position(session), clock);
  particles.update(dt);
}

// Builds the lists for one view from the current state. It is const and takes no random draws, so
// several views of the same tick show the same effects.
Prepared Effects::prepare(const frame::View& view, const app::App& app) const {
  const Session& session = app.session;
  const Vector eye{view.eye[0], view.eye[1], view.eye[2]};
  const Vector target{view.target[0], view.target[1], view.target[2]};
  const Vector to = target - eye;
  // The same formula as in make_globals, so the sprites are arranged along the forward direction
  // that the globals carry.
  const Vector f = to / std::max(length(to), 1e-4f);
  const bool riding = !session.on_foot;
  const Vector vref = riding ? session.bike.velocity() : Vector{};
  const app::Flame flame = session.flame();
  // Depth of the flame along the view direction, not its distance: with the eye at the origin
  // looking along +x, a flame at (12, 5, 0) has depth 12.
  const float split_depth = dot(flame.origin - eye, f);

  Prepared out;
  out.sprites = particles.sprites(eye, f, vref, split_depth);
  if (riding && flame.visual_length() > 0.0f) {
    const strands::Settings settings = strands_ ? strands_() : strands::Settings{};
    const float w = exhaust::drawn_width(flame, exhaust.boost_level);
    std::vector<SpriteInstance> strand = strands::strand_sprites(flame, settings, strand_phase, w, vref);
    // Appending at the end leaves the particle sprites at the places they had when sprites
    // returned them.
    out.sprites.sprites.insert(out.sprites.sprites.end(), strand.begin(), strand.end());
  }

  for (std::size_t i = 0; i < pyres.size(); ++i) {
    const Pyre& p = pyres[i];
    // The index shifts the flicker below, so pyres do not pulse in step.
    const float fi = static_cast<float>(i);
    // Growth holds at 0.3 until age 0.36, then rises evenly to 1 at age 1.2.
    const float g = std::min(1.0f, std::max(0.3f, p.age / 1.2f));
    // The sine moves the factor between 0.8 and 1, so a full-grown pyre sways between 96 and 120.
    const float A = g * 120.0f * (0.9f + 0.1f * std::sin(7.0f * clock + fi));
    // The 6, the 0.18 and 1.5 * A appear again in the volume below; change them together. At A =
    // 120 this gives (32.4 + 6) * 1.6 = 61.44.
    const float D = (0.18f * 1.5f * A + 6.0f) * 1.6f;
    out.volumes.push_back({{p.position.x, p.position.y, p.position.z, 0.0f},
                           {0.0f, 0.0f, 1.0f, A},
                           {6.0f, 0.18f, 1.3f, 0.0f},
                           {0.9f * A + 8.0f, 13.1f * fi, 1.0f, 0.0f},
                           {-6.0f, 1.5f * A, D, D}});
  }
  if (const auto* wall = state_of<states::Sandwall>(session)) {
    const float ry = rider_position(session).y;
    // Placed at the rider's y, so the wall volume follows the rider sideways and its ends stay
    // equally far away.
    out.volumes.push_back({{wall->wall_x, ry, 340.0f, 1.0f},
                           {1.0f, 0.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 0.0f},
                           {wall->wall_speed, 3.7f, 0.0f, 0.0f},
                           {-160.0f, 900.0f, 2500.0f, 340.0f}});
  }

  // Centred 1 above the bike's position while riding, and all zero on foot.
  const Vec4 subject = riding ? Vec4{session.bike.position.x, session.bike.position.y,
                                     session.bike.position.z + 1.0f, 2.6f}
                              : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
  out.globals = make_globals(view, clock, subject);
  return out;
}

void Effects::draw(const ::gpu::Device& device, const ::gpu::Queue& queue,
                   const ::gpu::CommandEncoder& encoder, const FxTargets& targets,
                   const frame::View& view, const app::App& app) {
  // Without a GPU part there is nothing to draw to, so the work of prepare is skipped too.
  if (!has_gpu_) return;
  const Prepared p = prepare(view, app);
  gpu_.draw(device, queue, encoder, targets, p.globals, p.volumes, p.sprites.sprites,
            p.sprites.split);
}

}  // namespace fx
