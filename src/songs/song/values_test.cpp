/*
 * Pins the numeric results of tempo, curves, waves, ramps and bindings, then the text parsers that
 * produce curves and points. Expected values are closed formulas written beside the call or
 * literal table entries. The parser error cases compare the whole message, including the line
 * number passed in.
 */
#include "songs/song/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "songs/track/format/curves.h"

namespace values_test {

namespace {

using song::Curve;
using song::WavePoint;

TEST(SongTempo, SteadyAndMovingTempo) {
  const song::Tempo steady{120, 1, 8};
  EXPECT_FLOAT_EQ(steady.seconds_at(1), 0.5f);
  // On a steady tempo the start has no effect: 4 beats at 120 bpm last 2 s from beat 3 too.
  EXPECT_FLOAT_EQ(steady.span_seconds(3, 4), 4 * 60.0f / 120.0f);
  EXPECT_EQ(steady.span_seconds(5, 0), 0.0f);
  EXPECT_FLOAT_EQ(steady.beat_at(2), 4.0f);
  // |ratio - 1| below 0.0001 keeps the steady form.
  EXPECT_FLOAT_EQ((song::Tempo{120, 1.00005f, 8}).seconds_at(3), 1.5f);

  const song::Tempo rising{120, 2, 8};
  // Beat 20 lies past the span of 8, where the tempo goes on along the same line. beat_at must
  // undo seconds_at, with a tolerance that grows with the beat.
  for (float x : {0.5f, 3.0f, 8.0f, 20.0f}) {
    const float t = rising.seconds_at(x);
    EXPECT_NEAR(t, 60.0f / 120.0f * 8.0f * std::log(1.0f + x / 8.0f), 1e-5f) << x;
    EXPECT_NEAR(rising.beat_at(t), x, 1e-4f * x) << x;
  }
  // No clamping: a tempo falling through zero gives -inf or NaN.
  EXPECT_FALSE(std::isfinite((song::Tempo{120, 0, 4}).seconds_at(8)));
}

TEST(SongCurves, EnvelopeSegmentsAndShapes) {
  const float pi = 3.1415927f;
  // The last point's curve shapes nothing, as no segment starts there.
  std::vector<WavePoint> p{{0, 0, Curve::linear()}, {1, 1, Curve::ease()}};
  EXPECT_FLOAT_EQ(song::sample_envelope(p, 0.5f), 0.5f);
  // Ease is symmetric, so its midpoint equals the linear one; the one-sided curves tell the flags
  // apart, about 0.293 against 0.707.
  p[0].curve = Curve::ease();
  EXPECT_FLOAT_EQ(song::sample_envelope(p, 0.5f), 0.5f);
  p[0].curve = Curve::ease_in_only();
  EXPECT_FLOAT_EQ(song::sample_envelope(p, 0.5f), 1.0f - std::cos(pi / 4));
  p[0].curve = Curve::ease_out_only();
  EXPECT_FLOAT_EQ(song::sample_envelope(p, 0.5f), std::sin(pi / 4));

  EXPECT_EQ(song::sample_envelope({}, 0.3f), 0.0f);
  const std::vector<WavePoint> one{{0.5f, 0.7f, Curve::ease()}};
  EXPECT_EQ(song::sample_envelope(one, 0.9f), 0.7f);

  // A middle point starts its own segment; two points at one x make a step.
  const std::vector<WavePoint> steps{
      {0, 0, Curve::linear()}, {0.5f, 2, Curve::linear()}, {0.5f, 5, Curve::linear()}, {1, 7, Curve::linear()}};
  // The step at 0.5 takes the later point, 5, not 2.
  EXPECT_FLOAT_EQ(song::sample_envelope(steps, 0.5f), 5.0f);
  EXPECT_FLOAT_EQ(song::sample_envelope(steps, 0.25f), 1.0f);
  EXPECT_FLOAT_EQ(song::sample_envelope(steps, 0.75f), 6.0f);
  // Outside the list the end values hold.
  EXPECT_EQ(song::sample_envelope(steps, -1), 0.0f);
  EXPECT_EQ(song::sample_envelope(steps, 2), 7.0f);
}

TEST(SongCurves, PeriodicWaves) {
  const std::vector<WavePoint> p{{0.25f, 1, Curve::linear()}, {0.75f, -1, Curve::linear()}};
  EXPECT_NEAR(song::sample_wave_at(p, 0.1f), 0.4f, 1e-6f);  // wraps from (0.75, -1) to (1.25, 1)
  EXPECT_FLOAT_EQ(song::sample_wave_at(p, 0.5f), 0.0f);
  // Phase 0.9 is (0.9 - 0.75) / 0.5 = 0.3 of the way from -1 to 1.
  EXPECT_NEAR(song::sample_wave_at(p, 0.9f), -0.4f, 1e-6f);
  EXPECT_TRUE(song::sample_wave({}, 256).empty());
  const std::vector<WavePoint> one{{0.5f, 0.3f, Curve::ease()}};
  EXPECT_EQ(song::sample_wave(one, 256), std::vector<float>(256, 0.3f));
  // Four entries sample phases 0, 0.25, 0.5 and 0.75, so entries 1 and 3 hit the vertices.
  const std::vector<float> table = song::sample_wave(p, 4);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_FLOAT_EQ(table[1], 1.0f);
  EXPECT_FLOAT_EQ(table[3], -1.0f);
}

TEST(SongCurves, StandardWaveforms) {
  // Names match exactly, case included.
  EXPECT_FALSE(song::standard_waveform("Sine", 256));
  EXPECT_FALSE(song::standard_waveform("square", 256));
  EXPECT_EQ(*song::standard_waveform("hard_square", 4), (std::vector<float>{1, 1, -1, -1}));
  EXPECT_EQ(*song::standard_waveform("saw", 4), (std::vector<float>{-1, -0.5f, 0, 0.5f}));
  EXPECT_EQ(*song::standard_waveform("triangle", 4), (std::vector<float>{0, 1, 0, -1}));
  const auto sine = *song::standard_waveform("sine", 256);
  EXPECT_NEAR(sine[64], 1.0f, 1e-6f);
  const auto soft = *song::standard_waveform("soft_square", 256);
  // Index 64 of 256 is a quarter turn: 1.5 x 1 / (1 + 2) = 0.5.
  EXPECT_NEAR(soft[64], 0.5f, 1e-6f);
  const auto hill = *song::standard_waveform("hill", 256);
  EXPECT_NEAR(hill[0], -1.0f, 1e-6f);
  EXPECT_NEAR(hill[128], 1.0f, 1e-6f);
  // A known wave with no samples is an empty table, not a missing result.
  EXPECT_EQ(song::standard_waveform("sine", 0)->size(), 0u);
}

TEST(SongCurves, RampsAndBindings) {
  // Negative zero compares equal to 0 and gives no ramp, while NaN equals nothing and keeps both
  // points.
  EXPECT_TRUE(song::ramp_curve(-0.0f, Curve::ease()).empty());
  EXPECT_EQ(song::ramp_curve(12, Curve::linear()),
            (std::vector<WavePoint>{{0, 0, Curve::linear()}, {1, 12, Curve::linear()}}));
  EXPECT_EQ(song::ramp_curve(NAN, Curve::linear()).size(), 2u);
  EXPECT_TRUE(song::volume_ramp(1.0f, Curve::ease()).empty());
  EXPECT_EQ(song::volume_ramp(0.5f, Curve::ease_in_only()),
            (std::vector<WavePoint>{{0, 1, Curve::ease_in_only()}, {1, 0.5f, Curve::linear()}}));

  const song::CutoffBinding zero{"p", 0, 0};
  // The interpolated 0 Hz is raised to the floor of 1.
  EXPECT_EQ(zero.cutoff_at(0.5f), 1.0f);
  const song::CutoffBinding sweep{"p", 200, 1200};
  EXPECT_EQ(sweep.cutoff_at(-3), 200.0f);
  EXPECT_EQ(sweep.cutoff_at(7), 1200.0f);
  EXPECT_EQ(sweep.cutoff_at(NAN), 200.0f);
  const song::PanBinding wide{"p", -2, 2};
  EXPECT_EQ(wide.pan_at(0), -2.0f);
  EXPECT_EQ(wide.pan_at(0.75f), 1.0f);
}

TEST(SongCurveText, CurveNamesAndTokens) {
  using namespace track::format;
  EXPECT_EQ(*sounds::parse_curve("ease-in", 1), Curve::ease_in_only());
  EXPECT_EQ(sounds::parse_curve("Ease", 2).error().message(),
            "line 2: unknown curve 'Ease' (expected linear, ease-in, ease-out or ease)");
  Tokens t("ease-in 3");
  // curve_token consumes a token only if it names a curve; the 3 after ease-in, or a leading 3, is
  // still there for next().
  EXPECT_EQ(sounds::curve_token(t), Curve::ease_in_only());
  EXPECT_EQ(*t.next(), "3");
  Tokens u("3 ease");
  EXPECT_FALSE(sounds::curve_token(u));
  EXPECT_EQ(*u.next(), "3");
  Tokens none("");
  EXPECT_FALSE(sounds::curve_token(none));
}

TEST(SongCurveText, PointLists) {
  using track::format::parse_wave_points;
  // Points without a curve name get ease, the WavePoint default.
  const auto points = parse_wave_points("0 0, 0.5 1 ease-out, 1 0", 1);
  ASSERT_TRUE(points);
  EXPECT_EQ(*points,
            (std::vector<WavePoint>{{0, 0, Curve::ease()}, {0.5f, 1, Curve::ease_out_only()}, {1, 0, Curve::ease()}}));
  struct Bad {
    const char* text;
    const char* message;
  };
  // A trailing comma or an empty text leaves an empty point, which has too few fields.
  const Bad bad[] = {
      {"0 0 linear extra", "line 5: envelope point needs '<x> <y> [curve]'"},
      {"0 0,", "line 5: envelope point needs '<x> <y> [curve]'"},
      {"", "line 5: envelope point needs '<x> <y> [curve]'"},
      {"0 x", "line 5: invalid number for envelope y: 'x'"},
      {"a b", "line 5: invalid number for envelope x: 'a'"},
      {"0 0 smooth", "line 5: unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)"},
  };
  for (const Bad& b : bad) EXPECT_EQ(parse_wave_points(b.text, 5).error().message(), b.message) << b.text;
}

TEST(SongCurveText, WaveVertices) {
  using track::format::clips::parse_wave_point;
  const auto first = parse_wave_point(std::nullopt, "0.2 1 linear", 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (WavePoint{0.2f, 1, Curve::linear()}));
  // Equal x is allowed, which makes a step; only going back is refused.
  EXPECT_TRUE(parse_wave_point(*first, "0.2 -1", 2));
  EXPECT_EQ(parse_wave_point(*first, "0.1 0", 2).error().message(),
            "line 2: wave vertices must run in non-decreasing x");
  EXPECT_EQ(parse_wave_point(std::nullopt, "1.5 0", 2).error().message(), "line 2: wave x must be within 0..=1");
  // Too few and too many fields share one message.
  for (const char* text : {"1", "0 1 ease 4"}) {
    EXPECT_EQ(parse_wave_point(std::nullopt, text, 3).error().message(),
              "line 3: wave vertex needs '<x> <y>' plus an optional curve");
  }
}

}  // namespace

}  // namespace values_test
