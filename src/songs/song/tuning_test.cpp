/*
 * Checks how pitches become frequency ratios, how tuning and scale texts parse, and how a list of
 * ratios splits into an equal grid with a scale over it. The parsing tests run tables of entry
 * lines and compare the values, or the exact error text with its line number. The other tests
 * build tunings and scales directly and probe pitches below and above the first period, empty
 * lists and ties.
 */
#include "songs/song/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tuning_test {

namespace {

using song::Scale;
using song::Tuning;

// A success becomes "(ok)", so a bad entry that parses shows up as a plain text mismatch.
std::string error_of(const datafile::Result<Tuning>& r) { return r ? "(ok)" : r.error().message(); }

TEST(SongTuning, DefaultTuningPitches) {
  const Tuning t;
  ASSERT_EQ(t.ratios.size(), 12u);
  EXPECT_EQ(t.ratios[1], 1.0594631f);
  EXPECT_FLOAT_EQ(song::pitch_to_frequency_in(t, 12, 440), 880.0f);
  EXPECT_NEAR(song::pitch_to_frequency_in(t, 7, 440), 659.26f, 0.01f);
  EXPECT_FLOAT_EQ(song::pitch_to_frequency_in(t, -12, 440), 220.0f);
  // Fractional pitches interpolate geometrically: half a step is 440 x 2^(0.5/12), about 452.89.
  EXPECT_NEAR(song::pitch_to_frequency_in(t, 0.5f, 440), 452.89f, 0.01f);
  EXPECT_EQ(song::pitch_to_frequency_in(t, 0, 330), 330.0f);
}

TEST(SongTuning, UnevenPeriodsAndEmptyRatios) {
  // Degrees beyond the list wrap and scale by the period 3: degree 3 is 1.5 x 3 = 4.5, degree -1
  // is 1.5 / 3 = 0.5.
  const Tuning t{{1, 1.5f}, 3};
  EXPECT_FLOAT_EQ(t.ratio(2), 3.0f);
  EXPECT_FLOAT_EQ(t.ratio(3), 4.5f);
  EXPECT_FLOAT_EQ(t.ratio(-1), 0.5f);
  EXPECT_FLOAT_EQ(t.ratio(1.5f), 1.5f * std::sqrt(3.0f / 1.5f));
  // With no ratios a whole period counts as one step, so 2.5 steps are 3^2.5.
  const Tuning empty{{}, 3};
  EXPECT_FLOAT_EQ(empty.ratio(2.5f), std::pow(3.0f, 2.5f));
  EXPECT_TRUE(std::isnan(Tuning().ratio(NAN)));
}

TEST(SongTuning, EntryText) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<float> ratios;
    float period;
  };
  // Ratios are divided by the first one, so 2 and 3 become 1 and 1.5, but a first ratio of 0
  // leaves the list as written. The period is not divided, and the last period line wins.
  const Case cases[] = {
      {{"3/2", "period 3/2"}, {1.0f}, 1.5f},
      {{"2", "", "  3  "}, {1.0f, 1.5f}, 2},
      {{"0 1 2"}, {0, 1, 2}, 2},
      {{}, {1.0f}, 2},
      {{"equal 0"}, {1.0f}, 2},
      {{"equal 5 7"}, Tuning::equal(5).ratios, 2},
      {{"period 3", "equal 2", "period 5"}, Tuning::equal(2).ratios, 5},
  };
  for (const Case& c : cases) {
    const auto r = Tuning::parse(c.lines);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->ratios, c.ratios);
    EXPECT_EQ(r->period, c.period);
  }
  const auto appended = Tuning::parse(std::vector<std::string>{"equal 12", "1.5"});
  ASSERT_EQ(appended->ratios.size(), 13u);
  EXPECT_EQ(appended->ratios.back(), 1.5f);
  EXPECT_EQ(Tuning::parse(std::vector<std::string>{"equal 4096"})->ratios.size(), 4096u);
}

