#include "capture/recorder.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <fstream>
#include <stdexcept>

#include "capture/test_util.h"

namespace recorder_test {

namespace {

using reelcap::Error;
using reelcap::Format;
using reelcap::Recorder;
using reelcap::Summary;
namespace record = reelcap::record;

Format small_format() { return captest::format(32, 16, 48000, 1'000'000); }

// Four bytes for each pixel: small_format() gives 32 * 16 * 4 = 2048 bytes, all equal to the
// shade.
std::vector<uint8_t> frame_bytes(const Format& f, uint8_t shade = 90) {
  return std::vector<uint8_t>(std::size_t{f.width} * f.height * 4, shade);
}

// What a stand-in encoder thread saw, in order: 'F' frame (with its tick), 'A' audio
// (with its sample count), 'E' the finish.
struct Seen {
  // Written by the encoder thread without a lock, so a test may read it only once that thread has
  // been joined.
  std::vector<std::pair<char, uint64_t>> messages;
  std::string thread_name;
  bool closed = false;  // the queue closed before a finish
};

// A stand-in encoder thread that waits for `gate` before it takes any message.
record::Worker recording_worker(std::shared_future<void> gate, std::shared_ptr<Seen> seen) {
  // Both captures are copies, so the gate's shared state and the Seen object live as long as the
  // worker does.
  return [gate, seen](record::Receiver& receiver) -> reelcap::Result<Summary> {
    // Linux thread names take at most 16 bytes with the terminating zero; "clip-encoder" needs 13.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen->thread_name = name;
    gate.wait();
    while (auto m = receiver.recv()) {
      if (auto* f = std::get_if<record::FrameMessage>(&*m)) {
        seen->messages.emplace_back('F', f->tick);
      } else if (auto* a = std::get_if<record::AudioMessage>(&*m)) {
        seen->messages.emplace_back('A', a->samples.size());
      } else {
        seen->messages.emplace_back('E', std::get<record::FinishMessage>(*m).ticks);
        return Summary{.frames = 1};
      }
    }
    seen->closed = true;
    return Error::worker("Recorder queue closed before the clip was finished");
  };
}

TEST(Recorder, TheNinthFrameThatFindsNoRoomIsDropped) {
  std::promise<void> open;
  auto seen = std::make_shared<Seen>();
  auto r = Recorder::start_worker(small_format(), recording_worker(open.get_future().share(), seen));
  ASSERT_TRUE(r) << r.error().message();
  // The gate is still shut, so nothing leaves the queue: ticks 0 to 14 fill its 8 slots exactly,
  // and the ninth frame below finds none.
  for (uint64_t i = 0; i < 8; ++i) ASSERT_FALSE(r->frame(2 * i, {1, 2, 3}));
  EXPECT_EQ(r->dropped, 0u);
  ASSERT_FALSE(r->frame(16, {1, 2, 3}));
  EXPECT_EQ(r->dropped, 1u);
  // The dropped frame's buffer is kept for the next frame.
  EXPECT_EQ(r->spare_frame(), (std::vector<uint8_t>{1, 2, 3}));
  // A spare is handed out once; the single dropped buffer has just been taken.
  EXPECT_TRUE(r->spare_frame().empty());
  // Audio in front of a frame that finds no room stays pending, and the frame is dropped.
  const std::vector<float> samples(6, 0.5f);
  r->audio(samples);
  // The queue is still full, so already the audio finds no room. Its 6 samples go back to the
  // pending audio and the frame at tick 18 is counted as dropped.
  ASSERT_FALSE(r->frame(18, {1, 2, 3}));
  EXPECT_EQ(r->dropped, 2u);
  // The gate has to open before the next call, which waits for room that only the worker can make.
  open.set_value();
  // The next frame that finds room takes the audio in front of it; it travels whole.
  ASSERT_FALSE(r->frame_blocking(20, {1, 2, 3}));
  r->audio(samples);  // with no frame after it: sent by finish
  auto summary = r->finish(22);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->frames, 1u);
  EXPECT_EQ(seen->thread_name, "clip-encoder");
  // Ticks 16 and 18 are missing, as both frames were dropped. The first 6 samples were recorded
  // before tick 18 but arrive in front of tick 20, and the last 6 in front of the finish.
  const std::vector<std::pair<char, uint64_t>> expected = {
      {'F', 0}, {'F', 2}, {'F', 4}, {'F', 6}, {'F', 8}, {'F', 10}, {'F', 12}, {'F', 14},
      {'A', 6}, {'F', 20}, {'A', 6}, {'E', 22}};
  EXPECT_EQ(seen->messages, expected);
  // Finished: every later call says so.
  EXPECT_EQ(r->frame(24, {1})->message(), "Recorder already finished");
  EXPECT_EQ(r->frame_blocking(24, {1})->message(), "Recorder already finished");
  EXPECT_EQ(r->finish(24).error().message(), "Recorder already finished");
}

// The worker gives the buffer back before it sets the promise, so once the wait ends the spare is
// certain to be there. Only one frame may be sent, because a promise can be set just once.
TEST(Recorder, FrameBuffersTheEncoderGivesBackAreReused) {
  std::promise<void> taken;
  auto r = Recorder::start_worker(
      small_format(), [&taken](record::Receiver& receiver) -> reelcap::Result<Summary> {
        while (auto m = receiver.recv()) {
          if (auto* f = std::get_if<record::FrameMessage>(&*m)) {
            receiver.give_back(std::move(f->rgba));
            taken.set_value();
          } else if (std::holds_alternative<record::FinishMessage>(*m)) {
            return Summary{};
          }
        }
        return Summary{};
      });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->spare_frame().empty());
  ASSERT_FALSE(r->frame(0, {4, 5}));
  taken.get_future().wait();
  EXPECT_EQ(r->spare_frame(), (std::vector<uint8_t>{4, 5}));
  EXPECT_TRUE(r->spare_frame().empty());
  ASSERT_TRUE(r->finish(2));
  // After finish() the recorder has let go of the queue, so there is no place left to take a spare
  // from.
  EXPECT_TRUE(r->spare_frame().empty());
}

