// The live capture: the record key's states, starts and stops after presented frames,
// file names, the finishing threads' reports.

#include "record/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/stillcap.h"
#include "common/test_dir.h"
#include "record/shots.h"

namespace capture_test {

namespace {

using bindkit::key::Key;
using record::VideoState;

// Taking the reports empties the capture's list, so each call gives just the notices since the
// previous one. The tests lean on that to check one phase at a time.
std::vector<std::string> texts(record::Capture& capture) {
  std::vector<std::string> out;
  for (const layers::Report& report : capture.take_reports()) out.push_back(report.text);
  return out;
}

// A second press cancels a start that no frame has served yet, while a requested stop cannot be
// taken back: StopRequested stays as it is.
TEST(CaptureKeys, TheRecordKeyWalksTheVideoStates) {
  const struct {
    VideoState before, after;
  } table[] = {{VideoState::Idle, VideoState::StartRequested},
               {VideoState::StartRequested, VideoState::Idle},
               {VideoState::Recording, VideoState::StopRequested},
               {VideoState::StopRequested, VideoState::StopRequested}};
  for (const auto& row : table) {
    record::Capture capture;
    // Set by hand with no recording behind it, so each row checks the key's transition alone and
    // needs no device.
    capture.video = row.before;
    capture.process_key(Key::ControlLeft, true, false);
    EXPECT_EQ(capture.process_key(Key::KeyR, true, false), layers::KeyAnswer::Toggled);
    EXPECT_EQ(capture.video, row.after);
  }
}

// The dropped count shows up only when it is not zero: 0 leaves the bare path, 3 adds the
// parenthesis.
TEST(CaptureReports, Texts) {
  EXPECT_EQ(record::recording_started().text, "Recording started (Ctrl+R stops it)");
  EXPECT_EQ(record::rendering_video().text, "Rendering video\u2026");
  EXPECT_EQ(record::video_saved({"videos/a.mp4", 0}).text, "Saved to videos/a.mp4");
  EXPECT_EQ(record::video_saved({"videos/a.mp4", 3}).text, "Saved to videos/a.mp4 (3 frames dropped)");
  EXPECT_EQ(record::video_failed("disk full").text, "Video failed: disk full");
  EXPECT_TRUE(record::video_failed("x").failed());
  EXPECT_TRUE(record::recording_failed("x").failed());
  EXPECT_FALSE(record::rendering_video().failed());
}

class CaptureVideo : public testing::Test {
 protected:
  void SetUp() override {
    auto made = stillcap::Headless::blocking();
    // A skip in SetUp also keeps the test body from running, so the tests may use headless
    // unchecked.
    if (!made) GTEST_SKIP() << made.error().message();
    headless.emplace(std::move(made).value());
    folder = scratch / "clips";
  }
  gpu::Texture window(uint32_t w, uint32_t h) const {
    return stillcap::color_target(headless->device, "window", {w, h}, gpu::TextureFormat::Rgba8Unorm);
  }
  // The clock stands still at 1234, which makes file names predictable and makes a second clip in
  // the same folder collide with the first.
  std::unique_ptr<record::Capture> make() {
    return std::make_unique<record::Capture>(
        record::Capture::Settings{folder, [] { return uint64_t{1234}; }});
  }
  // The updates come first, so the tick has already advanced when the frame is offered. Requested
  // starts and stops take effect in after_frame, so a press shows no result until the next call
  // here.
  void present(record::Capture& capture, const gpu::Texture& texture, int ticks = 1) {
    for (int i = 0; i < ticks; ++i) capture.update();
    capture.after_frame(headless->device, headless->queue, texture, gpu::TextureFormat::Rgba8Unorm);
  }
  // Both keys are released again, so the next call is a fresh press and not a held key.
  void press(record::Capture& capture) {
    capture.process_key(Key::ControlLeft, true, false);
    capture.process_key(Key::KeyR, true, false);
    capture.process_key(Key::KeyR, false, false);
    capture.process_key(Key::ControlLeft, false, false);
  }
  // Ticks until every finishing thread has ended; one that runs for a minute has hung.
  void settle(record::Capture& capture) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The update belongs in the loop: the count of finishing threads is read from the capture,
    // which gets its chance to notice an ended thread there.
    while (capture.finishing > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      capture.update();
    }
    // A failure here returns from this helper only; the calling test carries on with its own
    // checks.
    ASSERT_EQ(capture.finishing, 0u) << "finishing threads still running after 60 s";
  }

  // Outlives the captures, which are locals of the test bodies and may still finish a clip while
  // they are destroyed.
  std::optional<stillcap::Headless> headless;
  common::testing::TestDir scratch{"dovr-capture"};
  std::filesystem::path folder;  // made by the capture
};

// The presses go Idle, StartRequested, Idle, so the frame that follows finds nothing to start.
TEST_F(CaptureVideo, TwoPressesBeforeAFrameMakeNoFile) {
  auto capture = make();
  press(*capture);
  press(*capture);
  present(*capture, window(64, 36));
  EXPECT_EQ(capture->video, VideoState::Idle);
  EXPECT_TRUE(texts(*capture).empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "dovr-racing-1234.mp4"));
}

