// The HUD's conductor: the drawing order, the waypoint target and marker, townsfolk talk
// bubbles, speaker tags and notices; and the radio dialogue box.
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "app/app.h"
#include "canvas/canvas.h"
#include "common/numeric.h"
#include "math/matrix.h"
#include "ui/cast.h"
#include "ui/controls.h"
#include "ui/hud_layout.h"
#include "ui/menus_internal.h"
#include "ui/portraits.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui::hud {

using namespace theme;

namespace {

// Draws the HUD for one frame and supplies the screen geometry that its layout needs. The draw
// function gathers the mission's objectives, picks a single target from them, has the layout place
// everything, and then paints in a fixed order in which later items cover earlier ones. With the
// HUD hidden it paints just the speaker tag, if enabled, and the dialogue box. World positions
// reach the screen through project, whose front flag decides whether a mark is drawn at the point,
// skipped, or turned into an arrow at the border. Nothing here changes the session.
constexpr float kTypingRate = 96.0f;  // characters a second
constexpr float kFooterSize = 17.85f;

const kit::TextStyle kFooter{kFooterSize, SAND, kit::Right, kit::Loud};

// Half the width of a footer key's glyph.
float half_key(canvas::Canvas& canvas, const kit::Frame& frame, std::string_view key) {
  // Half of 1.6 times the footer size. Keyboard keys use that same width as their minimum, so
  // short keys and pad glyphs take equal room.
  if (frame.pad_glyphs) return 14.28f;
  const float measured = frame.measure(canvas, key, {kFooterSize, CREAM, kit::Centre, kit::Loud});
  return std::max(measured + 16.065f, 28.56f) / 2;
}

// A footer hint right-aligned at x: the label, then its key to the left. Returns the key's
// centre and half width.
std::pair<float, float> footer_hint(canvas::Canvas& canvas, const kit::Frame& frame, float x,
                                    float y, const controls::Binding& key, std::string_view label,
                                    uint32_t color) {
  frame.text(canvas, {x, y}, label, kFooter);
  const float e = half_key(canvas, frame, key.key);
  // Works leftwards from x: the label's width, a gap of 10.71, then half the key, since keys are
  // drawn about their centre.
  const float centre = x - frame.measure(canvas, label, kFooter) - 10.71f - e;
  controls::draw(canvas, frame, {centre, y}, key, kFooterSize, color);
  return {centre, e};
}

// Hangs the speaker's name over the point the camera looks at, raised by three quarters of the
// speaker's head height. It reads the front of the dialogue queue, so the caller has to check that
// the queue is not empty.
void speaker_tag(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
                 const frame::View& view) {
  const story::Cast who = session.dialogue.front().speaker;
  const cast::Look& look = cast::look(who);
  const Vector at{view.target[0], view.target[1], view.target[2] + 0.75f * look.head_height};
  const ScreenPoint p = project(view, frame.width, frame.height, at);
  if (!p.front) return;
  const std::string name = menus::upper(cast::display_name(who));
  const float tw = frame.measure(canvas, name, {32, INK, kit::Left, kit::Loud});
  // The badge adds 1.1 times the text size to the text's width, here 35.2, so half of the sum
  // centres it on the point.
  kit::badge(canvas, frame, {p.x - (tw + 35.2f) / 2, p.y - 38.4f}, name, 32, look.color);
}

kit::Point dir(float a) { return {std::cos(a), std::sin(a)}; }
kit::Point add(kit::Point p, kit::Point q, float k = 1) { return {p.x + k * q.x, p.y + k * q.y}; }

void waypoint(canvas::Canvas& canvas, const kit::Frame& frame, const Waypoint& way) {
  const float sx = way.at.x, cy = way.at.y;
  if (way.diamond) {
    const kit::Point outer[] = {{sx, cy - 20}, {sx + 15, cy}, {sx, cy + 20}, {sx - 15, cy}};
    marker(canvas, outer, 4, SKY, 3);
    const kit::Point inner[] = {{sx, cy - 8}, {sx + 6, cy}, {sx, cy + 8}, {sx - 6, cy}};
    kit::fill_polygon(canvas, inner, color(FROST));
  } else {
    const float a = way.angle;
    const kit::Point tip = way.at;
    const float arm = 34 + 2 * std::sin(3 * frame.clock);
    // The tip sits on the waypoint and the barbs trail behind it at half a turn plus or minus 0.5
    // radians. With the angle at 0 and an arm of 34, they lie about 29.8 back and 16.3 to either
    // side, with the notch 18.7 back.
    const kit::Point arrow[] = {tip, add(tip, dir(a + 2.6415927f), arm),
                                add(tip, dir(a + std::numbers::pi_v<float>), 0.55f * arm),
                                add(tip, dir(a + 3.6415927f), arm)};
    marker(canvas, arrow, 4, SKY, 3);
  }
  for (const Label& l : way.labels) frame.loud(canvas, l.at, l.text, l.style, INK);
}

void talk_bubbles(canvas::Canvas& canvas, const kit::Frame& frame, const frame::View& view,
                  const app::Session& session, std::span<const app::mission::Npc> npcs) {
  const float w = frame.width, h = frame.height, clock = frame.clock;
  const float bob = 4 * std::sin(2.6f * clock);
  float lift[3];
  // The three dots hop one after another, each 0.9 radians behind the last; cutting off the
  // negative half of the wave makes them rest between hops.
  for (int i = 0; i < 3; ++i) lift[i] = 5 * std::fmax(0.0f, std::sin(6 * clock - 0.9f * static_cast<float>(i)));
  for (const app::mission::Npc& npc : npcs) {
    // Fades by distance: nothing from 6 away, half at 4.75 and full from 3.5 inwards.
    const float f = std::clamp((6 - distance(session.walker.position, npc.position)) / 2.5f, 0.0f, 1.0f);
    if (!(f > 0)) continue;
    const cast::Look& look = cast::look(npc.cast);
    const Vector head{npc.position.x, npc.position.y,
                      session.world.height_at(npc.position) + look.head_height + 0.35f};
    const ScreenPoint p = project(view, w, h, head);
    if (!p.front) continue;
    const float e = motion::ease_out(f);
    const float s = 0.75f + 0.25f * e;
    // Keeps the bubble on screen when the head is near an edge: 78 is half the bubble's full width
    // of 84 plus a border of 36, and 66 is the same for its height of 60.
    const float cx = std::clamp(p.x, 78.0f, w - 78), cy = std::clamp(p.y - 48 + bob, 66.0f, h - 36);
    const float left = cx - 42 * s, top = cy - 30 * s;
    canvas.save();
    canvas.set_global_alpha(f);
    // The tail follows the head even when the bubble has been held at an edge, but stops 18 short
    // of either side so that its root stays under the bubble. At the smallest scale, 0.75, the
    // bubble is 63 wide, which still leaves a valid range.
    const float tip_x = std::clamp(p.x, left + 18, left + 84 * s - 18);
    const float yb = top + 60 * s;
    const kit::Point tail[] = {{tip_x, yb + 18 * s}, {tip_x - 12, yb - 2}, {tip_x + 12, yb - 2}};
    const kit::Point shadow[] = {{tail[0].x + 6, tail[0].y + 6}, {tail[1].x + 6, tail[1].y + 6},
                                 {tail[2].x + 6, tail[2].y + 6}};
    kit::fill_polygon(canvas, shadow, color(INK));
    kit::fill_polygon(canvas, tail, with_byte(INK, 239));
    kit::stroke(canvas, kit::polygon(tail), look.color, 2.5f);
    // Painted after the tail, whose root reaches 2 up into the bubble, so the panel hides the
    // seam.
    kit::panel(canvas, frame, {left, top, 84 * s, 60 * s}, kit::style(kit::PanelKind::Accent, look.color));
    for (int i = 0; i < 3; ++i) {
      const float x = left + 42 * s + static_cast<float>(i - 1) * 0.24f * 84 * s;
      kit::circle(canvas, {x, top + 30 * s - lift[i] * s}, 6 * s, color(CREAM));
    }
    canvas.restore();
  }
}

void notices(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
             const std::vector<Notice>& placed) {
  for (const Notice& n : placed) {
    // The placed notices refer to the session by index, so an index past the end of its list is
    // skipped.
    if (n.index >= session.notices.size()) continue;
    const app::TimedNotice& shown = session.notices[n.index];
    canvas.save();
    canvas.set_global_alpha(notice_alpha(shown.age));
    kit::panel(canvas, frame, n.panel, kit::style(kit::PanelKind::Focused));
    frame.text(canvas, n.text, shown.text, {n.size, INK, kit::Centre, kit::Loud});
    canvas.restore();
  }
}

float dialogue_width(const kit::Frame& frame) { return std::min(frame.width - 72, 1180.0f); }

// The pointer leads into the session itself and holds only as long as that run stays in place.
const app::mission::Run* running(const app::App& app) {
  return app.session.run ? &*app.session.run : nullptr;
}

}  // namespace