TEST(SongTuning, EntryErrors) {
  struct Case {
    std::vector<std::string> lines;
    const char* message;
  };
  const Case cases[] = {
      {{"", "equal -3"}, "line 2: invalid step count '-3'"},
      {{"equal"}, "line 1: equal needs a step count"},
      // Every step is a stored ratio: a huge count is refused, not allocated.
      {{"equal 4294967295"}, "line 1: invalid step count '4294967295'"},
      {{"equal 4097"}, "line 1: invalid step count '4097'"},
      {{"equal +"}, "line 1: invalid step count '+'"},
      {{"period"}, "line 1: period needs a ratio"},
      {{"1 3/0"}, "line 1: ratio has zero denominator"},
      {{"1", "x"}, "line 2: invalid number for ratio: 'x'"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(Tuning::parse(c.lines)), c.message);
  song::Tuning t;
  EXPECT_EQ(track::format::apply_tuning_line(t, "", 4).error().message(), "line 4: empty tuning line");
  // equal() caps the count where the text parser reports an error.
  EXPECT_EQ(Tuning::equal(1u << 30).ratios.size(), Tuning::kMaxEqualSteps);

  // A nested entry reports the file line first.
  datafile::Instance entry{"t", {"1", "bad"}, {}, 12};
  // 12 is the file line of the first text line, so the second one is reported as 13.
  EXPECT_EQ(Tuning::parse_nested(entry).error().message(), "line 13: invalid number for ratio: 'bad'");
}

TEST(SongTuning, EqualStepsAndDips) {
  using track::multisong::tuning::equal_steps;
  EXPECT_EQ(equal_steps(Tuning::equal(19)), 19u);
  EXPECT_EQ(equal_steps(Tuning()), 12u);
  Tuning off = Tuning();
  // The next float above 2: the period has to match exactly.
  off.period = 2.0000002f;
  EXPECT_FALSE(equal_steps(off));
  EXPECT_FALSE(equal_steps(Tuning{{1}, 2}));
  EXPECT_FALSE((Tuning{{1, 1.5f, 1.7f}, 2}).first_dip());
  // A repeated ratio counts as a dip, and the index reported is that of the entry that fails to
  // rise.
  const auto dip = (Tuning{{1, 1.5f, 1.5f}, 2}).first_dip();
  ASSERT_TRUE(dip);
  EXPECT_EQ(std::get<0>(*dip), 2u);
  const Tuning from = Tuning::from_ratios(3, {2, 3});
  EXPECT_EQ(from.ratios, (std::vector<float>{1, 1.5f}));
  EXPECT_EQ(Tuning::from_ratios(2, {}).ratios, std::vector<float>{1});
}

TEST(SongTuning, GridAndScale) {
  // Ratios land on the closest of 12 equal slots: 12 x log2(1.25) is about 3.86, so slot 4, and
  // 1.5 gives slot 7. Those slots keep the exact ratios, while slot 5 stays equal-tempered.
  const auto split = (Tuning{{1, 1.25f, 1.5f}, 2}).split_grid_and_scale(12);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->scale, (std::vector<std::size_t>{0, 4, 7}));
  EXPECT_EQ(split->tuning.ratios[4], 1.25f);
  EXPECT_EQ(split->tuning.ratios[7], 1.5f);
  EXPECT_EQ(split->tuning.ratios[5], Tuning::equal(12).ratios[5]);
  EXPECT_FALSE((Tuning{{1, 1.5f, 1.25f}, 2}).split_grid_and_scale(12));
  EXPECT_FALSE((Tuning{{1, 1.25f, 1.5f}, 2}).split_grid_and_scale(3));
  EXPECT_EQ(split->pitch(0), 0);
  EXPECT_EQ(split->pitch(2), 7);
  // Scale degrees wrap by the grid size: degree 3 is 12 + 0, degree -1 is 7 - 12 = -5.
  EXPECT_EQ(split->pitch(3), 12);
  EXPECT_EQ(split->pitch(-1), -5);
}

TEST(SongScale, EntryText) {
  const auto s = Scale::parse(std::vector<std::string>{"0 2 4 5", "7 9 11 7 0"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->slots, (std::vector<std::size_t>{0, 2, 4, 5, 7, 9, 11}));
  EXPECT_EQ(Scale::parse(std::vector<std::string>{"+3 007"})->slots, (std::vector<std::size_t>{3, 7}));
  for (const char* bad : {"-1", "2.5", "+", "99999999999999999999999"}) {
    const auto r = Scale::parse(std::vector<std::string>{"0", std::string("4 ") + bad});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "line 2: '" + std::string(bad) +
                                       "' is not a slot index: a scale selects whole slots of its tuning's grid, "
                                       "written as counting numbers");
  }
}

TEST(SongScale, SnapAndContains) {
  const Scale triad{{0, 4, 7}};
  struct Case {
    int pitch;
    int snapped;
  };
  // Pitch 2 lies equally far from 0 and 4 and goes down; 11 reaches the next period's 0 at 12.
  for (const Case c : {Case{1, 0}, {2, 0}, {6, 7}, {11, 12}, {-1, 0}, {-13, -12}, {5, 4}, {19, 19}}) {
    EXPECT_EQ(triad.snap(c.pitch, 12), c.snapped) << c.pitch;
  }
  // Slots are folded into the period, 14 mod 12 = 2.
  EXPECT_EQ((Scale{{14}}).snap(2, 12), 2);
  EXPECT_EQ(Scale{}.snap(5, 12), 5);
  EXPECT_EQ(triad.snap(2147483647, 12), triad.snap(2147483647, 12));  // wraps, never traps
  const Scale fifths{{0, 7}};
  EXPECT_TRUE(fifths.contains(-5, 12));
  EXPECT_TRUE(fifths.contains(19, 12));
  EXPECT_FALSE(fifths.contains(14, 12));
  EXPECT_TRUE(Scale{}.contains(3, 12));
  EXPECT_EQ(triad.snap(3, 0), 3);  // one step per period
}

}  // namespace

}  // namespace tuning_test
