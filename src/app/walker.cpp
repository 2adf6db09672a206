// The walker and the chase camera.

#include "app/walker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "app/bike.h"
#include "app/flame.h"
#include "world/world.h"

namespace app {
namespace {

// Moves a walker from stick input and eases a camera after a focus point. Both lean on the same
// half-life helpers, so settling depends on elapsed time rather than on step count. A camera
// starts from create, which places eye and target at once; each update then picks goals for riding
// or walking and moves the stored values toward them, and view_projection reads only the result.
// While riding, update also reads the process-wide flame reach, so a new reach must be set before
// the update that should show it.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

// Fraction of the remaining gap to close in dt: 0.5 when dt equals half_life, 0.75 after two
// half-lives, 0 when dt is 0. half_life must be positive.
float approach(float dt, float half_life) { return 1.0f - std::exp2(-dt / half_life); }

float smooth(float value, float target, float dt, float half_life) {
  return value + (target - value) * approach(dt, half_life);
}

// Brings an angle into -pi to pi so that differences turn the short way: 6.0 becomes about -0.283.
// fmod keeps the sign of its input, hence the added turn for negative remainders.
float wrap(float a) {
  float r = std::fmod(a + kPi, kTau);
  if (r < 0.0f) r += kTau;
  return r - kPi;
}

// Riding framing by speed: linear between the knots, constant beyond the last.
constexpr float kKnots[5] = {0.0f, 100.0f, 200.0f, 250.0f, 300.0f};
constexpr float kPitch[5] = {0.5f, 0.3f, 0.3f, 0.3f, 0.35f};
constexpr float kDistance[5] = {11.0f, 40.0f, 65.0f, 80.0f, 95.0f};
constexpr float kLead[5] = {0.0f, -8.0f, -16.0f, -20.0f, -24.0f};

float by_speed(const float (&values)[5], float v) {
  for (int i = 0; i < 4; ++i) {
    if (v < kKnots[i + 1]) {
      const float t = (v - kKnots[i]) / (kKnots[i + 1] - kKnots[i]);
      return values[i] + (values[i + 1] - values[i]) * t;
    }
  }
  return values[4];
}

constexpr float kWalkRadius = 0.5f;  // m, for obstacle tests

}  // namespace

void Walker::walk(Stick move, bool sprint, float camera_yaw, const world::World& world, float dt) {
  const float m = std::min(std::hypot(move[0], move[1]), 1.0f);
  speed = smooth(speed, m * (sprint ? 14.0f : 9.0f), dt, 0.08f);
  // Besides ignoring stick drift, this keeps n below from being zero. Speed has already been
  // eased, so it decays while the position holds.
  if (m > 0.05f) {
    const float c = std::cos(camera_yaw), s = std::sin(camera_yaw);
    const float dx = c * move[1] + s * move[0], dy = s * move[1] - c * move[0];
    const float n = std::hypot(dx, dy);
    const float ux = dx / n, uy = dy / n;
    // Only the difference is wrapped; heading itself may grow past pi.
    heading += wrap(std::atan2(uy, ux) - heading) * approach(dt, 0.05f);
    const Vector candidate{position.x + ux * speed * dt, position.y + uy * speed * dt, position.z};
    // Try the full step, then x alone, then y alone, which slides the walker along an obstacle. If
    // all three are blocked it stays put but has still turned.
    if (!world.obstacle_at(candidate, kWalkRadius)) {
      position = candidate;
    } else if (const Vector along_x{candidate.x, position.y, position.z};
               !world.obstacle_at(along_x, kWalkRadius)) {
      position = along_x;
    } else if (const Vector along_y{position.x, candidate.y, position.z};
               !world.obstacle_at(along_y, kWalkRadius)) {
      position = along_y;
    }
  }
  position.z = world.height_at(position);
}

float Walker::distance_to(Vector point) const {
  return std::hypot(point.x - position.x, point.y - position.y);
}

ChaseCamera ChaseCamera::create(Vector position, float heading) {
  ChaseCamera cam;
  const float back = -11.0f * std::cos(0.18f);
  cam.eye = position + Vector{back * std::cos(heading), back * std::sin(heading), 2.0f + 11.0f * std::sin(0.18f)};
  cam.target = position + Vector{0.0f, 0.0f, 2.0f};
  cam.fov = 1.05f;
  cam.yaw = heading;
  cam.pitch = 0.18f;
  cam.distance = 11.0f;
  return cam;
}

void ChaseCamera::update(Vector focus, float heading, float speed, bool on_foot, Stick stick,
                         float dt) {
  if (std::fabs(stick[0]) < 0.05f) {
    yaw += wrap(heading - yaw) * approach(dt, on_foot ? 1.2f : 0.18f);
  }

  const float k = approach(dt, 0.15f);
  if (on_foot) {
    yaw -= 2.5f * stick[0] * dt;
    look_offset = 0.0f;
  } else {
    look_offset += (1.4f * stick[0] - look_offset) * k;
  }
  pitch_offset += (0.6f * stick[1] - pitch_offset) * k;

  const float fov_goal = on_foot ? 0.95f : 1.0f + 0.03f * std::min(std::fabs(speed) / 200.0f, 1.4f);
  fov = smooth(fov, fov_goal, dt, 0.4f);

  float goal, lead, look_height;
  if (on_foot) {
    pitch = 0.28f;
    goal = 5.5f;
    lead = 0.06f * std::max(speed, 0.0f);
    look_height = 1.6f;
  } else {
    const float v = std::fabs(speed);
    const float forward = std::max(speed, 0.0f);
    pitch = by_speed(kPitch, v);
    goal = by_speed(kDistance, v);
    lead = by_speed(kLead, forward);
    // A flame drawn longer than usual pulls the camera back and the look-at point behind.
    const float drawn = flame::visual_length_at(forward) * walker::flame_reach();
    // Never below 1, so a short flame cannot pull the camera in.
    const float factor = std::fmax(1.0f, drawn / flame::reference_length(forward));
    goal *= factor;
    lead *= factor;
    look_height = 2.0f;
  }

  // Easing the logarithm makes zoom proportional: halfway from 11 to 44 is 22, not 27.5. The floor
  // keeps the logarithm finite.
  const float d0 = std::max(distance, 0.1f);
  const float ln0 = std::log(d0);
  distance = std::exp(ln0 + (std::log(goal) - ln0) * approach(dt, 0.35f));

  const float view_yaw = yaw + look_offset;
  const float view_pitch = std::clamp(pitch + pitch_offset, -0.2f, 1.2f);
  const float cp = std::cos(view_pitch);
  const Vector pivot = focus + Vector{0.0f, 0.0f, 2.0f};
  const Vector eye_goal =
      pivot + Vector{-std::cos(view_yaw) * cp, -std::sin(view_yaw) * cp, std::sin(view_pitch)} * distance;
  const Vector target_goal = focus + Vector{lead * std::cos(heading), lead * std::sin(heading), look_height};

  eye += (eye_goal - eye) * approach(dt, 0.012f);
  target += (target_goal - target) * approach(dt, 0.008f);
  bump *= std::exp2(-dt / 0.06f);
  eye.z -= bump;
  target.z -= bump;

  // An absolute height, applied last so that neither easing nor bump can push the eye lower.
  if (eye.z < 0.6f) eye.z = 0.6f;
}

matrix::Matrix4 ChaseCamera::view_projection(float aspect) const {
  return matrix::mul(matrix::Matrix4::perspective(fov, aspect, 1.0f, 9000.0f),
                     matrix::Matrix4::look_at(eye, target, {0.0f, 0.0f, 1.0f}));
}

namespace walker {

std::atomic<uint32_t> FLAME_REACH_BITS{std::bit_cast<uint32_t>(1.0f)};

void set_flame_reach(float value) {
  // Relaxed order suffices for the value alone; it does not publish other writes.
  FLAME_REACH_BITS.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
}

float flame_reach() { return std::bit_cast<float>(FLAME_REACH_BITS.load(std::memory_order_relaxed)); }

bool bike_parked_near(const Bike& bike, Vector point) { return bike.distance_to(point) < 4.0f; }

}  // namespace walker

}  // namespace app