// Counts the characters typed so far at the typing rate: 0.5 seconds gives 48, never more than the
// total. A negative age counts as zero, and the saturating cast keeps a very large age from
// overflowing before the cap applies.
std::size_t typed_characters(float age, bool reveal_all, std::size_t total) {
  if (reveal_all) return total;
  const float typed = std::floor(kTypingRate * std::fmax(age, 0.0f));
  return std::min(total, common::saturating_cast<std::size_t>(typed));
}

// Gives the screen direction towards a point, with y growing downwards. A point behind the camera
// comes out of project mirrored through the centre, so both differences are negated to turn it
// back.
float arrow_angle(const ScreenPoint& p, float w, float h) {
  const float dx = p.x - w / 2, dy = p.y - h / 2;
  if (p.front) return std::atan2(dy, dx);
  // Directly behind, the direction would be all but arbitrary, so the arrow is pointed down: a dx
  // of 0 gives a quarter turn.
  if (std::fabs(dx) < 1 && std::fabs(dy) < 1) return std::atan2(1.0f, -dx);
  return std::atan2(-dy, -dx);
}

// Runs a ray from the centre to a border 90 inside the frame and stops at whichever side it meets
// first. At 1920x1080 an angle of 0 gives (1830, 540) and a quarter turn gives (960, 990). The
// small floor avoids dividing by zero when the ray is parallel to a side.
kit::Point arrow_tip(float a, float w, float h) {
  const float t = std::fmin((w / 2 - 90) / std::fmax(std::fabs(std::cos(a)), 0.0001f),
                            (h / 2 - 90) / std::fmax(std::fabs(std::sin(a)), 0.0001f));
  return add({w / 2, h / 2}, dir(a), t);
}

