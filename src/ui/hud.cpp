// The riding HUD's hidden path (the speaker tag and the dialogue box) and the radio
// dialogue box itself.
#include "ui/hud.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "canvas/canvas.h"
#include "common/numeric.h"
#include "math/matrix.h"
#include "ui/cast.h"
#include "ui/controls.h"
#include "ui/menus_internal.h"
#include "ui/portraits.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui::hud {

using namespace theme;

namespace {

constexpr float kTypingRate = 96.0f;  // characters a second
constexpr float kFooterSize = 17.85f;

const kit::TextStyle kFooter{kFooterSize, SAND, kit::Right, kit::Loud};

// Half the width of a footer key's glyph.
float half_key(canvas::Canvas& canvas, const kit::Frame& frame, std::string_view key) {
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
  const float centre = x - frame.measure(canvas, label, kFooter) - 10.71f - e;
  controls::draw(canvas, frame, {centre, y}, key, kFooterSize, color);
  return {centre, e};
}

void speaker_tag(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
                 const frame::View& view) {
  const story::Cast who = session.dialogue.front().speaker;
  const cast::Look& look = cast::look(who);
  const vector::Vector at{view.target[0], view.target[1], view.target[2] + 0.75f * look.head_height};
  const matrix::Column clip = matrix::project(view.view_projection, at);
  if (!(clip[3] > 0.01f)) return;
  const float qx = clip[0] / clip[3], qy = clip[1] / clip[3];
  const auto fx = static_cast<float>((static_cast<double>(qx) + 1.0) / 2.0);
  const auto fy = static_cast<float>((1.0 - static_cast<double>(qy)) / 2.0);
  const float sx = frame.width * fx, sy = frame.height * fy;
  const std::string name = menus::upper(cast::display_name(who));
  const float tw = frame.measure(canvas, name, {32, INK, kit::Left, kit::Loud});
  kit::badge(canvas, frame, {sx - (tw + 35.2f) / 2, sy - 38.4f}, name, 32, look.color);
}

}  // namespace

std::size_t typed_characters(float age, bool reveal_all, std::size_t total) {
  if (reveal_all) return total;
  const float typed = std::floor(kTypingRate * std::fmax(age, 0.0f));
  return std::min(total, common::saturating_cast<std::size_t>(typed));
}

void draw(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
          const frame::View& view, const Ui& ui) {
  // Until the full HUD exists every ride draws its hidden path.
  if (ui.speaker_tags && !app.session.dialogue.empty()) speaker_tag(canvas, frame, app.session, view);
  dialogue(canvas, frame, app.session, ui.portraits);
}

void dialogue(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
              const Portraits& portraits) {
  if (session.dialogue.empty()) return;
  const app::DialogueLine& line = session.dialogue.front();
  const cast::Look& look = cast::look(line.speaker);
  const std::string_view name = cast::display_name(line.speaker);
  const float g = session.line_clock;
  const std::size_t queued = session.dialogue.size();

  const float w = std::min(frame.width - 72, 1180.0f);
  const float x = (frame.width - w) / 2;
  const float y = frame.height - 516 + 40 * motion::slam(g, 0.2f);
  kit::panel(canvas, frame, {x, y, w, 190}, kit::style(kit::PanelKind::Accent, look.color));

  const kit::Point disc{x + 92, y + 95};
  kit::burst(canvas, disc, 44, 78, 10, static_cast<float>(kit::characters(name)),
             with_byte(look.color, 229));
  kit::circle(canvas, {disc.x + 4, disc.y + 4}, 48, color(INK));
  kit::circle(canvas, disc, 48, color(PLUM));
  if (const std::optional<canvas::ImageId> image = portraits.image(look.key)) {
    portraits::draw(canvas, *image, {x + 92, y + 87}, 150);
  } else {
    frame.loud(canvas, disc, kit::first_characters(name, 1), {64, look.color, kit::Centre, kit::Loud}, INK);
  }
  kit::badge(canvas, frame, {x + 180, y + 36}, menus::upper(name), 21, look.color);

  const kit::TextStyle text_style{32, CREAM, kit::Left, kit::Loud};
  std::size_t budget = typed_characters(g, session.line_revealed, kit::characters(line.text));
  const std::vector<std::string> lines = frame.wrap(canvas, line.text, w - 240, text_style);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t c = kit::characters(lines[i]);
    const std::string_view shown = kit::first_characters(lines[i], std::min(budget, c));
    if (!shown.empty()) {
      frame.text(canvas, {x + 180, y + 86 + 42 * static_cast<float>(i)}, shown, text_style);
    }
    budget = budget >= c + 1 ? budget - c - 1 : 0;
  }

  const float xr = x + w - 24, yf = y + 164;
  if (!session.on_foot && session.phase == 1) {
    footer_hint(canvas, frame, xr, yf, {"E", controls::DPad}, queued == 1 ? "Close" : "Next", look.color);
    return;
  }
  const std::string_view label =
      session.dialogue_line_shown() ? (queued == 1 ? "Close" : "Next") : "Show";
  const auto [centre, e] = footer_hint(canvas, frame, xr, yf, {"Enter", controls::A}, label, look.color);
  footer_hint(canvas, frame, centre - e - 24.99f, yf, {"Tab", controls::X}, "Skip", look.color);
}

}  // namespace ui::hud
