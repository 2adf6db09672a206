// The minimap: a rotating map around the rider of the places, roads and chasms, with the
// parked bike, depot and waypoint markers, the rider arrow, north and the place name.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/session.h"
#include "canvas/canvas.h"
#include "ui/hud.h"
#include "ui/menus_internal.h"
#include "ui/theme.h"

namespace ui::map {

using namespace theme;
using vector::Vector;

namespace {

// At this scale the 300-unit map window spans 3200 metres a side.
constexpr float kScale = 0.09375f;  // units per metre
constexpr float kPi = std::numbers::pi_v<float>;

// Whether the segment's box misses the clip grown by the stroke's reach.
bool outside(kit::Point p, kit::Point q, const kit::Rect& clip) {
  // The widest road stroke is 8 units and reaches 4 to either side, so a margin of 8 keeps
  // segments whose edge alone shows. A slanted segment can pass this box test and still miss the
  // clip; the scissor then cuts it.
  constexpr float m = 8;
  return std::fmax(p.x, q.x) < clip.x - m || std::fmin(p.x, q.x) > clip.x + clip.w + m ||
         std::fmax(p.y, q.y) < clip.y - m || std::fmin(p.y, q.y) > clip.y + clip.h + m;
}

// Each road's polyline; runs of segments wholly outside the clip are left out.
void roads(canvas::Canvas& canvas, const Transform& t, const world::World& world, const kit::Rect& clip) {
  for (const world::roads::Road road : world.roads) {
    if (road.id == world::RoadId::CrashTrack) continue;
    canvas::Path path;
    const std::span<const Vector> points = road.points;
    // The loop below starts at the second point, so a one-point road gets its move_to here and no
    // line.
    if (points.size() == 1) {
      const kit::Point m = t.map(points[0]);
      path.move_to(m.x, m.y);
    }
    // True while the path already ends at `prev`, so the next line can simply continue.
    bool pen = false;
    kit::Point prev = points.empty() ? kit::Point{} : t.map(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const kit::Point next = t.map(points[i]);
      if (outside(prev, next, clip)) {
        // Lifting the pen makes the next visible segment start with its own move_to. Without it, a
        // road that leaves the map and returns would be joined by a false straight line.
        pen = false;
      } else {
        if (!pen) path.move_to(prev.x, prev.y);
        path.line_to(next.x, next.y);
        pen = true;
      }
      prev = next;
    }
    // The same path is stroked twice: the 4-unit colour over the 8-unit dark line leaves a 2-unit
    // edge on both sides, so the order matters.
    kit::stroke(canvas, path, INK, 8);
    kit::stroke(canvas, path, road.id == world::RoadId::Runway ? SKY : GOLD, 4);
  }
}

}  // namespace

// Rotates the offset from the rider by the stored sine and cosine, scales it and flips y, because
// screen y grows downwards. Height is ignored.
kit::Point Transform::map(Vector p) const {
  const float dx = p.x - rider.x, dy = p.y - rider.y;
  return {centre.x + kScale * (c * dx - s * dy), centre.y - kScale * (s * dx + c * dy)};
}

Transform transform(const kit::Frame& frame, const app::Session& session) {
  const float m = session.camera.yaw + session.camera.look_offset;
  // This turn brings the camera's direction to the top of the map. With yaw and look offset 0, phi
  // is a quarter turn, so a point 100 m along +x lands 9.375 units above the centre.
  const float phi = kPi / 2 - m;
  Transform t;
  t.centre = {frame.width - 186, frame.height - 186};
  t.rider = session.on_foot ? session.walker.position : session.bike.position;
  t.s = std::sin(phi);
  t.c = std::cos(phi);
  return t;
}

kit::Point clamp_to(kit::Point p, kit::Point c, float radius) {
  const float dx = p.x - c.x, dy = p.y - c.y;
  const float d = std::hypot(dx, dy);
  // Written as a negated test so that a NaN distance returns the point unchanged. Past it, d
  // exceeds the radius, so the division cannot be by zero for radii of 0 or more. With radius 136,
  // an offset of (300, 400) has d = 500 and becomes (81.6, 108.8).
  if (!(d > radius)) return p;
  return {c.x + dx / d * radius, c.y + dy / d * radius};
}

// Picks the smallest place that contains the rider, so a 200 m camp inside a 900 m town wins. The
// edge itself counts as outside, and of equal radii the first listed stays.
std::string_view place_name(const app::Session& session) {
  const Vector r = session.on_foot ? session.walker.position : session.bike.position;
  const world::Place* best = nullptr;
  for (const world::Place& place : session.world.places) {
    if (!(place.radius > std::hypot(r.x - place.centre.x, r.y - place.centre.y))) continue;
    if (!best || place.radius < best->radius) best = &place;
  }
  return best ? best->name : std::string_view{};
}

void minimap(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
             const std::optional<Vector>& target, const std::optional<Vector>& depot) {
  const float w = frame.width, h = frame.height;
  const world::World& world = session.world;
  const Transform t = transform(frame, session);
  const kit::Point c = t.centre;
  const kit::Rect area{w - 346, h - 346, 300, 300};

  kit::panel(canvas, frame, {w - 356, h - 356, 320, 320}, kit::style(kit::PanelKind::Accent, SKY));
  canvas.save();
  // The scissor holds the ground, roads and chasms inside the window. It is lifted before the
  // depot, waypoint and north markers, which may overlap the edge.
  canvas.intersect_scissor(area.x, area.y, area.w, area.h);
  kit::fill_rect(canvas, area, with_byte(PLUM, 216));
  kit::dust(canvas, area, {1, 1}, with_byte(ORANGE, 45));
  for (const world::Place& place : world.places) {
    // Places under 64 m in radius are drawn at the 6-unit minimum.
    kit::circle(canvas, t.map(place.centre), std::fmax(place.radius * kScale, 6.0f), with_byte(SAND, 45));
  }
  roads(canvas, t, world, area);
  if (!world.bridge) {
    for (const world::Chasm& chasm : world.chasms) {
      // All four corners are mapped because the rotation turns the axis-aligned box into a slanted
      // one.
      const kit::Point q[] = {t.map({chasm.min_x, chasm.min_y, 0}), t.map({chasm.max_x, chasm.min_y, 0}),
                              t.map({chasm.max_x, chasm.max_y, 0}), t.map({chasm.min_x, chasm.max_y, 0})};
      kit::fill_polygon(canvas, q, with_byte(INK, 229));
    }
  }
  // On foot the map is centred on the walker, so the bike needs a marker of its own; while riding,
  // the arrow stands at its position.
  if (session.on_foot) {
    const kit::Point b = t.map(session.bike.position);
    kit::circle(canvas, b, 6, color(INK));
    kit::circle(canvas, b, 4, color(ORANGE));
  }
  canvas.restore();

  if (depot) {
    const kit::Point p = clamp_to(t.map(*depot), c, 136);
    kit::fill_rect(canvas, {p.x - 24 + 2, p.y - 11 + 2, 48, 22}, color(INK));
    kit::fill_rect(canvas, {p.x - 24, p.y - 11, 48, 22}, color(ORANGE));
    frame.text(canvas, {p.x, p.y + 1}, "DEPOT", {12.6f, CREAM, kit::Centre, kit::Loud});
  }
  if (target) {
    // A waypoint 2000 m off would lie 187.5 units out; it is pulled in to 142 and so still shows
    // the direction.
    const kit::Point p = clamp_to(t.map(*target), c, 142);
    const kit::Point diamond[] = {{p.x, p.y - 10}, {p.x + 10, p.y}, {p.x, p.y + 10}, {p.x - 10, p.y}};
    hud::marker(canvas, diamond, 2, SKY, 2);
  }

  const float heading = session.on_foot ? session.walker.heading : session.bike.heading;
  // Zero means the rider faces where the camera looks and the arrow points up; a quarter turn puts
  // its tip at (c.x + 16, c.y), to the right.
  const float a = session.camera.yaw + session.camera.look_offset - heading;
  const float sa = std::sin(a), ca = std::cos(a);
  const kit::Point arrow[] = {{c.x + 16 * sa, c.y - 16 * ca},
                              {c.x + 10 * ca - 12 * sa, c.y + 10 * sa + 12 * ca},
                              {c.x - 6 * sa, c.y + 6 * ca},
                              {c.x - 10 * ca - 12 * sa, c.y - 10 * sa + 12 * ca}};
  hud::marker(canvas, arrow, 2, CREAM, 2);

  // The map angle of the world's +y axis, which is drawn as north. The clamp below works on x and
  // y separately, so the letter slides along the window's sides.
  const float b = (kPi / 2 - (session.camera.yaw + session.camera.look_offset)) + kPi / 2;
  const kit::Point n{std::clamp(c.x + 152 * std::cos(b), w - 342, w - 50),
                     std::clamp(c.y - 152 * std::sin(b), h - 342, h - 50)};
  kit::circle(canvas, n, 15, color(INK));
  frame.text(canvas, {n.x, n.y + 1}, "N", {21, GOLD, kit::Centre, kit::Loud});

  const std::string_view name = place_name(session);
  if (!name.empty()) {
    frame.loud(canvas, {c.x, h - 356 - 22}, menus::upper(name), {21, CREAM, kit::Centre, kit::Loud}, ORANGE);
  }
}

}  // namespace ui::map