void marker(canvas::Canvas& canvas, std::span<const kit::Point> points, float shadow,
                  uint32_t fill, float outline) {
  std::vector<kit::Point> shifted(points.begin(), points.end());
  for (kit::Point& p : shifted) p = {p.x + shadow, p.y + shadow};
  kit::fill_polygon(canvas, shifted, color(INK));
  kit::fill_polygon(canvas, points, color(fill));
  kit::stroke(canvas, kit::polygon(points), INK, outline);
}

// The box covers the dialogue panel through its whole slide of 40, plus 10 to the right and 9
// below for the drop plate. The 516 and the panel height of 190 have to match those in dialogue.
std::optional<kit::Rect> dialogue_rect(const kit::Frame& frame, const app::Session& session) {
  if (session.dialogue.empty()) return std::nullopt;
  const float w = dialogue_width(frame);
  return kit::Rect{(frame.width - w) / 2, frame.height - 516, w + 10, 190 + 40 + 9};
}

// Full until age 2.2, then fading to nothing at 2.5; at 2.35 it is one half.
float notice_alpha(float age) { return std::clamp((2.5f - age) / 0.3f, 0.0f, 1.0f); }

// Measured on the ground plane: height is left out, so a target straight overhead counts as
// distance 0.
float distance(Vector a, Vector b) { return std::hypot(b.x - a.x, b.y - a.y); }

std::string distance_text(float d) {
  if (d < 1000) return fmt::format("{:.0f} m", d);
  return fmt::format("{:.1f} km", d / 1000);
}

std::string depot_gap_text(float d) { return distance_text(d) + " left"; }

