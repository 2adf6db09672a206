// Numbers keep their units: the spans found in texts, and lines wrapped around them with
// the other break opportunities unchanged.

#include "canvas/no_break.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "canvas/text_context.h"
#include "canvas/text_test_util.h"

namespace no_break_test {

namespace {

using namespace canvas;

std::vector<std::string> spans_of(std::string_view text) {
  std::vector<std::string> out;
  for (const NoBreakSpan& s : no_break_spans(text)) out.emplace_back(text.substr(s.begin, s.end - s.begin));
  return out;
}

TEST(NoBreakSpans, NumbersWithUnitsOrSignsAndNothingElse) {
  using Spans = std::vector<std::string>;
  const struct {
    const char* text;
    Spans spans;
  } cases[] = {
      {"Hit the ramp above 150 m/s", {"150 m/s"}},
      {"22 m", {"22 m"}},
      {"\u00d73", {"\u00d73"}},
      {"combo \u00d7 3!", {"\u00d7 3"}},
      {"3 \u00d7 faster", {"3 \u00d7"}},
      {"3 \u00d7 4", {"3 \u00d7 4"}},
      {"150m/s", {"150m/s"}},
      {"150\u00a0m/s and 60\u2060km/h", {"150\u00a0m/s", "60\u2060km/h"}},
      {"1.5 km left", {"1.5 km"}},
      {"1,000 kg.", {"1,000 kg"}},
      {"80 % heat", {"80 %"}},
      {"9.81 m/s\u00b2 down", {"9.81 m/s\u00b2"}},
      {"30 \u00b0C", {"30 \u00b0C"}},
      {"2 min, 30 s.", {"2 min", "30 s"}},
      {"150 m/ then", {"150 m"}},  // a slash with no unit after it is not the unit's
      {"\xff" "3 m", {"3 m"}},
      // Not units: words, ordinals, two spaces, fractions, plain numbers.
      {"3 rings", {}},
      {"22 miles", {}},
      {"5 sets of 2 times", {}},
      {"1st 2nd", {}},
      {"3  m", {}},
      {"Gate 1/3", {}},
      {"12.4 bike lengths / s", {}},
      {"version 2.0.", {}},
      {"m/s", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(spans_of(c.text), c.spans) << c.text;
}

// The kit's wrap: shape with a maximum width, cut at the end index, trim the spaces.
std::vector<std::string> wrap(TextContext& context, const TextSettings& settings, std::string_view text,
                              float width) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    const Result<TextMetrics> m = textlayout::shape(0, 0, context, settings, text.substr(pos), width);
    if (!m || m.value().end_index == 0) break;
    std::string_view line = text.substr(pos, m.value().end_index);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    pos += m.value().end_index;
  }
  return lines;
}

TEST(NoBreakLayout, ANumberStaysWithItsUnitAndOtherBreaksStay) {
  canvas::testing::TextCanvas t;
  const TextSettings settings = t.settings(32);
  const struct {
    const char* text;
    const char* fits;        // the line is just wider than this
    const char* first_line;  // what the first line holds
    const char* whole;       // must stand on one line; empty for ordinary breaks
  } cases[] = {
      {"Hit the ramp above 150 m/s", "Hit the ramp above 150 m/", "Hit the ramp above", "150 m/s"},
      {"Land 22 m short", "Land 22", "Land", "22 m"},
      {"Top 150\u00a0m/s", "Top 150\u00a0m/", "Top", "150\u00a0m/s"},
      {"Go 150m/s now", "Go 150m/", "Go", "150m/s"},
      {"Wait 30 s then go", "Wait 30", "Wait", "30 s"},
      {"Combo \u00d7 3 bonus", "Combo \u00d7", "Combo", "\u00d7 3"},
      // Ordinary breaks: after a number before a word, at a slash between words, at spaces.
      {"Ride 3 rings now", "Ride 3", "Ride 3", ""},
      {"Ride 22 miles now", "Ride 22", "Ride 22", ""},
      {"Ride and/or walk", "Ride and/", "Ride and/", ""},
      {"Hit the ramp above", "Hit the", "Hit the", ""},
  };
  for (const auto& c : cases) {
    const Result<TextMetrics> fits = textlayout::shape(0, 0, t.context(), settings, c.fits, std::nullopt);
    ASSERT_TRUE(fits.ok()) << c.text;
    const std::vector<std::string> lines = wrap(t.context(), settings, c.text, fits.value().width + 0.5f);
    ASSERT_FALSE(lines.empty()) << c.text;
    EXPECT_EQ(lines[0], c.first_line) << c.text;
    std::string joined;
    for (const std::string& l : lines) joined += (joined.empty() ? "" : " | ") + l;
    if (*c.whole) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(c.whole) != std::string::npos; }))
          << c.text << ": " << joined;
    }
  }
}

}  // namespace

}  // namespace no_break_test