TEST_F(CaptureVideo, StartsAndStopsAfterFramesWithAFreshNameEachTime) {
  auto capture = make();
  const gpu::Texture texture = window(64, 36);
  // The second pass meets the first clip under the same clock reading, so its name gets the suffix
  // -1.
  for (const char* name : {"dovr-racing-1234.mp4", "dovr-racing-1234-1.mp4"}) {
    press(*capture);
    present(*capture, texture);
    EXPECT_EQ(capture->video, VideoState::Recording);
    ASSERT_TRUE(capture->recording);
    EXPECT_EQ(texts(*capture), (std::vector<std::string>{"Recording started (Ctrl+R stops it)"}));
    for (int i = 0; i < 30; ++i) present(*capture, texture);
    // 31 frames were presented since the press; the first one started the clip and the other 30
    // make the count.
    EXPECT_EQ(capture->recording->frames, 30);
    press(*capture);
    present(*capture, texture);
    EXPECT_EQ(capture->video, VideoState::Idle);
    EXPECT_FALSE(capture->recording);
    // This notice comes with the stop itself; the saved text follows once the finishing thread has
    // ended.
    EXPECT_EQ(texts(*capture), (std::vector<std::string>{"Rendering video\u2026"}));
    settle(*capture);
    // Frames the encoder could not keep up with are dropped and named in the text.
    const std::string path = (folder / name).string();
    const std::vector<std::string> saved = texts(*capture);
    ASSERT_EQ(saved.size(), 1u);
    // 9 is the length of "Saved to ". Comparing only up to the end of the path lets a
    // dropped-frames suffix pass.
    EXPECT_EQ(saved[0].substr(0, 9 + path.size()), "Saved to " + path);
    EXPECT_GT(std::filesystem::file_size(path), 0u);
  }
}

// Sizes are compared after rounding down to even numbers: 65x37 still counts as 64x36, but 80x36
// does not and ends the clip without a key press.
TEST_F(CaptureVideo, AResizeKeepsTheClipSoFar) {
  auto capture = make();
  press(*capture);
  present(*capture, window(64, 36));
  for (int i = 0; i < 10; ++i) present(*capture, window(64, 36));
  (void)texts(*capture);
  present(*capture, window(65, 37));  // the same even size still fits
  EXPECT_EQ(capture->video, VideoState::Recording);
  present(*capture, window(80, 36));
  // The order matters: the reason for the stop first, then the notice that the clip so far is
  // being finished.
  EXPECT_EQ(texts(*capture),
            (std::vector<std::string>{"Recording failed: the window was resized, the clip so far is kept",
                                      "Rendering video\u2026"}));
  EXPECT_EQ(capture->video, VideoState::Idle);
  settle(*capture);
  const std::string path = (folder / "dovr-racing-1234.mp4").string();
  const std::vector<std::string> saved = texts(*capture);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].substr(0, 9 + path.size()), "Saved to " + path);
}

TEST_F(CaptureVideo, AFolderNamedLikeTheClipIsTakenAndAFailedStartIsReported) {
  // A folder occupies the name just as a file would, so the search for a free name must not look
  // for regular files alone.
  std::filesystem::create_directories(folder / "dovr-racing-1234.mp4");
  auto capture = make();
  press(*capture);
  // A width of 1 leaves no even width to encode.
  const gpu::Texture small = window(1, 36);
  present(*capture, small);
  EXPECT_EQ(texts(*capture), (std::vector<std::string>{"Recording failed: the window is too small"}));
  // Back at Idle, the next press requests a new start instead of a stop.
  EXPECT_EQ(capture->video, VideoState::Idle);
  press(*capture);
  present(*capture, window(64, 36));
  ASSERT_TRUE(capture->live);
  // The suffix is -1 and not -2, so the failed start used up no name.
  EXPECT_EQ(capture->live->path(), folder / "dovr-racing-1234-1.mp4");
}

TEST_F(CaptureVideo, DroppingTheCaptureFinishesTheRecording) {
  auto capture = make();
  press(*capture);
  const gpu::Texture texture = window(64, 36);
  for (int i = 0; i < 20; ++i) present(*capture, texture);
  // Collected on the way out: the frames already handed over make the clip.
  testing::internal::CaptureStderr();
  // The destructor waits for the finishing thread, so the line is complete when stderr is read
  // next. With the capture gone, no notice could carry the outcome.
  capture.reset();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "Recording saved to " + (folder / "dovr-racing-1234.mp4").string() + "\n");
}

TEST(CaptureNames, AtMostTenThousandNames) {
  const common::testing::TestDir scratch("dovr-capture-names");
  const std::filesystem::path& folder = scratch.path();
  EXPECT_EQ(shots::free_capture_path(folder, 9, "mp4"), folder / "dovr-racing-9.mp4");
  std::ofstream(folder / "dovr-racing-9.mp4") << "";
  // Fills suffixes 1 to 9998. With the bare name that makes 9999 taken names, leaving exactly one,
  // -9999.
  for (int n = 1; n < 9999; ++n) std::ofstream(folder / ("dovr-racing-9-" + std::to_string(n) + ".mp4")) << "";
  EXPECT_EQ(shots::free_capture_path(folder, 9, "mp4"), folder / "dovr-racing-9-9999.mp4");
  std::ofstream(folder / "dovr-racing-9-9999.mp4") << "";
  // With all 10000 names taken the answer is empty, so no existing clip is offered for
  // overwriting.
  EXPECT_EQ(shots::free_capture_path(folder, 9, "mp4"), std::nullopt);
}

}  // namespace

}  // namespace capture_test