TEST(Recorder, DroppingWaitsForTheEncoderThread) {
  std::promise<void> open;
  auto seen = std::make_shared<Seen>();
  {
    auto r = Recorder::start_worker(small_format(), recording_worker(open.get_future().share(), seen));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->frame_blocking(0, {1}));
    ASSERT_FALSE(r->frame_blocking(2, {1}));
    // Opened inside the block: the destructor at its end joins the thread, which would otherwise
    // still be waiting at the gate.
    open.set_value();
  }
  // The queued frames were handled, then the closed queue stopped the thread.
  EXPECT_EQ(seen->messages.size(), 2u);
  EXPECT_TRUE(seen->closed);
}

// Covers both ways an exception on the encoder thread is reported. The first worker throws only
// after taking a message, so its one frame is always accepted and finish() reports the failure.
// The second throws at once, and a hand-over reports it.
TEST(Recorder, AFailureOnTheEncoderThreadIsNotThrownAtTheCaller) {
  auto r = Recorder::start_worker(small_format(), [](record::Receiver& receiver) -> reelcap::Result<Summary> {
    (void)receiver.recv();
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->frame_blocking(0, {1}));
  auto summary = r->finish(2);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), Error::Kind::Worker);
  EXPECT_EQ(summary.error().message(), "Encoder thread panicked");

  // Found by a later hand-over.
  auto again = Recorder::start_worker(small_format(), [](record::Receiver&) -> reelcap::Result<Summary> {
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(again);
  std::optional<Error> error;
  // This worker takes no message, so at most 8 frames are accepted; a ninth call waits until the
  // thread's end closes the queue, then returns the error. The large limit only keeps the loop
  // finite.
  for (uint64_t i = 0; i < 100000 && !error; ++i) error = again->frame_blocking(2 * i, {1});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Encoder thread panicked");
  // The failed hand-over has already joined the thread and dropped the queue, so the failure is
  // reported once and later calls find a finished recorder.
  EXPECT_EQ(again->frame(0, {1})->message(), "Recorder already finished");
}

// The worker returns a summary, not an error, without taking any message. A hand-over that meets
// the closed queue must still fail, because the clip was never ended by the caller.
TEST(Recorder, AWorkerThatStopsEarlyEndsTheClip) {
  auto r = Recorder::start_worker(small_format(), [](record::Receiver&) -> reelcap::Result<Summary> {
    return Summary{};
  });
  ASSERT_TRUE(r);
  std::optional<Error> error;
  for (uint64_t i = 0; i < 100000 && !error; ++i) error = r->frame_blocking(2 * i, {1});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Encoder stopped early");
}

// GoogleTest builds a new fixture object for each test, so the tests do not share a directory
// object.
class RecorderClip : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir / "clip.mp4"; }
  captest::TempDir dir;
};

TEST_F(RecorderClip, FramesAndAudioBecomeAClip) {
  const Format f = small_format();
  auto r = Recorder::start(path(), f);
  ASSERT_TRUE(r) << r.error().message();
  for (uint64_t i = 0; i < 15; ++i) {
    ASSERT_FALSE(r->frame_blocking(2 * i, frame_bytes(f, static_cast<uint8_t>(10 * i))));
    // Added after the frame, so these samples travel in front of the next one, and the last batch
    // is sent by finish().
    r->audio(std::vector<float>(3200, 0.1f));
  }
  auto summary = r->finish(30);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->frames, 15u);
  EXPECT_EQ(summary->expected_frames, 15u);
  EXPECT_EQ(summary->ticks, 30u);
  // 15 batches of 3200 interleaved values are 48000 values, or 24000 per channel. Packets hold
  // 1024 each, so at least 24 are needed, which cover 24576.
  EXPECT_GE(summary->audio_packets * 1024, 24000u);
  const captest::File file = captest::parse(path());
  // The clip ends at tick 30, which comes to 500 milliseconds. With 24 audio packets the movie's
  // own length below would be 24576 * 1000 / 48000 = 512.
  EXPECT_EQ(file.root.find("moov")->children.at(1).find("tkhd")->field(4), 500u);
  // The movie lasts as long as its longer track: the audio, rounded up to whole packets.
  EXPECT_EQ(file.root.find("moov/mvhd")->field(3), summary->audio_packets * 1024 * 1000 / 48000);
}

