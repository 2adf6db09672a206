// Snapshots, subtitle tracks, reverb presets and waves.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "songs/song/small_blocks.h"

namespace small_blocks_test {

namespace {

using Lines = std::vector<std::string>;

TEST(ReverbPreset, DefaultsClampsAndErrors) {
  EXPECT_EQ(*song::ReverbPreset::parse(Lines{}), (song::ReverbPreset{0.5f, 0.7f, 0.4f, 0.01f}));
  const auto p = song::ReverbPreset::parse(Lines{"mix 1.5", "decay -2", "predelay -0.1", "room_size 0.2", "room_size 0.3"});
  ASSERT_TRUE(p);
  // The second room_size replaces the first. Out-of-range values are moved to the nearest bound:
  // mix 1.5 becomes 1, decay -2 and predelay -0.1 become 0.
  EXPECT_EQ(*p, (song::ReverbPreset{0.3f, 0.0f, 1.0f, 0.0f}));
  // NaN is treated differently by key: predelay turns it into 0, while mix keeps it.
  EXPECT_EQ(song::ReverbPreset::parse(Lines{"predelay nan"})->predelay, 0.0f);
  EXPECT_TRUE(std::isnan(song::ReverbPreset::parse(Lines{"mix nan"})->mix));
  EXPECT_EQ(song::ReverbPreset::parse(Lines{"wet 0.5"}).error().message(), "line 1: unknown reverb key 'wet'");
  // Both the key and the value are bad here, and the value is reported, so it is checked before
  // the key.
  EXPECT_EQ(song::ReverbPreset::parse(Lines{"wet loud"}).error().message(), "line 1: invalid reverb value 'loud'");
  // The blank first line is skipped but still counted, and a key without a value reads as an empty
  // value.
  EXPECT_EQ(song::ReverbPreset::parse(Lines{"", "mix"}).error().message(), "line 2: invalid reverb value ''");
}

TEST(Snapshot, PairsInNameOrder) {
  const auto s = song::Snapshot::parse(Lines{"speed 0.5", "speed 0.7", "alert 1", "Speed 2"});
  ASSERT_TRUE(s);
  std::vector<std::string> names;
  for (const auto& [name, value] : s->values) names.push_back(name);
  // Names are case-sensitive and sorted by byte, so "Speed" is a separate entry that comes before
  // "alert".
  EXPECT_EQ(names, (std::vector<std::string>{"Speed", "alert", "speed"}));
  EXPECT_EQ(s->values.at("speed"), 0.7f);
  EXPECT_EQ(song::Snapshot::parse(Lines{"speed"}).error().message(),
            "line 1: snapshot entry needs '<param> <value>'");
  EXPECT_EQ(song::Snapshot::parse(Lines{"speed fast"}).error().message(), "line 1: invalid snapshot value 'fast'");
}

TEST(SubtitleTrack, SortedByBeatWithTexts) {
  const auto t = song::SubtitleTrack::parse(Lines{"8 second line", "4 first  line", "12", "4 also four"});
  ASSERT_TRUE(t);
  ASSERT_EQ(t->subtitles.size(), 4u);
  // Only the gap after the beat separates; the double space inside the text is kept.
  EXPECT_EQ(t->subtitles[0], (song::Subtitle{"first  line", 4}));
  // Equal beats stay in the order of their lines.
  EXPECT_EQ(t->subtitles[1], (song::Subtitle{"also four", 4}));
  // A line with just a beat is valid and gives an empty text.
  EXPECT_EQ(t->subtitles[3], (song::Subtitle{"", 12}));
  EXPECT_EQ(song::SubtitleTrack::parse(Lines{"4 ok", "soon hello"}).error().message(),
            "line 2: invalid number for subtitle beat: 'soon'");
}

TEST(Wave, PointsAndFileLines) {
  const auto w = song::Wave::parse(Lines{"0 0", "0.5 1 linear", "1 0"});
  ASSERT_TRUE(w);
  ASSERT_EQ(w->points.size(), 3u);
  EXPECT_EQ(w->points[1].curve, song::Curve::linear());
  // A wave error is a line of the file, then the line of the entry.
  datafile::Instance entry{"w", {"0 0", "2 1"}, {}, 40};
  const auto bad = song::Wave::parse_nested(entry);
  ASSERT_FALSE(bad);
  // Checks only the prefix, so the wording after the line number can change freely.
  EXPECT_TRUE(bad.error().message().starts_with("line 41: ")) << bad.error().message();
}

}  // namespace

}  // namespace small_blocks_test
