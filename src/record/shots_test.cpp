// Still shots on the headless GL device: the tool's failures, the files it writes and the
// in-game screenshot's file names.

#include "record/shots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/stillcap.h"
#include "common/test_dir.h"
#include "shell/frame.h"

namespace shots_test {

namespace {

namespace fs = std::filesystem;

// A fresh scratch folder that is also the working directory while the test runs.
class ShotFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
  }
  common::testing::TestDir scratch_{"dovr-shots"};
  fs::path dir_;
  fs::path old_;
};

std::vector<uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t big_endian(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Width, height, bit depth and colour type from the header chunk.
void expect_rgba_png(const std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(big_endian(png, 16), width);
  EXPECT_EQ(big_endian(png, 20), height);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 6);  // RGBA
}

TEST(ShotsWarmUp, CountsFollowTheNameAsTyped) {
  const struct {
    const char* name;
    uint32_t ticks;
  } cases[] = {
      {"cast-sol", 240},   {"cast-sol-pad", 240}, {"weapons", 240},     {"weapons-pad", 240},
      {"bike-raider", 240}, {"bike-raider-pad", 30}, {"ride", 30},     {"cast", 30},
      {"", 30},
  };
  for (const auto& c : cases) EXPECT_EQ(shots::warm_up_ticks(c.name), c.ticks) << c.name;
}

TEST_F(ShotFiles, ShotFailuresWriteNothing) {
  const struct {
    const char* name;
    frame::Size size;
    const char* error;  // the start of the text
  } cases[] = {
      {"nosuch", {320, 180}, "unknown scenario nosuch"},
      {"-pad", {320, 180}, "unknown scenario "},
      {"ride-../x", {320, 180}, "unknown scenario ride-../x"},
      {"trailer-brief-..", {320, 180}, "unknown scenario trailer-brief-.."},
      {"a\\b-pad", {320, 180}, "unknown scenario a\\b"},
      {"roll-999999999999", {320, 180}, "roll count 999999999999 is above 36000"},
      {"roll-999999999999-pad", {320, 180}, "roll count 999999999999 is above 36000"},
      {"nosuch", {0, 180}, "unknown scenario nosuch"},  // staging reports before the size
      {"ride", {0, 180}, "unsupported image size 0x180: the width and height must be at least 1"},
      {"ride", {100000, 10}, "unsupported image size 100000x10: beyond the device's texture size"},
  };
  for (const auto& c : cases) {
    const auto error = shots::render_scenario(c.name, dir_ / "a" / "b" / "shot.png", c.size);
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    EXPECT_FALSE(fs::exists(dir_ / "a")) << c.name;
  }
  EXPECT_EQ(shots::render_scenario("-pad", "x.png", {8, 8}), "unknown scenario ");
}

// A path that cannot be written is refused before the picture is rendered, with the path in
// the text (names up to the file system's limit are the file writer's tests).
TEST_F(ShotFiles, PathsAreCheckedBeforeRenderingAndNamed) {
  const std::string too_long = (dir_ / std::string(256, 'n')).string();
  const struct {
    fs::path file;
    std::string error;
  } refused[] = {
      {"/proc/nosuch/shot.png", "/proc/nosuch: No such file or directory"},
      {too_long, "failed to write " + too_long + ": File name too long"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(shots::render_scenario("title", c.file, {8, 8}), c.error);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ShotFiles, RideWritesTheRequestedSizeIntoNewFoldersAndRepeatsByteForByte) {
  const fs::path nested = dir_ / "s" / "a" / "b" / "ride.png";
  ASSERT_EQ(shots::render_scenario("ride", nested, {64, 36}), std::nullopt);
  const std::vector<uint8_t> first = bytes_of(nested);
  expect_rgba_png(first, 64, 36);

  // No folder part: written into the working directory.
  ASSERT_EQ(shots::render_scenario("ride", "ride.png", {64, 36}), std::nullopt);
  EXPECT_EQ(bytes_of(dir_ / "ride.png"), first);
}

// What the file held when render_scenario reported it written, and how often it did.
std::vector<uint8_t> bytes_when_written;
int written_calls = 0;

void note_written() {
  bytes_when_written = bytes_of("ride.png");
  ++written_calls;
}

TEST_F(ShotFiles, ReportsTheFileWrittenOnlyOnceItIsWhole) {
  written_calls = 0;
  EXPECT_NE(shots::render_scenario("nosuch", "ride.png", {64, 36}, note_written), std::nullopt);
  EXPECT_NE(shots::render_scenario("ride", "ride.png", {0, 36}, note_written), std::nullopt);
  EXPECT_EQ(written_calls, 0);

  ASSERT_EQ(shots::render_scenario("ride", "ride.png", {64, 36}, note_written), std::nullopt);
  EXPECT_EQ(written_calls, 1);
  expect_rgba_png(bytes_when_written, 64, 36);
  // The file was already whole and under its own name: it ends with the closing chunk.
  ASSERT_GT(bytes_when_written.size(), 12u);
  EXPECT_EQ(std::string(bytes_when_written.end() - 8, bytes_when_written.end() - 4), "IEND");
  EXPECT_EQ(bytes_of("ride.png"), bytes_when_written);
}

TEST_F(ShotFiles, ScreenshotNamesCountOnWhenTheNameIsTaken) {
  fs::create_directories("shots");
  EXPECT_EQ(shots::free_capture_path("shots", 5, "png"), fs::path("shots/dovr-racing-5.png"));
  std::ofstream("shots/dovr-racing-5.png") << "x";
  EXPECT_EQ(shots::free_capture_path("shots", 5, "png"), fs::path("shots/dovr-racing-5-1.png"));
  fs::create_directories("shots/dovr-racing-5-1.png");  // a folder counts as taken
  EXPECT_EQ(shots::free_capture_path("shots", 5, "mp4"), fs::path("shots/dovr-racing-5.mp4"));
  EXPECT_EQ(shots::free_capture_path("shots", 5, "png"), fs::path("shots/dovr-racing-5-2.png"));
}

TEST_F(ShotFiles, InGameScreenshotsGoUnderScreenshotsAndNeverReplaceEachOther) {
  auto headless = stillcap::Headless::blocking();
  ASSERT_TRUE(headless) << headless.error().message();
  const app::App app = app::App::create(app::Save{}, std::nullopt);
  std::optional<frame::Frame> frame = frame::Frame::create(
      headless->device, headless->queue, gpu::TextureFormat::Rgba8Unorm, {16, 8}, app);
  ASSERT_TRUE(frame);

  std::vector<fs::path> saved;
  for (int i = 0; i < 3; ++i) {
    auto result = shots::capture(headless->device, headless->queue, *frame, {16, 8}, app);
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
    saved.push_back(std::get<fs::path>(result));
  }
  for (const fs::path& path : saved) {
    EXPECT_EQ(path.parent_path(), fs::path("screenshots"));
    EXPECT_EQ(path.filename().string().rfind("dovr-racing-", 0), 0u);
    EXPECT_EQ(path.extension(), ".png");
    expect_rgba_png(bytes_of(path), 16, 8);
  }
  EXPECT_NE(saved[0], saved[1]);
  EXPECT_NE(saved[1], saved[2]);
  EXPECT_NE(saved[0], saved[2]);

  auto oversized = shots::capture(headless->device, headless->queue, *frame, {0, 8}, app);
  ASSERT_TRUE(std::holds_alternative<std::string>(oversized));
}

}  // namespace

}  // namespace shots_test