TEST_F(RecorderClip, AWrongSizeFrameFailsLaterThenTheRecorderIsFinished) {
  const Format f = small_format();
  auto r = Recorder::start(path(), f);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_FALSE(r->frame_blocking(0, frame_bytes(f)));
  std::vector<uint8_t> wrong = frame_bytes(f);
  wrong.resize(wrong.size() + 4);
  // Accepted although the size is wrong: the hand-over only queues the frame, and the encoder
  // thread finds the 2048 + 4 = 2052 bytes later.
  ASSERT_FALSE(r->frame_blocking(2, std::move(wrong)));
  // The result does not depend on timing: whether the finish message is still queued or meets a
  // closed queue, the encoder's own error is returned.
  auto summary = r->finish(4);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), Error::Kind::Clip);
  EXPECT_EQ(summary.error().message(), "Frame has 2052 bytes, expected 32x16 RGBA");
  EXPECT_EQ(r->frame_blocking(4, frame_bytes(f))->message(), "Recorder already finished");

  // Found by a later hand-over when no finish comes first.
  std::error_code ignored;
  // The next start uses the default that refuses an existing file, so the path has to be free. The
  // error_code form does not throw, and a file that is not there is no error.
  std::filesystem::remove(path(), ignored);
  auto again = Recorder::start(path(), f);
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_FALSE(again->frame_blocking(0, {1, 2, 3}));
  std::optional<Error> error;
  // The first frame already ends the encoder, so the later ones, though of the right size, only
  // serve to meet the closed queue.
  for (uint64_t i = 1; i < 100000 && !error; ++i) error = again->frame_blocking(2 * i, frame_bytes(f));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Frame has 3 bytes, expected 32x16 RGBA");
  EXPECT_EQ(again->frame(0, frame_bytes(f))->message(), "Recorder already finished");
  EXPECT_EQ(again->finish(2).error().message(), "Recorder already finished");
}

TEST_F(RecorderClip, StartAndFinishErrorsComeFromTheEncoder) {
  auto r = Recorder::start(path(), small_format());
  ASSERT_TRUE(r);
  // No frame was handed over, so the error arises in the encoder's finish on its own thread and
  // comes back through the join.
  EXPECT_EQ(r->finish(10).error().message(), "Clip ended without any video frame");
  EXPECT_TRUE(dir.names().empty());  // a failed clip leaves nothing

  // A file at the path: a recorder that must not replace it cannot start.
  std::ofstream(path()) << "taken";
  auto taken = Recorder::start(path(), small_format());
  ASSERT_FALSE(taken);
  // Comes from creating the encoder, before any thread is started.
  EXPECT_EQ(taken.error().message(), "Create " + path().string() + ": File exists");
}

// A rerun that fails, or is dropped half way, leaves the earlier clip as it was; one that
// finishes replaces it.
TEST_F(RecorderClip, ARerunReplacesTheEarlierClipOnlyWhenFinished) {
  const Format f = small_format();
  const std::string earlier = "the earlier clip";
  const struct {
    const char* what;
    bool bad_frame;
    bool finish;
    bool replaced;
  } cases[] = {
      {"a wrong-size frame", true, true, false},
      {"dropped unfinished", false, false, false},
      {"finished", false, true, true},
  };
  for (const auto& c : cases) {
    // The stream is a temporary, so the text is written and the file closed before the recorder
    // starts. Rewriting it each time keeps the cases independent.
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << earlier;
    {
      auto r = Recorder::start(path(), f, reelcap::mux::Existing::Replace);
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      for (uint64_t i = 0; i < 4; ++i) ASSERT_FALSE(r->frame_blocking(2 * i, frame_bytes(f)));
      // The return value says only whether the frame was queued; its 3 bytes make the finish below
      // fail.
      if (c.bad_frame) (void)r->frame_blocking(8, std::vector<uint8_t>(3));
      if (c.finish) EXPECT_EQ(static_cast<bool>(r->finish(10)), c.replaced) << c.what;
    }
    // The block above has destroyed the recorder, so its thread has ended; whatever the outcome,
    // no other file may remain beside the clip.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"clip.mp4"}) << c.what;
    const std::vector<uint8_t> bytes = captest::read_file(path());
    if (c.replaced) {
      EXPECT_TRUE(captest::parse(path()).root.find("moov")) << c.what;
    } else {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), earlier) << c.what;
    }
  }
}

}  // namespace

}  // namespace recorder_test
