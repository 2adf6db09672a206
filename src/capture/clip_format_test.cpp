/*
 * Pins down the format checks, the frame pacing, the error texts and the two frame helpers,
 * without a codec or a file. The format tests start from one valid base format and alter it.
 * Messages are compared in full, so a reworded one has to be changed here too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture/clip_format.h"
#include "capture/clip_frame.h"
#include "capture/test_util.h"

namespace clip_format_test {

namespace {

using reelcap::Error;
using reelcap::Format;
using reelcap::FramePacer;

// The expected values below rely on this format having 60 ticks per second and 2 ticks per frame.
Format game_format() { return captest::format(320, 180, 44100, 16'000'000, 192'000); }

// The order shows where two fields are wrong: a width of 3 beside a tick rate of 0 reports the
// size, and a zero video bitrate beside an audio rate of 44101 reports the audio rate.
TEST(ClipFormat, ValidateRunsItsChecksInOrder) {
  const auto with = [](auto change) {
    Format f = game_format();
    change(f);
    return f;
  };
  const struct {
    Format format;
    const char* message;  // null: valid
  } cases[] = {
      {game_format(), nullptr},
      {with([](Format& f) { f.width = f.height = 2; }), nullptr},
      {with([](Format& f) { f.width = f.height = 65534; }), nullptr},
      {with([](Format& f) { f.width = 65535; }), "Video size 65535x180 must be even and between 2 and 65535"},
      {with([](Format& f) { f.height = 65536; }), "Video size 320x65536 must be even and between 2 and 65535"},
      {with([](Format& f) { f.width = 0; }), "Video size 0x180 must be even and between 2 and 65535"},
      {with([](Format& f) { f.height = 181; }), "Video size 320x181 must be even and between 2 and 65535"},
      // The size comes first even when everything else is wrong too.
      {Format{.width = 3}, "Video size 3x0 must be even and between 2 and 65535"},
      {with([](Format& f) { f.tick_rate = 7; }), "Tick rate 7 must be a divisor of 90000"},
      {with([](Format& f) { f.tick_rate = 0; }), "Tick rate 0 must be a divisor of 90000"},
      {with([](Format& f) { f.ticks_per_frame = 0; }), "Ticks per frame 0 must be a divisor of the tick rate 60"},
      {with([](Format& f) { f.ticks_per_frame = 7; }), "Ticks per frame 7 must be a divisor of the tick rate 60"},
      {with([](Format& f) { f.audio_rate = 48000; }), nullptr},
      {with([](Format& f) { f.audio_rate = 44101; }), "Audio rate 44101 must be a multiple of the tick rate 60"},
      {with([](Format& f) { f.audio_rate = 0; }), "Audio rate 0 must be a multiple of the tick rate 60"},
      {with([](Format& f) { f.video_bitrate = 0; }), "Bitrates must be nonzero"},
      {with([](Format& f) { f.audio_bitrate = 0; }), "Bitrates must be nonzero"},
      {with([](Format& f) { f.video_bitrate = 0, f.audio_rate = 44101; }), "Audio rate 44101 must be a multiple of the tick rate 60"},
  };
  for (const auto& c : cases) {
    const std::optional<Error> error = c.format.validate();
    if (!c.message) {
      EXPECT_FALSE(error) << error->message();
      continue;
    }
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(error->kind(), Error::Kind::Invalid);
    EXPECT_EQ(error->message(), c.message);
  }
}

// 30 frames at 60 ticks a second give 60 / 30 = 2 ticks per frame, whatever the format held
// before.
TEST(ClipFormat, WithFpsDerivesTicksPerFrame) {
  Format f = game_format();
  f.ticks_per_frame = 5;  // ignored
  auto thirty = f.with_fps(30);
  ASSERT_TRUE(thirty) << thirty.error().message();
  EXPECT_EQ(thirty->ticks_per_frame, 2u);
  EXPECT_EQ(f.with_fps(60)->ticks_per_frame, 1u);
  // Three ways to fail: zero, a non-divisor, and a rate above the tick rate, where 60 % 120 leaves
  // 60.
  for (uint32_t fps : {0u, 7u, 120u}) {
    auto bad = f.with_fps(fps);
    ASSERT_FALSE(bad) << fps;
    EXPECT_EQ(bad.error().kind(), Error::Kind::Invalid);
    EXPECT_EQ(bad.error().message(), "Frame rate " + std::to_string(fps) + " must divide the tick rate 60");
  }
  // The copy is validated: an odd width fails with the size text.
  f.width = 321;
  EXPECT_EQ(f.with_fps(30).error().message(), "Video size 321x180 must be even and between 2 and 65535");
}

TEST(ClipFormat, ExpectedFramesRoundUp) {
  Format f = game_format();
  EXPECT_EQ(f.expected_frames(0), 0u);
  // 5 ticks touch the frames that start at 0, 2 and 4, so a part frame counts as one.
  EXPECT_EQ(f.expected_frames(5), 3u);
  EXPECT_EQ(f.expected_frames(6), 3u);
  f.ticks_per_frame = 0;
  EXPECT_EQ(f.expected_frames(5), 5u);
}

// With 2 ticks per frame, due() divides the elapsed ticks by 2 and compares the result with
// next_frame, so after advance(0) tick 1 tests 0 >= 1 and tick 2 tests 1 >= 1.
TEST(ClipFormat, PacerKeepsTheGridOfDueTicks) {
  FramePacer pacer = FramePacer::make(game_format());
  EXPECT_TRUE(pacer.due(0));
  pacer.advance(0);
  EXPECT_FALSE(pacer.due(1));
  EXPECT_TRUE(pacer.due(2));
  pacer.advance(2);
  // The frame due at 4 is not taken: 5 is still due, and taking it keeps 6 on the grid.
  EXPECT_TRUE(pacer.due(4));
  EXPECT_TRUE(pacer.due(5));
  pacer.advance(5);
  // 5 / 2 + 1 = 3, and frame 3 belongs to tick 6: the late frame did not move the grid.
  EXPECT_EQ(pacer.next_frame, 3u);
  EXPECT_FALSE(pacer.due(5));
  EXPECT_TRUE(pacer.due(6));

  Format zero = game_format();
  zero.ticks_per_frame = 0;
  EXPECT_EQ(FramePacer::make(zero).ticks_per_frame, 1u);
}

TEST(ClipError, DisplayTexts) {
  // The part after the colon comes from the standard library's error category, so its wording
  // depends on the platform.
  EXPECT_EQ(Error::io("Create a.mp4", std::make_error_code(std::errc::file_exists)).message(),
            "Create a.mp4: File exists");
  EXPECT_EQ(Error::codec("AAC encode", "encoder made no progress").message(),
            "AAC encode: encoder made no progress");
  EXPECT_EQ(Error::worker("Encoder stopped early").message(), "Encoder stopped early");
}

TEST(ClipFrame, UnpadRows) {
  // Builds rows of `stride` bytes whose pixel bytes hold the row number from 1 and whose padding
  // holds 0, so stray padding shows up in the result; `trim` cuts bytes off the end. Trimming 253
  // of 768 bytes leaves 3 for the last row, one too few.
  const auto padded = [](uint32_t width, uint32_t rows, std::size_t stride, std::size_t trim) {
    std::vector<uint8_t> data(stride * rows - trim);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % stride < width * 4 ? 1 + i / stride : 0);
    return data;
  };
  // One pixel wide: a 256-byte stride, 4 bytes a row.
  EXPECT_EQ(reelcap::frame::unpad_rows(padded(1, 3, 256, 0), 1, 3),
            (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
  // 64 pixels: no padding at all.
  const std::vector<uint8_t> tight = padded(64, 2, 256, 0);
  EXPECT_EQ(reelcap::frame::unpad_rows(tight, 64, 2), tight);
  // A short last piece gives no row; fewer pieces than rows give fewer rows.
  EXPECT_EQ(reelcap::frame::unpad_rows(padded(1, 3, 256, 253), 1, 3).size(), 8u);
  EXPECT_EQ(reelcap::frame::unpad_rows(padded(1, 2, 256, 0), 1, 5).size(), 8u);
  // A zero width gives no rows instead of a zero stride.
  EXPECT_TRUE(reelcap::frame::unpad_rows(padded(1, 2, 256, 0), 0, 2).empty());
  // A height far beyond the data does not size the output by it.
  EXPECT_EQ(reelcap::frame::unpad_rows(padded(65534, 1, 262144, 0), 65534, 0xFFFFFFFFu).size(), 262136u);
}

// The first case scales by min(1920 / 1080, 1080 / 1080) = 1, which leaves 1920 - 1080 = 840
// pixels of width, half of them on the left. The fourth leaves 1920 - 608 = 1312 rows and starts
// at 656.
TEST(ClipFrame, Letterbox) {
  const struct {
    std::array<uint32_t, 2> outer, inner;
    std::array<float, 4> rect;
  } cases[] = {
      {{1920, 1080}, {1080, 1080}, {420, 0, 1080, 1080}},
      {{100, 100}, {0, 0}, {0, 0, 100, 100}},
      {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
      {{1080, 1920}, {1920, 1080}, {0, 656, 1080, 608}},  // 607.5 rounds away from zero
      {{0, 0}, {1000, 10}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reelcap::frame::letterbox(c.outer, c.inner), c.rect)
        << c.outer[0] << "x" << c.outer[1] << " " << c.inner[0] << "x" << c.inner[1];
  }
}

}  // namespace

}  // namespace clip_format_test
