/*
 * Turns text into curves and curve points, reporting failures as errors that carry the caller's
 * line number. One private lookup holds the four curve names and serves both the strict reader,
 * which fails on another word, and the optional one, which leaves that word in the token stream.
 * Envelope lists and single wave vertices go through one point reader; they differ in the messages
 * and labels they pass and in the check on x.
 */
#include "songs/track/format/curves.h"

#include <string>

namespace track::format::sounds {
namespace {

std::optional<song::Curve> curve_named(std::string_view text) {
  if (text == "linear") return song::Curve::linear();
  if (text == "ease-in") return song::Curve::ease_in_only();
  if (text == "ease-out") return song::Curve::ease_out_only();
  if (text == "ease") return song::Curve::ease();
  return std::nullopt;
}

}  // namespace

Result<song::Curve> parse_curve(std::string_view text, std::size_t line) {
  if (auto c = curve_named(text)) return *c;
  return err(line, "unknown curve '" + std::string(text) + "' (expected linear, ease-in, ease-out or ease)");
}

std::optional<song::Curve> curve_token(Tokens& tokens) {
  const auto token = tokens.peek();
  if (!token) return std::nullopt;
  const auto c = curve_named(*token);
  if (c) tokens.next();
  return c;
}

}  // namespace track::format::sounds

namespace track::format {
namespace {

// Up to three tokens of a point; 4 stands for "more than three".
std::size_t point_tokens(std::string_view text, std::string_view (&t)[3]) {
  Tokens tokens(text);
  std::size_t n = 0;
  while (auto token = tokens.next()) {
    // A fourth token returns before the write, since t has room for three.
    if (n == 3) return 4;
    t[n++] = *token;
  }
  return n;
}

// x and y read with their labels, then the optional curve (ease when absent); `check`
// runs between the two.
template <class Check>
Result<song::WavePoint> read_point(std::string_view text, std::size_t line, std::string_view count_message,
                                   std::string_view x_label, std::string_view y_label, Check check) {
  std::string_view t[3];
  const std::size_t n = point_tokens(text, t);
  if (n < 2 || n > 3) return err(line, std::string(count_message));
  Result<float> x = parse_float(t[0], line, x_label);
  if (!x) return std::move(x).error();
  Result<float> y = parse_float(t[1], line, y_label);
  if (!y) return std::move(y).error();
  // Both numbers are already valid here but the curve is unread, so a bad x is reported ahead of
  // an unknown curve name on the same point.
  if (auto fault = check(*x)) return err(line, std::string(*fault));
  song::WavePoint p{*x, *y, song::Curve::ease()};
  if (n == 3) {
    Result<song::Curve> c = sounds::parse_curve(t[2], line);
    if (!c) return std::move(c).error();
    p.curve = *c;
  }
  return p;
}

}  // namespace

Result<std::vector<song::WavePoint>> parse_wave_points(std::string_view text, std::size_t line) {
  std::vector<song::WavePoint> points;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // For "0 0,1 1 ease-in" the pieces are "0 0" and "1 1 ease-in". Empty text or a trailing comma
    // still yields an empty piece, which read_point rejects for having fewer than two tokens.
    const std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    Result<song::WavePoint> p = read_point(piece, line, "envelope point needs '<x> <y> [curve]'", "envelope x",
                                           "envelope y", [](float) { return std::optional<std::string_view>(); });
    if (!p) return std::move(p).error();
    points.push_back(*p);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return points;
}

}  // namespace track::format

namespace track::format::clips {

Result<song::WavePoint> parse_wave_point(const std::optional<song::WavePoint>& previous, std::string_view text,
                                         std::size_t line) {
  return read_point(text, line, "wave vertex needs '<x> <y>' plus an optional curve", "wave x", "wave y",
                    [&](float x) -> std::optional<std::string_view> {
                      if (x < 0.0f || x > 1.0f) return "wave x must be within 0..=1";
                      // Equal x is accepted, so after a vertex at 0.5 another at 0.5 passes while
                      // 0.4 fails. Without a previous vertex only the 0..1 range applies.
                      if (previous && previous->x > x) return "wave vertices must run in non-decreasing x";
                      return std::nullopt;
                    });
}

}  // namespace track::format::clips