ScreenPoint project(const frame::View& view, float width, float height, Vector p) {
  const matrix::Column clip = matrix::project(view.view_projection, p);
  const bool front = clip[3] > 0.01f;
  // Behind the camera the divisor is made negative and kept at least 0.01 from zero. That avoids a
  // division by zero and gives the mirrored position that arrow_angle expects.
  const float w = front ? clip[3] : -std::fmax(std::fabs(clip[3]), 0.01f);
  const float qx = clip[0] / w, qy = clip[1] / w;
  const auto fx = static_cast<float>((static_cast<double>(qx) + 1.0) / 2.0);
  // Clip space has y up and the screen has it down, hence the subtraction. In a 1920x1080 frame,
  // qx 0.5 and qy 0.5 land at (1440, 270).
  const auto fy = static_cast<float>((1.0 - static_cast<double>(qy)) / 2.0);
  return {width * fx, height * fy, front};
}

Vector rider_position(const app::Session& session) {
  return session.on_foot ? session.walker.position : session.bike.position;
}

// The first point or interaction in the objectives' order wins, then an active road event, then
// the next mission's start. Each step falls through when it has no position, so a mission whose
// objectives are of other kinds can still show one of the later two.
std::optional<Target> target(const app::App& app, const std::vector<app::mission::Objective>& objectives) {
  for (const app::mission::Objective& o : objectives) {
    if (const auto* p = std::get_if<app::mission::objective::Point>(&o)) return Target{p->target, p->label};
    if (const auto* p = std::get_if<app::mission::objective::Interact>(&o)) return Target{p->target, p->label};
  }
  const app::RoadLife& life = app.session.road_life;
  if (life.active) {
    if (const std::optional<Vector> at = life.target()) {
      return Target{*at, std::string(app::roadlife::title(static_cast<uint8_t>(life.active->activity.index())))};
    }
  }
  if (app.marker) {
    if (const std::optional<Vector> at = app.next_start_position()) {
      return Target{*at, std::string(chapters::title(*app.marker))};
    }
  }
  return std::nullopt;
}

void draw(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
          const frame::View& view, const Ui& ui) {
  const app::Session& session = app.session;
  if (ui.hud_hidden) {
    if (ui.speaker_tags && !session.dialogue.empty()) speaker_tag(canvas, frame, session, view);
    dialogue(canvas, frame, session, ui.portraits);
    return;
  }
  // Run and objectives are fetched once and handed to the target, the layout, the mission panel
  // and the prompts, so that all of them describe the same state.
  const app::mission::Run* run = running(app);
  const std::vector<app::mission::Objective> objectives =
      run ? run->objectives(session.world) : std::vector<app::mission::Objective>{};
  const std::optional<Target> goal = target(app, objectives);
  std::optional<Vector> depot;
  for (const app::mission::Objective& o : objectives) {
    if (const auto* d = std::get_if<app::mission::objective::Depot>(&o)) {
      depot = d->target;
      break;
    }
  }
  // The layout comes before any painting because the waypoint, brackets, gauges, panels and
  // notices below all take their places from it.
  const Layout placed = layout(canvas, frame, app, view, ui, objectives, goal);

  if (placed.waypoint && !placed.waypoint->above) waypoint(canvas, frame, *placed.waypoint);
  if (run && run->mission == story::Mission::LastPump && session.on_foot && session.dialogue.empty() &&
      session.phase == 1) {
    if (const auto* pump = std::get_if<app::mission::Actors::LastPump>(&run->actors.state)) {
      talk_bubbles(canvas, frame, view, session, pump->npcs);
    }
  }
  if (!placed.brackets.empty()) {
    brackets::draw(canvas, frame, placed.brackets);
    if (placed.lock_label) {
      // The label borrows the locked bracket's alpha so that both fade together. The result is
      // used without a check, so a lock label has to come with a locked bracket in the list.
      const auto locked = std::find_if(placed.brackets.begin(), placed.brackets.end(),
                                       [](const brackets::Bracket& b) { return b.locked; });
      canvas.save();
      canvas.set_global_alpha(locked->alpha);
      frame.loud(canvas, placed.lock_label->at, placed.lock_label->text, placed.lock_label->style, INK);
      canvas.restore();
    }
  }
  gauges(canvas, frame, session, placed.gauge_margin);
  if (placed.mission) {
    mission_panel(canvas, frame, app, objectives, *placed.mission);
  } else if (placed.corner) {
    roadside_panel(canvas, frame, app, *placed.corner);
  }
  if (app.screen != app::Screen::Paused) {
    map::minimap(canvas, frame, session, goal ? std::optional<Vector>(goal->position) : std::nullopt, depot);
  }
  notices(canvas, frame, session, placed.notices);
  prompts(canvas, frame, app, ui, objectives);
  // An arrow with no clear place on the border goes over everything else.
  if (placed.waypoint && placed.waypoint->above) waypoint(canvas, frame, *placed.waypoint);
}

