// Raider brackets: chamfered corner frames around the raiders on screen, the gun's lock
// larger and pulsing; the HUD labels it with its distance.
#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "app/weapons.h"
#include "canvas/canvas.h"
#include "ui/hud.h"
#include "ui/theme.h"

namespace ui::brackets {

using namespace theme;

// Works in three passes: collect standing raiders in range, find the nearest one in the gun's
// sights, then project and keep those on screen. The lock is chosen before the screen test, so if
// that raider is off screen no farther one takes its place.
std::vector<Bracket> visible(std::span<const app::actors::Raider> raiders, const app::Bike& bike,
                             const frame::View& view, float width, float height) {
  struct Candidate {
    const app::actors::Raider* raider;
    float d;
  };
  std::vector<Candidate> candidates;
  for (const app::actors::Raider& r : raiders) {
    if (r.down) continue;
    const float d = std::hypot(r.position.x - bike.position.x, r.position.y - bike.position.y);
    // The lower bound keeps the later 2400 / d away from a division by zero. The fade is 1 up to a
    // distance of 190, 0.5 at 225 and 0 from 260, where the raider is dropped.
    if (d >= 1 && std::clamp((260 - d) / 70, 0.0f, 1.0f) > 0) candidates.push_back({&r, d});
  }
  std::optional<float> lock;
  for (const Candidate& c : candidates) {
    if (app::weapons::in_sights(bike, c.raider->position) && (!lock || c.d < *lock)) lock = c.d;
  }
  std::vector<Bracket> out;
  for (const Candidate& c : candidates) {
    const vector::Vector p = c.raider->position;
    const hud::ScreenPoint s = hud::project(view, width, height, {p.x, p.y, p.z + 1});
    if (!s.front || s.x < 0 || s.x > width || s.y < 0 || s.y > height) continue;
    // Size shrinks with distance between its limits: 64 up to 37.5, 40 at 60, and 20 from 120 on.
    // The lock was copied from a candidate's own d, so exact float comparison finds it again.
    out.push_back({s.x, s.y, std::clamp(2400 / c.d, 20.0f, 64.0f), std::clamp((260 - c.d) / 70, 0.0f, 1.0f), c.d,
                   lock && *lock == c.d});
  }
  return out;
}

namespace {

float pulse(float clock) { return 0.5f + 0.5f * std::sin(7 * clock); }

// Half the side of the drawn frame. A locked bracket of size 40 swings between 52 and 55.2; others
// keep their size.
float extent(const Bracket& b, float clock) { return b.locked ? (1.3f + 0.08f * pulse(clock)) * b.size : b.size; }

}  // namespace

// Uses the same extent as draw, so with the same clock the label stays 22 below the pulsing frame.
kit::Point lock_label_at(const Bracket& b, float clock) { return {b.x, b.y + extent(b, clock) + 22}; }

std::string lock_text(const Bracket& b) { return fmt::format("{:.0f} m", b.distance); }

void draw(canvas::Canvas& canvas, const kit::Frame& frame, std::span<const Bracket> brackets) {
  const float p = pulse(frame.clock);
  const uint32_t lock_color = mix(GOLD, RED, std::clamp(0.55f + 0.35f * p, 0.0f, 1.0f));
  for (const Bracket& b : brackets) {
    const float h = extent(b, frame.clock);
    const float l = b.x - h, r = b.x + h, t = b.y - h, bottom = b.y + h;
    canvas.save();
    canvas.set_global_alpha(b.locked ? b.alpha : 0.75f * b.alpha);
    const float w = b.locked ? 4 : 2.5f;
    const uint32_t c = b.locked ? lock_color : GOLD;
    // Each corner is an open line of four points: along one side, across the chamfer, along the
    // other. With h = 40 the chamfer cuts 12 off the corner and the arms end 22 from it, leaving
    // 36 of each 80 long side open.
    const kit::Point corners[4][4] = {
        {{l, t + 0.55f * h}, {l, t + 0.3f * h}, {l + 0.3f * h, t}, {l + 0.55f * h, t}},
        {{r, t + 0.55f * h}, {r, t + 0.3f * h}, {r - 0.3f * h, t}, {r - 0.55f * h, t}},
        {{r, bottom - 0.55f * h}, {r, bottom - 0.3f * h}, {r - 0.3f * h, bottom}, {r - 0.55f * h, bottom}},
        {{l, bottom - 0.55f * h}, {l, bottom - 0.3f * h}, {l + 0.3f * h, bottom}, {l + 0.55f * h, bottom}},
    };
    for (const auto& corner : corners) {
      canvas::Path path;
      path.move_to(corner[0].x, corner[0].y);
      for (int i = 1; i < 4; ++i) path.line_to(corner[i].x, corner[i].y);
      // The wider ink stroke goes first, so 1.5 of it shows on either side of the coloured one.
      kit::stroke(canvas, path, INK, w + 3);
      kit::stroke(canvas, path, c, w);
    }
    canvas.restore();
  }
}

}  // namespace ui::brackets
