// The riding HUD's boxes for one frame: panels, notices and the world markers' labels.
#include "ui/hud_layout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <variant>

#include "app/app.h"
#include "fx/tuning.h"
#include "ui/flame_tuning.h"
#include "ui/menus.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui::hud {

namespace {

constexpr float kScreenInset = 4;
constexpr float kArrowInset = 90;  // the edge arrow's tip keeps this far in from the edges
constexpr float kArrowArm = 36;    // its longest arm
constexpr float kGap = 6;          // between a moved label and the panel it left
constexpr float kNoticeGap = 44;   // between the notice column and the panels beside it
constexpr float kNoticeSize = 32;
constexpr float kSmallestNotice = 16;

// Drop plates: Accent and Focused panels 10 right and 9 down, Dim panels 6 and 6.
kit::Rect with_drop(const kit::Rect& r, float dx = 10, float dy = 9) { return {r.x, r.y, r.w + dx, r.h + dy}; }

kit::Rect screen_of(const kit::Frame& frame) {
  return {kScreenInset, kScreenInset, frame.width - 2 * kScreenInset, frame.height - 2 * kScreenInset};
}

kit::Rect inside(kit::Rect b, const kit::Rect& screen) {
  b.x = b.w >= screen.w ? screen.x : std::clamp(b.x, screen.x, screen.x + screen.w - b.w);
  b.y = b.h >= screen.h ? screen.y : std::clamp(b.y, screen.y, screen.y + screen.h - b.h);
  return b;
}

bool clear(const kit::Rect& b, std::span<const kit::Rect> panels) {
  return std::none_of(panels.begin(), panels.end(), [&](const kit::Rect& p) { return intersects(b, p); });
}

kit::Rect moved(kit::Rect r, float dx, float dy) { return {r.x + dx, r.y + dy, r.w, r.h}; }

kit::Rect united(const kit::Rect& a, const kit::Rect& b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

kit::Rect around(std::span<const Label> labels) {
  float x0 = labels[0].box.x, y0 = labels[0].box.y;
  float x1 = x0 + labels[0].box.w, y1 = y0 + labels[0].box.h;
  for (const Label& l : labels) {
    x0 = std::min(x0, l.box.x);
    y0 = std::min(y0, l.box.y);
    x1 = std::max(x1, l.box.x + l.box.w);
    y1 = std::max(y1, l.box.y + l.box.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

kit::Point dir(float a) { return {std::cos(a), std::sin(a)}; }

// The point of the border inset by kArrowInset nearest to p.
kit::Point on_border(kit::Point p, float w, float h) {
  const float x0 = kArrowInset, y0 = kArrowInset, x1 = w - kArrowInset, y1 = h - kArrowInset;
  const kit::Point c{std::clamp(p.x, x0, x1), std::clamp(p.y, y0, y1)};
  if (c.x != p.x || c.y != p.y) return c;
  const float left = p.x - x0, right = x1 - p.x, top = p.y - y0, bottom = y1 - p.y;
  const float m = std::min({left, right, top, bottom});
  if (m == left) return {x0, p.y};
  if (m == right) return {x1, p.y};
  if (m == top) return {p.x, y0};
  return {p.x, y1};
}

using Place = std::function<std::optional<kit::Rect>(const kit::Rect&)>;

// Step off the panels the box meets (above, below, left or right of each), twice at most,
// each step put where `place` allows; the clear place nearest to the start wins.
std::optional<kit::Rect> search(const kit::Rect& start, std::span<const kit::Rect> panels, const Place& place) {
  if (clear(start, panels)) return start;
  std::optional<kit::Rect> best;
  float best_cost = 0;
  std::vector<kit::Rect> frontier = {start};
  for (int step = 0; step < 2; ++step) {
    std::vector<kit::Rect> next;
    for (const kit::Rect& c : frontier) {
      for (const kit::Rect& p : panels) {
        if (!intersects(c, p)) continue;
        const kit::Rect steps[] = {{c.x, p.y - kGap - c.h, c.w, c.h},
                                   {c.x, p.y + p.h + kGap, c.w, c.h},
                                   {p.x - kGap - c.w, c.y, c.w, c.h},
                                   {p.x + p.w + kGap, c.y, c.w, c.h}};
        for (const kit::Rect& s : steps) {
          const std::optional<kit::Rect> m = place(s);
          if (!m) continue;
          if (!clear(*m, panels)) {
            next.push_back(*m);
            continue;
          }
          const float cost = std::hypot(m->x - start.x, m->y - start.y);
          if (!best || cost < best_cost) {
            best = m;
            best_cost = cost;
          }
        }
      }
    }
    frontier = std::move(next);
  }
  return best;
}

// The same search for a box that may only take the places `place` gives (the allowed box
// nearest to a wanted one) and must stay whole on screen; none when it reaches no clear one.
std::optional<kit::Rect> nearest_clear(const kit::Rect& box, const kit::Rect& screen, std::span<const kit::Rect> panels,
                                       const std::function<kit::Rect(const kit::Rect&)>& place) {
  const Place on_screen = [&](const kit::Rect& r) -> std::optional<kit::Rect> {
    const kit::Rect m = place(r);
    if (!contains(screen, m)) return std::nullopt;
    return m;
  };
  const std::optional<kit::Rect> start = on_screen(box);
  if (!start) return std::nullopt;
  return search(*start, panels, on_screen);
}

// One column of the notices from `first` on, each in its place: the plates and whether every
// one lies inside the screen and off the panels.
struct Column {
  std::vector<Notice> notices;
  bool fits = true;
};

Column stack(const kit::Frame& frame, std::span<const app::TimedNotice> notices, std::span<const Notice> measured,
             std::size_t first, float left, float right, std::span<const kit::Rect> below,
             std::span<const kit::Rect> panels) {
  float widest = 0;
  for (std::size_t k = first; k < notices.size(); ++k) widest = std::fmax(widest, measured[k].panel.w);
  const float x = std::fmin(std::fmax(frame.width / 2, left + widest / 2), right - widest / 2);
  const kit::Rect screen = screen_of(frame);
  Column out;
  float above = 0;
  for (std::size_t k = first; k < notices.size(); ++k) {
    const float pw = measured[k].panel.w;
    const float u = 1 - std::clamp(4 * notices[k].age, 0.0f, 1.0f);
    float y = 150 + 74 * static_cast<float>(k - first) - 40 * u * u * u * u;
    if (k > first) y = std::fmax(y, above + 74);  // drops in below the notice above, never onto it
    const auto plate = [&] { return kit::Rect{x - pw / 2 - kGap, y - 28 - kGap, pw + 10 + 2 * kGap, 56 + 9 + 2 * kGap}; };
    for (const kit::Rect& band : below) {
      if (intersects(plate(), band)) y = band.y + band.h + kGap + 28;
    }
    above = y;
    Notice n = measured[k];
    n.panel = {x - pw / 2, y - 28, pw, 56};
    n.text = {x, y + 1};
    out.fits = out.fits && contains(screen, with_drop(n.panel)) && clear(plate(), panels);
    out.notices.push_back(n);
  }
  return out;
}

}  // namespace

bool intersects(const kit::Rect& a, const kit::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool contains(const kit::Rect& outer, const kit::Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

Label loud_label(canvas::Canvas& canvas, const kit::Frame& frame, std::string text,
                 const kit::TextStyle& style, kit::Point at) {
  const float tw = frame.measure(canvas, text, style);
  // Frame::loud: an outline of width w around the text and its shadow d further down right.
  const float w = std::fmax(0.1f * style.size, 2), d = std::fmax(0.07f * style.size, 2);
  const float left = style.align == kit::Centre ? at.x - tw / 2 : style.align == kit::Right ? at.x - tw : at.x;
  const float half = 0.6f * style.size;  // the line's middle to its ascender or descender
  return {std::move(text), style, at, {left - w / 2, at.y - half - w / 2, tw + d + w, 2 * half + d + w}};
}

kit::Rect keep_clear(const kit::Rect& box, const kit::Frame& frame, std::span<const kit::Rect> panels) {
  const kit::Rect screen = screen_of(frame);
  const kit::Rect start = inside(box, screen);
  return search(start, panels, [&](const kit::Rect& r) { return inside(r, screen); }).value_or(start);
}

kit::Rect arrow_box(kit::Point tip, float a) {
  const kit::Point arms[] = {dir(a + 2.6415927f), dir(a + std::numbers::pi_v<float>), dir(a + 3.6415927f)};
  const float reach[] = {kArrowArm, 0.55f * kArrowArm, kArrowArm};
  float x0 = tip.x, y0 = tip.y, x1 = tip.x, y1 = tip.y;
  for (int i = 0; i < 3; ++i) {
    const float x = tip.x + reach[i] * arms[i].x, y = tip.y + reach[i] * arms[i].y;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // The outline's half width and a little for the edge's smoothing; the shadow 4 down right.
  return {x0 - 2, y0 - 2, x1 - x0 + 6, y1 - y0 + 6};
}

kit::Rect diamond_box(kit::Point c) {
  // Corners 15 and 20 out, the outline's half width, the shadow 4 down right.
  return {c.x - 17, c.y - 22, 38, 48};
}

void keep_clear(std::span<Label> labels, const kit::Frame& frame, std::span<const kit::Rect> panels) {
  if (labels.empty()) return;
  const kit::Rect all = around(labels);
  const kit::Rect placed = keep_clear(all, frame, panels);
  const float dx = placed.x - all.x, dy = placed.y - all.y;
  for (Label& l : labels) {
    l.box = moved(l.box, dx, dy);
    l.at = {l.at.x + dx, l.at.y + dy};
  }
}

Waypoint waypoint_layout(canvas::Canvas& canvas, const kit::Frame& frame, const frame::View& view,
                         Vector rider, const Target& target, std::span<const kit::Rect> panels) {
  const float w = frame.width, h = frame.height;
  const ScreenPoint p = project(view, w, h, {target.position.x, target.position.y, target.position.z + 6});
  const float bob = 5 * std::sin(3 * frame.clock);
  const kit::TextStyle big{21, theme::CREAM, kit::Centre, kit::Loud};
  Waypoint out;
  std::string distance = distance_text(hud::distance(rider, target.position));
  if (p.front && p.x >= 90 && p.x < w - 90 && p.y >= 90 && p.y < h - 90) {
    out.diamond = true;
    out.at = {p.x, p.y - 34 + bob};
    out.labels.push_back(loud_label(canvas, frame, std::move(distance), big, {p.x, p.y - 80 + bob}));
    if (!target.label.empty()) {
      out.labels.push_back(loud_label(canvas, frame, target.label, {17.85f, theme::GOLD, kit::Centre, kit::Loud},
                                      {p.x, p.y - 108 + bob}));
    }
    out.box = diamond_box(out.at);
    if (clear(out.box, panels)) {
      keep_clear(out.labels, frame, panels);
      return out;
    }
    // Under a panel: the diamond and its labels move together to the nearest clear place.
    const kit::Rect all = united(out.box, around(out.labels));
    const kit::Rect screen = screen_of(frame);
    const std::optional<kit::Rect> placed =
        search(inside(all, screen), panels, [&](const kit::Rect& r) { return inside(r, screen); });
    if (!placed) {
      out.above = true;
      keep_clear(out.labels, frame, panels);
      return out;
    }
    const float dx = placed->x - all.x, dy = placed->y - all.y;
    out.at = {out.at.x + dx, out.at.y + dy};
    out.box = moved(out.box, dx, dy);
    for (Label& l : out.labels) {
      l.at = {l.at.x + dx, l.at.y + dy};
      l.box = moved(l.box, dx, dy);
    }
    return out;
  } else {
    out.angle = arrow_angle(p, w, h);
    out.at = arrow_tip(out.angle, w, h);
    const kit::Point d = dir(out.angle);
    out.labels.push_back(loud_label(canvas, frame, std::move(distance), big, {out.at.x - 70 * d.x, out.at.y - 70 * d.y}));
    out.box = united(arrow_box(out.at, out.angle), out.labels[0].box);
    // A wanted box is slid back so that the tip, at its place in the box, is on the border.
    const float tx = out.at.x - out.box.x, ty = out.at.y - out.box.y;
    const std::optional<kit::Rect> placed = nearest_clear(out.box, screen_of(frame), panels, [&](const kit::Rect& r) {
      const kit::Point t = on_border({r.x + tx, r.y + ty}, w, h);
      return kit::Rect{t.x - tx, t.y - ty, r.w, r.h};
    });
    if (!placed) {
      out.above = true;
      return out;
    }
    const float dx = placed->x - out.box.x, dy = placed->y - out.box.y;
    out.box = *placed;
    out.at = {out.at.x + dx, out.at.y + dy};
    out.labels[0].at = {out.labels[0].at.x + dx, out.labels[0].at.y + dy};
    out.labels[0].box = moved(out.labels[0].box, dx, dy);
    return out;
  }
}

std::vector<Notice> notice_layout(canvas::Canvas& canvas, const kit::Frame& frame,
                                  std::span<const app::TimedNotice> notices, float left, float right,
                                  std::span<const kit::Rect> bands, std::span<const kit::Rect> panels) {
  if (notices.empty()) return {};
  std::vector<kit::Rect> below(bands.begin(), bands.end());
  std::sort(below.begin(), below.end(), [](const kit::Rect& a, const kit::Rect& b) { return a.y < b.y; });
  std::vector<Notice> measured;
  measured.reserve(notices.size());
  const float room = right - left;
  for (std::size_t k = 0; k < notices.size(); ++k) {
    kit::TextStyle style{kNoticeSize, theme::INK, kit::Centre, kit::Loud};
    float tw = frame.measure(canvas, notices[k].text, style);
    // Too wide for the column: smaller text, measured again since widths round with the scale.
    for (int i = 0; i < 4 && tw + 80 > room && style.size > kSmallestNotice; ++i) {
      style.size = std::fmax(style.size * (room - 80) / tw, kSmallestNotice);
      tw = frame.measure(canvas, notices[k].text, style);
    }
    Notice n;
    n.index = k;
    n.size = style.size;
    n.panel.w = tw + 80;
    measured.push_back(n);
  }
  // Where the column runs into a panel or off the screen, the oldest give way.
  for (std::size_t first = 0; first < notices.size(); ++first) {
    Column c = stack(frame, notices, measured, first, left, right, below, panels);
    if (c.fits) return std::move(c.notices);
  }
  // No clear place below the bands: the newest over them, and on screen whatever it meets.
  Column c = stack(frame, notices, measured, notices.size() - 1, left, right, {}, panels);
  Notice& n = c.notices.front();
  if (!c.fits) {
    const kit::Rect placed = inside(with_drop(n.panel), screen_of(frame));
    n.text = {n.text.x + placed.x - n.panel.x, n.text.y + placed.y - n.panel.y};
    n.panel.x = placed.x;
    n.panel.y = placed.y;
  }
  return std::move(c.notices);
}

std::vector<Label> Layout::labels() const {
  std::vector<Label> all;
  if (waypoint) all.insert(all.end(), waypoint->labels.begin(), waypoint->labels.end());
  if (lock_label) all.push_back(*lock_label);
  return all;
}

Layout layout(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app, const frame::View& view,
              const Ui& ui, const std::vector<app::mission::Objective>& objectives,
              const std::optional<Target>& goal) {
  const app::Session& session = app.session;
  const bool playing = app.screen == app::Screen::Playing;
  const bool paused = app.screen == app::Screen::Paused;
  const float w = frame.width, h = frame.height;
  Layout l;
  l.gauge_margin = paused ? kPausedGaugeMargin : kGaugeMargin;

  if (session.run) {
    l.mission = mission_panel_layout(canvas, frame, rider_position(session), objectives);
    l.corner = kit::Rect{36, 36, l.mission->width, l.mission->height};
  } else if (playing) {
    l.corner = roadside_rect(canvas, frame, app);
  }
  if (l.corner) l.panels.push_back(with_drop(*l.corner));
  for (const kit::Rect& r : gauge_boxes(frame, session, l.gauge_margin)) l.panels.push_back(r);
  // The minimap with the place name above it; paused, the pause menu's panels.
  if (!paused) {
    l.panels.push_back({w - 356, h - 396, 330, 369});
  } else {
    for (const kit::Rect& r : menus::pause_panels(canvas, frame, app)) l.panels.push_back(r);
  }

  l.notice_left = l.corner ? l.corner->x + l.corner->w + kNoticeGap : kGaugeMargin;
  l.notice_right = w - kGaugeMargin;
  // The cards where they settle: they only slide in from the right.
  const PromptGroup group = prompt_group(app, ui);
  if (group.lesson) {
    const kit::Rect card = lesson_rect(w, 1);
    l.panels.push_back(with_drop(card));
    l.notice_right = std::fmin(l.notice_right, card.x - kNoticeGap);
  }
  if (group.completion) {
    if (std::optional<kit::Rect> card = completion_rect(app, w)) {
      card->x = w - 36 - 520;
      l.panels.push_back(with_drop(*card));
      l.notice_right = std::fmin(l.notice_right, card->x - kNoticeGap);
    }
  }
  if (fx::tuning::is_open()) {
    const kit::Rect flame = flame_tuning::Layout{}.panel;
    l.panels.push_back(with_drop(flame, 6, 6));
    l.notice_left = std::fmax(l.notice_left, flame.x + flame.w + kNoticeGap);
  }
  if (const std::optional<kit::Rect> band = chapter_band(app, ui, frame)) l.notice_bands.push_back(*band);
  if (group.dialogue) {
    if (const std::optional<kit::Rect> box = dialogue_rect(frame, session)) l.notice_bands.push_back(*box);
  }
  // Paused, the notices wait under the pause menu; their ages stop with the play clock.
  if (!paused) {
    l.notices =
        notice_layout(canvas, frame, session.notices, l.notice_left, l.notice_right, l.notice_bands, l.panels);
  }

  if (goal && session.phase == 1) {
    std::vector<kit::Rect> in_the_way = l.panels;
    for (const Notice& n : l.notices) in_the_way.push_back(with_drop(n.panel));
    l.waypoint = waypoint_layout(canvas, frame, view, rider_position(session), *goal, in_the_way);
  }
  if (session.run && playing && !session.on_foot && session.phase == 1 &&
      session.weapons.gun != app::weapons::kNoGun) {
    l.brackets = brackets::visible(session.run->actors.raiders(), session.bike, view, w, h);
    for (const brackets::Bracket& b : l.brackets) {
      if (!b.locked) continue;
      Label label = loud_label(canvas, frame, brackets::lock_text(b), {17.85f, theme::CREAM, kit::Centre, kit::Loud},
                               brackets::lock_label_at(b, frame.clock));
      keep_clear(std::span(&label, 1), frame, l.panels);
      l.lock_label = std::move(label);
    }
  }
  return l;
}

Layout layout(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app, const frame::View& view,
              const Ui& ui) {
  const std::vector<app::mission::Objective> objectives =
      app.session.run ? app.session.run->objectives(app.session.world) : std::vector<app::mission::Objective>{};
  return layout(canvas, frame, app, view, ui, objectives, target(app, objectives));
}

}  // namespace ui::hud
