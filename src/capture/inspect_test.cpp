/*
 * Writes real clips with the encoder into a temporary folder and reads them back through verify
 * and inspect, so the writing and the reading side are tested against each other. One clip passes;
 * the others fail on a wrong size, a short length, a missing file, plain text or a path refused
 * before any parsing. Failures are told apart by error kind and by message text, so a changed
 * wording in the reader shows up here.
 */
#include "capture/inspect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/encode.h"
#include "capture/test_util.h"
#include "common/test_guard.h"

namespace inspect_test {

namespace {

// A clip of `ticks` at 60 ticks a second, 30 frames a second, with sound.
reelcap::Summary write_clip(const std::filesystem::path& path, uint32_t width, uint32_t height,
                            uint64_t ticks) {
  auto encoder = reelcap::ClipEncoder::create(path, captest::format(width, height));
  EXPECT_TRUE(encoder) << encoder.error().message();
  const std::vector<uint8_t> rgba(std::size_t{width} * height * 4, 90);
  const std::vector<float> tick_sound(2 * 800, 0.1f);
  for (uint64_t t = 0; t < ticks; ++t) {
    // Pictures go in on even ticks, which makes 30 a second out of 60 ticks; sound goes in on
    // every tick. A push tests false when it worked, the reverse of create and finish.
    if (t % 2 == 0) {
      EXPECT_FALSE(encoder->push_video(t, rgba));
    }
    EXPECT_FALSE(encoder->push_audio(tick_sound));
  }
  auto summary = encoder->finish(ticks);
  EXPECT_TRUE(summary) << summary.error().message();
  return *summary;
}

TEST(Inspect, AWrittenClipPassesAndAWrongSizeFailsFirst) {
  captest::TempDir dir;
  const auto path = dir / "clip.mp4";
  const reelcap::Summary summary = write_clip(path, 1280, 720, 120);
  auto verified = reelcap::encode::verify(path, {1280, 720});
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->width, 1280u);
  EXPECT_EQ(verified->height, 720u);
  EXPECT_EQ(verified->audio_tracks, 1u);
  EXPECT_EQ(verified->frames, summary.frames);
  // 120 ticks at 60 a second are 2 seconds; the sound gets a little slack.
  EXPECT_GE(verified->seconds, 2.0);
  EXPECT_GT(verified->audio_seconds, 1.9);

  auto wrong = reelcap::encode::verify(path, {1920, 1080});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), reelcap::Error::Kind::Inspect);
  EXPECT_EQ(wrong.error().message(), "Video is 1280x720, not 1920x1080");
}

TEST(Inspect, AShortClipNamesItsLength) {
  captest::TempDir dir;
  const auto path = dir / "short.mp4";
  // 30 ticks are 0.5 seconds, under the one second verify asks for. Size and sound are right, so
  // the length alone can fail.
  write_clip(path, 64, 36, 30);
  auto verified = reelcap::encode::verify(path, {64, 36});
  ASSERT_FALSE(verified);
  // The 18 characters end at the decimal point, which leaves the digits after it open.
  EXPECT_EQ(verified.error().message().substr(0, 18), "Clip lasts only 0.");
  EXPECT_EQ(verified.error().message().back(), 's');
}

TEST(Inspect, FilesThatAreNoClip) {
  captest::TempDir dir;
  auto missing = reelcap::encode::inspect(dir / "missing.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), reelcap::Error::Kind::Io);
  EXPECT_EQ(missing.error().context(), "Open " + (dir / "missing.mp4").string());

  const auto text = dir / "notes.mp4";
  std::ofstream(text) << "these are not the boxes you are looking for";
  auto parsed = reelcap::encode::inspect(text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind(), reelcap::Error::Kind::Inspect);
  // 6 is the length of "Parse " and 2 that of ": "; the parser's own words after them are not
  // compared.
  EXPECT_EQ(parsed.error().message().substr(0, 6 + text.string().size() + 2),
            "Parse " + text.string() + ": ");
}

// A FIFO, a device or a file over 4 GiB is refused before the reader opens it (a hang guard
// ends the test if the open waits).
TEST(Inspect, SpecialAndHugeFilesAreRefusedAtOnce) {
  captest::TempDir dir;
  const auto fifo = dir / "fifo.mp4";
  // Opening a FIFO for reading waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir / "zero.mp4";
  // The type check has to follow the link: it is the device behind it that has no end.
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto huge = dir / "huge.mp4";
  std::ofstream(huge, std::ios::binary) << "....ftypisom";
  // One byte over 4 GiB. Growing a file this way writes no data, so the test stays quick.
  std::filesystem::resize_file(huge, (std::uintmax_t{4} << 30) + 1);
  const struct {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {fifo, "Open " + fifo.string() + ": not a regular file"},
      {zero, "Open " + zero.string() + ": not a regular file"},
      {huge, "Open " + huge.string() + ": 4294967297 bytes, more than the 4294967296 this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    common::testing::HangGuard guard("inspecting " + c.path.string());
    auto inspected = reelcap::encode::inspect(c.path);
    // verify hands on the error of inspect before it looks at the size, so both messages match.
    auto verified = reelcap::encode::verify(c.path, {64, 36});
    ASSERT_FALSE(inspected);
    EXPECT_EQ(inspected.error().kind(), reelcap::Error::Kind::Inspect);
    EXPECT_EQ(inspected.error().message(), c.message);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message(), c.message);
  }
}

}  // namespace

}  // namespace inspect_test