void dialogue(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
              const Portraits& portraits) {
  if (session.dialogue.empty()) return;
  const app::DialogueLine& line = session.dialogue.front();
  const cast::Look& look = cast::look(line.speaker);
  const std::string_view name = cast::display_name(line.speaker);
  const float g = session.line_clock;
  const std::size_t queued = session.dialogue.size();

  const float w = dialogue_width(frame);
  const float x = (frame.width - w) / 2;
  // The slam term offsets the box by up to 40 as a new line arrives, driven by the same line clock
  // as the typing.
  const float y = frame.height - 516 + 40 * motion::slam(g, 0.2f);
  kit::panel(canvas, frame, {x, y, w, 190}, kit::style(kit::PanelKind::Accent, look.color));

  const kit::Point disc{x + 92, y + 95};
  kit::burst(canvas, disc, 44, 78, 10, static_cast<float>(kit::characters(name)),
             with_byte(look.color, 229));
  kit::circle(canvas, {disc.x + 4, disc.y + 4}, 48, color(INK));
  kit::circle(canvas, disc, 48, color(PLUM));
  // Without a portrait image the disc shows the first letter of the speaker's name in the
  // speaker's colour.
  if (const std::optional<canvas::ImageId> image = portraits.image(look.key)) {
    portraits::draw(canvas, *image, {x + 92, y + 87}, 150);
  } else {
    frame.loud(canvas, disc, kit::first_characters(name, 1), {64, look.color, kit::Centre, kit::Loud}, INK);
  }
  kit::badge(canvas, frame, {x + 180, y + 36}, menus::upper(name), 21, look.color);

  const kit::TextStyle text_style{32, CREAM, kit::Left, kit::Loud};
  std::size_t budget = typed_characters(g, session.line_revealed, kit::characters(line.text));
  // The whole line is wrapped before it is cut to the typed length, so a word does not jump to the
  // next row halfway through being typed.
  const std::vector<std::string> lines = frame.wrap(canvas, line.text, w - 240, text_style);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t c = kit::characters(lines[i]);
    const std::string_view shown = kit::first_characters(lines[i], std::min(budget, c));
    if (!shown.empty()) {
      frame.text(canvas, {x + 180, y + 86 + 42 * static_cast<float>(i)}, shown, text_style);
    }
    // The extra 1 pays for the space that wrapping removed between rows. With 30 characters typed
    // and a first row of 20, the second row shows 9.
    budget = budget >= c + 1 ? budget - c - 1 : 0;
  }

  const float xr = x + w - 24, yf = y + 164;
  // While riding in phase 1 the box offers a single hint on other controls, without Show or Skip.
  if (!session.on_foot && session.phase == 1) {
    footer_hint(canvas, frame, xr, yf, {"E", controls::DPad}, queued == 1 ? "Close" : "Next", look.color);
    return;
  }
  // While the line is still typing the key offers to show the rest; after that it moves on, or
  // closes the box when this is the last line queued.
  const std::string_view label =
      session.dialogue_line_shown() ? (queued == 1 ? "Close" : "Next") : "Show";
  const auto [centre, e] = footer_hint(canvas, frame, xr, yf, {"Enter", controls::A}, label, look.color);
  // Placed from the first hint's key, its left edge less a gap of 24.99, so the two stay apart
  // whatever the label or key width.
  footer_hint(canvas, frame, centre - e - 24.99f, yf, {"Tab", controls::X}, "Skip", look.color);
}

}  // namespace ui::hud
