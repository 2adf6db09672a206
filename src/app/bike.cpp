// The rocket bike's riding model.

#include "app/bike.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "world/world.h"

namespace app {
namespace {

// Advances one bike through time steps, turning rider input and world queries into position,
// heading, speeds and a list of events. Motion is held as forward and side speed relative to the
// heading, and ride works in a fixed order: heat, forward speed, steering, grip, roll, then
// movement and landing. Crash, roll and free flight are told apart by crash_timer, rolling and
// air, which later steps read back. Stepping while parked hands over to ride until a crash or
// flight has ended. The const methods derive camera, roll and charge values from the same state
// without changing it.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

// Per ground kind: paved, unpaved, flats, sand.
struct GroundTable {
  float top;           // m/s
  float boost_top;     // m/s
  float accel_life;    // s, toward throttle x top
  float brake_life;    // s, at full brake
  float wheelspin;     // share of the missing speed added to the engine pace
  float grip_life;     // s, decay of the side speed
  float scrub_loss;    // share of the speed scrubbed by grip that is lost
  float roll_strength; // scales the roll's offset and hop
};

constexpr std::array<GroundTable, 4> kGrounds{{
    {200.0f, 300.0f, 8.0f, 0.3f, 0.05f, 0.02f, 0.5f, 1.0f},
    {200.0f, 300.0f, 16.0f, 0.375f, 0.35f, 0.08f, 0.25f, 0.9f},
    {180.0f, 270.0f, 12.0f, 0.45f, 0.3f, 0.18f, 0.15f, 0.85f},
    {100.0f, 150.0f, 16.0f, 0.45f, 0.6f, 0.25f, 0.3f, 0.75f},
}};

constexpr float kCrashSpeed = 40.0f;  // m/s: faster than this into a prop crashes
constexpr float kBodyRadius = 1.4f;   // m, for obstacle tests
constexpr float kCrashTime = 2.0f;    // s
// The 0.125 s look-ahead at roll start and the factor 48 in roll_velocity are derived from this
// rate and must change with it.
constexpr float kRollRate = 8.0f;     // 1 / roll duration (0.125 s)
// roll_charge's factor 2 is the inverse of this time, so the two must change together.
constexpr float kRollRecharge = 0.5f; // s

// The share of the way to the target covered in dt with the half-life.
float approach(float dt, float half_life) { return 1.0f - std::exp2(-dt / half_life); }

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// An angle difference mapped into -pi..pi.
float wrap(float a) {
  float r = std::fmod(a + kPi, kTau);
  if (r < 0.0f) r += kTau;
  return r - kPi;
}

// Ground kinds above 3 use the sand row, so the index stays inside the table.
const GroundTable& table(uint8_t ground) { return kGrounds[std::min<uint8_t>(ground, 3)]; }

// The world velocity of forward speed v and side speed w at heading h.
Vector frame_velocity(float v, float w, float h) {
  // Positive side speed points along (sin h, -cos h): at heading 0 that is -y, the side a positive
  // steer turns toward.
  const float c = std::cos(h), s = std::sin(h);
  return {v * c + w * s, v * s - w * c, 0.0f};
}

}  // namespace

Bike Bike::create(Vector position, float heading) {
  Bike bike;
  bike.position = position;
  bike.heading = heading;
  return bike;
}

std::vector<BikeEvent> Bike::ride(const BikeInput& input, const world::World& world, float dt) {
  std::vector<BikeEvent> events;

  // Lying crashed: skid to a stop, then come back at a recovery point.
  if (crash_timer > 0.0f) {
    // No input is read while crashed. The speeds halve every 0.3 s but position stays put, and the
    // step that runs the timer out only recovers, with riding resuming on the next call.
    crash_timer -= dt;
    const float decay = std::exp2(-dt / 0.3f);
    speed *= decay;
    side_speed *= decay;
    engine_speed *= decay;
    yaw_rate = 0.0f;
    if (crash_timer > 0.0f) return events;
    crash_timer = 0.0f;
    const world::Recovery back =
        world.recovery_point(position, {std::cos(heading), std::sin(heading), 0.0f});
    position = back.position;
    heading = back.heading;
    speed = 0.0f;
    side_speed = 0.0f;
    engine_speed = 0.0f;
    events.push_back(BikeEvent::Recovered);
    return events;
  }

  ground = world.ground_at(position);
  surface = ground <= 1 ? 0 : (ground == 2 ? 1 : 2);
  const GroundTable& g = table(ground);

  // Holding boost means full throttle even while overheating keeps the boost itself off.
  const float throttle = std::clamp(input.boost ? 1.0f : input.throttle, 0.0f, 1.0f);

  // Brake with throttle at speed is a drift, not a brake.
  const bool brake_drift = input.brake > 0.0f && throttle > 0.2f && speed > 40.0f;
  const float brake = brake_drift ? 0.0f : input.brake;
  const bool drift_request = brake_drift || input.drift;

  // Hysteresis: after heat reaches 1 the boost stays locked until heat drops below
  // overheat_release, so it can't flicker at the limit. A boost still held then starts again with
  // a new BoostStarted.
  if (overheated && heat < overheat_release) overheated = false;

  const bool was_boosting = boosting;
  boosting = input.boost && !overheated;
  if (!was_boosting && boosting) events.push_back(BikeEvent::BoostStarted);

  float rate = boosting ? boost_heat_rate : -cool_rate;
  // sliding still holds the previous step's result here, as it is recomputed only after grip.
  if (sliding) rate -= slide_cool_rate;
  heat = std::clamp(heat + rate * dt, 0.0f, 1.0f);
  if (heat >= 1.0f && boosting) {
    overheated = true;
    boosting = false;
    events.push_back(BikeEvent::Overheated);
  }

  // Forward speed.
  const float top = boosting ? g.boost_top : g.top;
  float target = throttle * top;
  float life;
  // The order of the cases matters: braking wins over the fade from boost, and reverse starts only
  // once speed is 1 m/s or less. The clamp bounds weak braking: on paved ground a brake of 0.1
  // counts as 0.2, a half-life of 0.3 / 0.2 = 1.5 s.
  if (brake > 0.0f && speed > 1.0f) {
    target = 0.0f;
    life = g.brake_life / std::clamp(brake, 0.2f, 1.0f);
  } else if (brake > 0.0f) {
    target = -12.0f * brake;  // reverse
    life = 1.0f;
  } else if (speed > top) {
    target = top;  // a boost fading out
    life = 2.5f;
  } else if (throttle > 0.0f) {
    life = g.accel_life;
  } else {
    target = 0.0f;  // coasting
    life = 12.0f;
  }
  const float v = speed + (target - speed) * approach(dt, life);

  const bool drift_now = drift_request && air <= 0.0f && v > 40.0f;

  // Steering.
  const float steer = std::clamp(input.steer, -1.0f, 1.0f);
  const float abs_v = std::fabs(v);
  // The turn rate builds up over the first 5 m/s, is capped at 2.6 rad/s up to about 42 m/s, then
  // falls as 110 / v, giving 0.55 rad/s at 200 m/s.
  float turn = -steer * std::min(abs_v / 5.0f, 1.0f) *
               std::min(110.0f / std::max(abs_v, 0.001f), 2.6f) * (drift_now ? 1.8f : 1.0f);
  if (v < 0.0f) turn = -turn;
  if (air > 0.0f) turn *= 0.15f;
  const float new_yaw_rate = yaw_rate + (turn - yaw_rate) * approach(dt, 0.1f);
  const float old_heading = heading;
  const float new_heading = heading + new_yaw_rate * dt;

  // Engine pace: wheelspin while the bike lags the throttle.
  const float forward = std::max(v, 0.0f);
  const float wanted = throttle * top;
  // From rest at full throttle on paved ground the engine aims 0.05 x 200 = 10 m/s above the
  // bike's speed, and the surplus shrinks as the bike catches up.
  const float extra = (brake <= 0.0f && forward < wanted) ? g.wheelspin * (wanted - forward) : 0.0f;
  engine_speed += (forward + extra - engine_speed) * approach(dt, 0.25f);

  // Leaving a drift opens a 0.4 s window in which grip recovers faster. This must run before
  // drifting is overwritten.
  if (drifting && !drift_now) drift_grace = 0.4f;
  drift_grace = std::max(drift_grace - dt, 0.0f);
  drifting = drift_now;
  yaw_rate = new_yaw_rate;

  // Re-express the unturned velocity in the new heading.
  const Vector moving = frame_velocity(v, side_speed, old_heading);
  heading = new_heading;
  const float c1 = std::cos(new_heading), s1 = std::sin(new_heading);
  speed = moving.x * c1 + moving.y * s1;
  side_speed = moving.x * s1 - moving.y * c1;

  // Grip turns side speed back into forward speed, losing a share.
  if (air <= 0.0f) {
    float grip = g.grip_life;
    if (drifting) {
      grip = std::max(1.5f * grip, 0.12f);
    } else if (drift_grace > 0.0f) {
      grip = std::min(grip, 0.05f);
    }
    const float before = std::hypot(speed, side_speed);
    side_speed *= std::exp2(-dt / grip);
    if (speed > 0.0f) {
      const float after = std::hypot(speed, side_speed);
      // Example on paved ground with dt 0.02: speed 30 and side 40 total 50. Side halves to 20,
      // leaving 36.1; half of the lost 13.9 is given back, so kept is 43.0 and speed rises to
      // 38.1.
      const float kept = after + (1.0f - g.scrub_loss) * (before - after);
      speed = std::sqrt(std::max(kept * kept - side_speed * side_speed, 0.0f));
    }
  }

  if (drifting) speed *= std::exp2(-dt / 6.0f);

  lean += (0.75f * steer * std::clamp(speed / 80.0f, 0.0f, 1.0f) - lean) * approach(dt, 0.12f);

  // Roll start: the largest sideways hop that keeps out of chasms and props.
  if (!rolling) {
    // roll_clock has two uses: it counts the recharge down between rolls and the elapsed time up
    // during one. The max lands it on exactly 0, which the equality test relies on.
    roll_clock = std::max(roll_clock - dt, 0.0f);
    if (input.roll <= 1 && !(air > 0.0f) && roll_clock == 0.0f) {
      const float reach = 3.0f * g.roll_strength;
      const float sx = std::sin(heading), sy = -std::cos(heading);
      const Vector full = input.roll == 1 ? Vector{reach * sx, reach * sy, 0.0f}
                                          : Vector{-(reach * sx), -(reach * sy), 0.0f};
      // Chasms are tested where the bike will be when the roll ends, 25 m ahead at 200 m/s, while
      // props are tested beside the current position.
      const Vector ahead = position + velocity() * 0.125f;
      Vector offset;
      // On paved ground this tries 3, 2, then 1 m. The roll starts even if no step passes.
      for (const float f : {1.0f, 2.0f / 3.0f, 1.0f / 3.0f}) {
        const Vector step = full * f;
        if (!world.chasm_at(ahead + step) && !world.obstacle_at(position + step, kBodyRadius)) {
          offset = step;
          break;
        }
      }
      rolling = true;
      roll_side = input.roll;
      roll_clock = 0.0f;
      roll_hop = 1.5f * g.roll_strength;
      roll_offset = offset;
      // A small positive height marks the bike as airborne, which turns off grip and sliding and
      // weakens steering until the roll ends.
      air = 0.01f;
      vertical_speed = 0.0f;
      events.push_back(BikeEvent::RollStarted);
    }
  }

  sliding = air <= 0.0f && throttle > 0.2f && speed > 40.0f && std::fabs(side_speed) > 10.0f;

  // Falling into a chasm: lie in it until the recovery.
  auto fall = [&] {
    boosting = false;
    sliding = false;
    crash_timer = kCrashTime;
    air = 0.0f;
    vertical_speed = 0.0f;
    rolling = false;
    roll_clock = 0.0f;
    events.push_back(BikeEvent::FellIntoChasm);
  };

  // Move.
  const Vector travel = frame_velocity(speed, side_speed, heading);
  const Vector next{position.x + dt * travel.x, position.y + dt * travel.y, position.z};
  // Free flight skips the prop test, so a jump passes over props; a roll is still tested.
  const bool test = !(air > 0.0f && !rolling);
  if (test && world.obstacle_at(next, kBodyRadius)) {
    // A crash returns before position is updated, so the bike stays in front of the prop. At 40
    // m/s or less it just stops there.
    if (std::hypot(speed, side_speed) > kCrashSpeed) {
      boosting = false;
      sliding = false;
      crash_timer = kCrashTime;
      air = 0.0f;
      vertical_speed = 0.0f;
      rolling = false;
      roll_clock = 0.0f;
      events.push_back(BikeEvent::Crashed);
      return events;
    }
    speed = 0.0f;
    side_speed = 0.0f;
  } else {
    position = next;
  }

  if (rolling) {
    const float p0 = std::clamp(kRollRate * roll_clock, 0.0f, 1.0f);
    roll_clock += dt;
    const float p1 = std::clamp(kRollRate * roll_clock, 0.0f, 1.0f);
    // Each step adds only its share of the eased curve, so the shares sum to the full roll_offset
    // whatever the dt. A hop blocked by a prop is dropped, not made up later.
    const Vector hop = position + roll_offset * (smoothstep(p1) - smoothstep(p0));
    if (!world.obstacle_at(hop, kBodyRadius)) position = hop;
    if (p1 < 1.0f) {
      // The parabola peaks at roll_hop halfway through; the floor keeps air positive while
      // rolling.
      air = std::max(4.0f * roll_hop * p1 * (1.0f - p1), 0.01f);
    } else {
      air = 0.0f;
      rolling = false;
      roll_clock = kRollRecharge;
      if (world.chasm_at(position)) {
        fall();
        return events;
      }
      events.push_back(BikeEvent::RollFinished);
    }
  } else if (air > 0.0f) {
    vertical_speed -= 9.81f * dt;
    air += vertical_speed * dt;
    if (!(air > 0.0f)) {
      air = 0.0f;
      vertical_speed = 0.0f;
      if (world.chasm_at(position)) {
        fall();
        return events;
      }
      events.push_back(BikeEvent::Landed);
    }
  } else {
    bool launched = false;
    if (speed > 40.0f) {
      const float cx = std::cos(heading), cy = std::sin(heading);
      for (const world::Ramp& ramp : world.ramps) {
        // The launch direction must broadly agree with the heading, so riding across or back over
        // a ramp doesn't launch.
        if (ramp.contains(position) && ramp.launch.x * cx + ramp.launch.y * cy > 0.5f) {
          // At 100 m/s this gives 12 m/s upward, about 2.4 s in the air over level ground.
          vertical_speed = 0.12f * speed;
          air = 0.01f;
          events.push_back(BikeEvent::Launched);
          launched = true;
          break;
        }
      }
    }
    // A launch in this step skips the chasm test, so a ramp at the edge carries the bike over.
    if (!launched && world.chasm_at(position)) {
      fall();
      return events;
    }
  }

  // air is height above the ground below, so a flying bike also follows the terrain's rises and
  // dips.
  position.z = world.height_at(position) + air;
  return events;
}

// A crash or flight is finished through ride with neutral input, so its events still come back.
// Otherwise speed halves every 0.06 s and snaps to zero below 0.3 m/s, as the decay alone would
// never reach it.
std::vector<BikeEvent> Bike::park(const world::World& world, float dt) {
  if (crash_timer > 0.0f || air > 0.0f) return ride(BikeInput::neutral(), world, dt);
  boosting = false;
  sliding = false;
  const float decay = std::exp2(-dt / 0.06f);
  speed *= decay;
  side_speed *= decay;
  engine_speed *= decay;
  lean *= decay;
  yaw_rate = 0.0f;
  if (ground_speed() < 0.3f) {
    speed = 0.0f;
    side_speed = 0.0f;
    engine_speed = 0.0f;
  }
  const Vector moving = velocity();
  const Vector next{position.x + dt * moving.x, position.y + dt * moving.y, position.z};
  if (!world.obstacle_at(next, kBodyRadius)) position = next;
  heat = std::max(heat - cool_rate * dt, 0.0f);
  if (heat < overheat_release) overheated = false;
  position.z = world.height_at(position);
  return {};
}

Vector Bike::velocity() const { return frame_velocity(speed, side_speed, heading) + roll_velocity(); }

Vector Bike::roll_velocity() const {
  if (!rolling) return {};
  const float p = std::clamp(kRollRate * roll_clock, 0.0f, 1.0f);
  // The derivative of smoothstep, 6p(1 - p), times the roll rate of 8. A 3 m offset peaks at 36
  // m/s halfway through.
  return roll_offset * (48.0f * p * (1.0f - p));
}

float Bike::ground_speed() const { return std::hypot(speed, side_speed); }

float Bike::course() const {
  // At low speed or in reverse the direction of travel would swing or point backward, so the
  // heading stands in.
  if (speed < 5.0f) return heading;
  const Vector v = frame_velocity(speed, side_speed, heading);
  return std::atan2(v.y, v.x);
}

// wrap makes the blend take the short way round. With equal forward and side speed the course is
// 45 degrees off the heading and the camera turns 27.
float Bike::camera_heading() const { return heading + 0.6f * wrap(course() - heading); }

float Bike::roll_angle() const {
  if (!rolling) return 0.0f;
  const float p = std::clamp(kRollRate * roll_clock, 0.0f, 1.0f);
  // The first quarter tips 0.35 rad the opposite way, then the angle eases to a full turn. Both
  // parts meet at -0.35, and ending on a whole turn avoids a jump when the roll finishes.
  const float angle =
      p < 0.25f ? -0.35f * std::sin(kTau * p)
                : -0.35f + (kTau + 0.35f) * smoothstep(std::clamp((p - 0.25f) / 0.75f, 0.0f, 1.0f));
  return roll_side == 0 ? -angle : angle;
}

float Bike::roll_charge() const {
  if (rolling) return 0.0f;
  return std::clamp(1.0f - 2.0f * roll_clock, 0.0f, 1.0f);
}

bool Bike::can_roll() const {
  // Mirrors the conditions ride checks before starting a roll, plus the crash state, which ride
  // handles by returning early.
  return !rolling && roll_charge() == 1.0f && !(crash_timer > 0.0f) && !(air > 0.0f);
}

float Bike::distance_to(Vector point) const {
  return std::hypot(point.x - position.x, point.y - position.y);
}

}  // namespace app
