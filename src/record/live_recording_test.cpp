// The read-back ring over a fake GPU, the pixel conversion and the finishing job.

#include "record/live_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "capture/stillcap.h"
#include "capture/test_util.h"
#include "common/test_dir.h"

namespace live_recording_test {

namespace {

using record::live::Readback;
using SlotState = Readback::SlotState;

// Mappings finish when the test says so; each slot maps to bytes the test can fill.
struct FakeGpu final : record::live::ReadbackGpu {
  // This state lives outside the fake because Readback takes the fake as a unique_ptr. Through the
  // shared pointer a test can still fill bytes and read the counters after that hand-over.
  struct Shared {
    // An empty function means that the slot has no mapping to finish.
    std::array<Done, Readback::kSlots> pending{};
    std::array<std::vector<std::byte>, Readback::kSlots> bytes{};
    std::vector<std::size_t> copies;
    std::vector<bool> polls;  // the wait flag of each poll
    std::vector<std::size_t> unmapped;
    bool finish_on_wait = true;
  };
  explicit FakeGpu(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

  void copy_and_map(std::size_t slot, const gpu::Texture&, Done done) override {
    // The texture is ignored, which is why the tests can pass {} for it. The callback is kept
    // rather than called, so the slot stays Pending until complete runs or a waiting poll comes.
    shared->copies.push_back(slot);
    shared->pending[slot] = std::move(done);
  }
  void poll(bool wait) override {
    shared->polls.push_back(wait);
    // A poll without wait finishes nothing here. Tests call complete themselves, which lets them
    // choose the order in which the mappings end.
    if (wait && shared->finish_on_wait) {
      for (std::size_t s = 0; s < Readback::kSlots; ++s) complete(s, true);
    }
  }
  // Bytes stay empty unless a test fills them; to_rgba then writes zeros for the rows it lacks, so
  // tests about order need no pixels.
  std::span<const std::byte> mapped(std::size_t slot) override { return shared->bytes[slot]; }
  void unmap(std::size_t slot) override { shared->unmapped.push_back(slot); }

  void complete(std::size_t slot, bool success) {
    // The callback is taken out of the slot before it runs, so it fires once per copy. Completing
    // a slot with nothing pending does nothing, and loops over the slots rely on that.
    if (auto done = std::exchange(shared->pending[slot], {})) done(success);
  }
  std::shared_ptr<Shared> shared;
};

// A ring of its own for tests of Readback alone. The raw gpu pointer is valid as long as the
// Readback that owns the fake lives.
struct Ring {
  std::shared_ptr<FakeGpu::Shared> shared = std::make_shared<FakeGpu::Shared>();
  FakeGpu* gpu = nullptr;
  std::optional<Readback> readback;

  explicit Ring(record::live::Size size = {4, 2}, bool bgra = false) {
    auto fake = std::make_unique<FakeGpu>(shared);
    // The address must be taken before the move below, which leaves fake empty.
    gpu = fake.get();
    readback.emplace(std::move(fake), size, bgra);
  }
  std::vector<uint64_t> ticks(bool wait = false) {
    std::vector<uint64_t> out;
    for (const auto& frame : readback->collect(wait)) out.push_back(frame.tick);
    return out;
  }
};

TEST(LiveRecordingSizes, EvenVideoSizeAndPaddedStride) {
  EXPECT_EQ(record::live::video_size({1601, 901}), (record::live::Size{1600, 900}));
  EXPECT_EQ(record::live::video_size({1600, 900}), (record::live::Size{1600, 900}));
  // 100 pixels are 400 bytes, rounded up to 512. 64 pixels are exactly 256 bytes and 1600 are 6400
  // = 25 x 256, so neither gets padding.
  EXPECT_EQ(record::live::stride(100), 512u);
  EXPECT_EQ(record::live::stride(64), 256u);
  EXPECT_EQ(record::live::stride(1600), 6400u);
}

TEST(LiveRecordingPixels, RowsLoseTheirPaddingAndAlphaBecomesOpaque) {
  // Two rows of two pixels in a stride of 12 bytes.
  std::vector<std::byte> bytes(24, std::byte{0xee});
  // The fourth byte of each pixel (0, 4, 8, 12) must not come through: the results below have 255
  // there. The 0xee bytes left between the rows would show up if the padding were copied.
  const uint8_t rows[2][8] = {{10, 20, 30, 0, 1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}};
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 8; ++i) bytes[12 * y + i] = std::byte{rows[y][i]};
  }
  EXPECT_EQ(record::live::to_rgba(bytes, 12, 2, 2, true),
            (std::vector<uint8_t>{30, 20, 10, 255, 3, 2, 1, 255, 7, 6, 5, 255, 11, 10, 9, 255}));
  EXPECT_EQ(record::live::to_rgba(bytes, 12, 2, 2, false),
            (std::vector<uint8_t>{10, 20, 30, 255, 1, 2, 3, 255, 5, 6, 7, 255, 9, 10, 11, 255}));

  // A used buffer of the right size is filled in place; rows the bytes lack are zero.
  std::vector<uint8_t> used(16, 0x77);
  const uint8_t* storage = used.data();
  // 12 bytes hold row 0 alone. Row 1 must become zero, its alpha included, instead of keeping the
  // 0x77 of the old buffer; the equal data pointer shows that nothing was reallocated.
  const auto filled = record::live::to_rgba(std::span(bytes).first(12), 12, 2, 2, true, std::move(used));
  EXPECT_EQ(filled.data(), storage);
  EXPECT_EQ(filled, (std::vector<uint8_t>{30, 20, 10, 255, 3, 2, 1, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A buffer that is too large is cut to the picture: 40 bytes go in, 2 x 1 x 4 = 8 come out.
  EXPECT_EQ(record::live::to_rgba(bytes, 12, 2, 1, false, std::vector<uint8_t>(40, 1)),
            (std::vector<uint8_t>{10, 20, 30, 255, 1, 2, 3, 255}));
}

TEST(LiveReadback, FramesLeaveInTickOrderOnly) {
  Ring ring;
  // Slots are taken from the lowest free one, so ticks 2, 4, 6, 8 land in slots 0, 1, 2, 3. The
  // checks below depend on this pairing.
  for (uint64_t tick : {2, 4, 6, 8}) ASSERT_TRUE(ring.readback->capture({}, tick));
  EXPECT_FALSE(ring.readback->capture({}, 10));  // all four in flight
  EXPECT_EQ(ring.shared->copies, (std::vector<std::size_t>{0, 1, 2, 3}));

  ring.gpu->complete(1, true);  // tick 4 ready while tick 2 is pending
  // Tick 4 is held back although its pixels are there, because tick 2 could still arrive and would
  // then leave after it. The slot stays Ready, thus not free for a new capture, until its frame
  // leaves.
  EXPECT_TRUE(ring.ticks().empty());
  EXPECT_EQ(ring.readback->slots()[1].state, SlotState::Ready);
  ring.gpu->complete(0, true);
  EXPECT_EQ(ring.ticks(), (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(ring.shared->unmapped, (std::vector<std::size_t>{0, 1}));

  // A failed mapping frees its slot and loses that frame; later frames still leave.
  ring.gpu->complete(2, false);
  // Slot 2 held tick 6, which is gone for good. Being no longer pending, it does not hold back
  // tick 8 in slot 3.
  ring.gpu->complete(3, true);
  EXPECT_EQ(ring.ticks(), (std::vector<uint64_t>{8}));
  for (const auto& slot : ring.readback->slots()) EXPECT_EQ(slot.state, SlotState::Free);
  // One poll per collect, none of them waiting: capture does not poll, not even when it finds the
  // ring full.
  EXPECT_EQ(ring.shared->polls, (std::vector<bool>{false, false, false}));
}

TEST(LiveReadback, WaitingPollsOnlyWithWorkInFlight) {
  Ring ring;
  EXPECT_TRUE(ring.ticks(true).empty());
  ASSERT_TRUE(ring.readback->capture({}, 0));
  EXPECT_EQ(ring.ticks(true), (std::vector<uint64_t>{0}));
  // The first collect asked to wait with an empty ring, and the GPU was polled without waiting.
  // The second had tick 0 in flight, so its wait was passed on.
  EXPECT_EQ(ring.shared->polls, (std::vector<bool>{false, true}));
}

TEST(LiveReadback, ACollectedFrameIsConverted) {
  Ring ring({2, 1}, true);
  // Two pixels are 8 bytes, padded to a stride of 256, and there is one row. The second pixel
  // stays zero, yet its alpha comes out as 255 because its row is present.
  ring.shared->bytes[0] = std::vector<std::byte>(256);
  ring.shared->bytes[0][0] = std::byte{10};
  ring.shared->bytes[0][1] = std::byte{20};
  ring.shared->bytes[0][2] = std::byte{30};
  ASSERT_TRUE(ring.readback->capture({}, 0));
  ring.gpu->complete(0, true);
  const auto frames = ring.readback->collect(false);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].rgba, (std::vector<uint8_t>{30, 20, 10, 255, 0, 0, 0, 255}));

  // With spares, the next frame is written into one of them.
  std::vector<uint8_t> spare(8, 9);
  const uint8_t* storage = spare.data();
  // The exchange gives the buffer away once; later calls return an empty vector, which means a new
  // buffer is made.
  ring.readback->set_spares([&spare] { return std::exchange(spare, {}); });
  // The collect above freed slot 0, so this capture lands there again and reads the same bytes.
  ASSERT_TRUE(ring.readback->capture({}, 2));
  ring.gpu->complete(0, true);
  const auto next = ring.readback->collect(false);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].rgba.data(), storage);
  EXPECT_EQ(next[0].rgba, (std::vector<uint8_t>{30, 20, 10, 255, 0, 0, 0, 255}));
}

// A recorder whose encoder thread only counts: it reports `written` frames of the clip.
struct Counted {
  // Shared pointers, because the worker's lambda holds a copy of Counted and fills it on the
  // encoder thread. The tests read the values after run() has returned the worker's result.
  std::shared_ptr<std::vector<uint64_t>> ticks = std::make_shared<std::vector<uint64_t>>();
  std::shared_ptr<uint64_t> end = std::make_shared<uint64_t>(0);
};

reelcap::Recorder counting_recorder(const Counted& seen, std::optional<uint64_t> written = {}) {
  const reelcap::Format format = record::live::live_format({64, 36}).value();
  auto recorder = reelcap::Recorder::start_worker(
      format, [seen, format, written](reelcap::record::Receiver& receiver) -> reelcap::Result<reelcap::Summary> {
        // Messages other than frames and the finish, such as sound, are taken and ignored.
        while (auto message = receiver.recv()) {
          if (auto* frame = std::get_if<reelcap::record::FrameMessage>(&*message)) {
            seen.ticks->push_back(frame->tick);
          } else if (auto* end = std::get_if<reelcap::record::FinishMessage>(&*message)) {
            *seen.end = end->ticks;
            // A clip without frames is an error of the worker, which the finishing job passes on
            // as its text.
            if (seen.ticks->empty()) {
              return reelcap::Error::clip("Clip ended without any video frame");
            }
            reelcap::Summary summary;
            // The given count stands in for the frames really received, so a test can claim 147
            // written frames after sending two.
            summary.frames = written.value_or(seen.ticks->size());
            summary.expected_frames = format.expected_frames(end->ticks);
            summary.ticks = end->ticks;
            return summary;
          }
        }
        // Reached when the messages end without a finish message, as when the recorder goes away
        // unfinished.
        return reelcap::Error::worker("closed");
      });
  return std::move(recorder).value();
}

// A LiveRecording over a fake GPU and a counting worker. The path is built from dir, so dir must
// be declared before it.
struct Recording {
  Ring ring{{64, 36}};
  Counted seen;
  common::testing::TestDir dir{"dovr-live-recording"};
  std::filesystem::path path = dir / "clip.mp4";
  std::optional<record::live::LiveRecording> live;

  explicit Recording(uint64_t start, std::optional<uint64_t> written = {}) {
    // Something already stands at the path, so a test can see whether a failed clip touches it.
    std::ofstream(path) << "clip";
    auto fake = std::make_unique<FakeGpu>(ring.shared);
    // From here on ring.gpu is the fake inside live, not the one in ring.readback. Both use the
    // same Shared, so copies, polls and completions of live are seen through ring.
    ring.gpu = fake.get();
    live.emplace(Readback(std::move(fake), {64, 36}, false), counting_recorder(seen, written), path,
                 start);
  }
};

TEST(LiveRecording, EverySecondTickIsTakenAndALateFrameKeepsTheGrid) {
  Recording r(100);
  // 60 ticks at 30 frames a second make a frame due every 2 ticks, so elapsed 1 is skipped.
  for (uint64_t t : {100, 101, 102}) ASSERT_FALSE(r.live->frame({}, t));
  EXPECT_EQ(r.ring.shared->copies, (std::vector<std::size_t>{0, 1}));  // elapsed 0 and 2
  EXPECT_EQ(r.live->readback().slots()[1].tick, 2u);
  // Fill the two other slots; the next due frame finds no room and is taken a tick late.
  ASSERT_FALSE(r.live->frame({}, 104));
  ASSERT_FALSE(r.live->frame({}, 106));
  ASSERT_FALSE(r.live->frame({}, 108));  // due, no free slot
  EXPECT_EQ(r.ring.shared->copies.size(), 4u);
  r.ring.gpu->complete(0, true);
  // Finished read-backs are collected before the new copy; in the other order slot 0 would still
  // be taken and elapsed 9 lost too.
  ASSERT_FALSE(r.live->frame({}, 109));  // tick 0 leaves, slot 0 takes elapsed 9
  EXPECT_EQ(r.live->readback().slots()[0].tick, 9u);
  ASSERT_FALSE(r.live->frame({}, 110));  // elapsed 10 is due again
  EXPECT_EQ(r.ring.shared->copies.size(), 5u);  // no slot free: still only five copies
  // The last tick counts from the start, 110 - 100, and moves on even when no copy was made.
  EXPECT_EQ(r.live->last_tick(), 10u);
  // A tick before the start counts as elapsed 0.
  Recording early(50);
  // Without the clamp the unsigned difference 10 - 50 would wrap to a huge tick.
  ASSERT_FALSE(early.live->frame({}, 10));
  EXPECT_EQ(early.live->readback().slots()[0].tick, 0u);
}

TEST(LiveRecording, FinishingCollectsWritesAndCountsDroppedFrames) {
  const struct {
    std::optional<uint64_t> written;
    // Dropped is expected minus written: 150 - 147 = 3. With 151 written it stays 0 rather than
    // wrapping below zero.
    uint64_t dropped;
  } cases[] = {{150, 0}, {147, 3}, {151, 0}};
  for (const auto& c : cases) {
    // 300 ticks at 30 frames a second: 150 frames expected.
    Recording r(0, c.written);
    ASSERT_FALSE(r.live->frame({}, 0));
    r.live->frame({}, 299);
    // Neither copy is complete yet. finish polls with wait, and the fake then completes both, so
    // ticks 0 and 299 reach the worker.
    record::live::FinishJob job = r.live->finish();
    const record::live::Outcome outcome = job.run();
    ASSERT_TRUE(std::holds_alternative<record::live::Saved>(outcome));
    EXPECT_EQ(std::get<record::live::Saved>(outcome).path, r.path);
    EXPECT_EQ(std::get<record::live::Saved>(outcome).dropped, c.dropped);
    EXPECT_EQ(*r.seen.ticks, (std::vector<uint64_t>{0, 299}));
    // The clip ends one tick after the last one seen: 299 + 1.
    EXPECT_EQ(*r.seen.end, 300u);
  }
}

TEST(LiveRecording, AClipWithoutAnyFrameLeavesThePathAsItWas) {
  Recording r(0);
  ASSERT_FALSE(r.live->frame({}, 0));  // still in flight when the game quits
  // Unlike finish, this does not wait for the copy of tick 0, so the worker gets a finish message
  // and no frame.
  record::live::FinishJob job = r.live->finish_without_gpu();
  const record::live::Outcome outcome = job.run();
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  EXPECT_EQ(std::get<std::string>(outcome), "Clip ended without any video frame");
  std::ifstream in(r.path);
  // The counting worker writes no file, so this shows that the job itself neither removes nor
  // replaces what stood there.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "clip");
}

// The sound comes on the device's clock, the frames on the game's ticks: whatever their
// rates, the clip's two tracks end together.
TEST(LiveRecording, TheSoundIsCutToTheVideo) {
  if (std::string(DOVR_FFPROBE).empty()) GTEST_SKIP() << "ffprobe is not installed";
  const common::testing::TestDir dir("dovr-live-sound-cut");
  const std::filesystem::path path = dir / "clip.mp4";
  const record::live::Size size{64, 36};
  auto recorder = reelcap::Recorder::start(path, record::live::live_format(size).value());
  ASSERT_TRUE(recorder) << recorder.error().message();
  Ring ring(size);
  for (auto& bytes : ring.shared->bytes) {
    // 64 pixels give a stride of 256, times 36 rows: 9216 bytes per slot, a plain picture for the
    // real encoder.
    bytes.assign(record::live::stride(size.first) * size.second, std::byte{80});
  }
  auto fake = std::make_unique<FakeGpu>(ring.shared);
  FakeGpu* gpu = fake.get();
  record::live::LiveRecording live(Readback(std::move(fake), size, false), std::move(*recorder),
                                   path, 0);
  // 10 frames, 2 ticks apart, and 3 s of sound at 48000 Hz beside them.
  const std::vector<float> block(3 * 48000 * 2 / 10, 0.25f);
  for (uint64_t i = 0; i < 10; ++i) {
    ASSERT_FALSE(live.frame({}, 2 * i));
    // Finished after the frame call, so each picture is handed on by the next frame call, and the
    // last one by finish.
    for (std::size_t slot = 0; slot < Readback::kSlots; ++slot) gpu->complete(slot, true);
    // One tick is worth 48000 / 60 = 800 stereo pairs. After the first block, with tick 0 seen,
    // 800 of its 14400 pairs may go and the rest is held.
    live.audio(block);
  }
  record::live::FinishJob job = live.finish();
  const record::live::Outcome outcome = job.run();
  ASSERT_TRUE(std::holds_alternative<record::live::Saved>(outcome))
      << std::get<std::string>(outcome);

  int status = 0;
  const std::string probe = captest::run_command(
      std::string(DOVR_FFPROBE) +
          " -v error -show_entries stream=codec_type,duration -of csv=p=0 '" + path.string() + "'",
      &status);
  ASSERT_EQ(status, 0) << probe;
  std::optional<double> video, sound;
  std::istringstream lines(probe);
  for (std::string line; std::getline(lines, line);) {
    // A line looks like "video,0.316667"; lines without a comma carry no duration.
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double seconds = std::stod(line.substr(comma + 1));
    (line.starts_with("video") ? video : sound) = seconds;
  }
  ASSERT_TRUE(video && sound) << probe;
  EXPECT_NEAR(*video, 19.0 / 60.0, 0.001) << probe;  // ticks 0 to 18, ended at 19
  // The sound may differ by one video frame, 1/30 s. Uncut it would last about 3 s against the
  // video's 0.317 s.
  EXPECT_NEAR(*sound, *video, 1.0 / 30.0) << probe;
}

TEST(LiveRecordingStart, TheWindowTextureIsCheckedFirst) {
  auto headless = stillcap::Headless::blocking();
  if (!headless) GTEST_SKIP() << headless.error().message();
  const gpu::Device& device = headless->device;
  const auto texture = [&](uint32_t w, uint32_t h, gpu::TextureFormat format, bool copy) {
    return device.create_texture(
        {.label = "window",
         .size = {w, h, 1},
         .format = format,
         .usage = copy ? gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc
                       : gpu::TextureUsage::RenderAttachment});
  };
  const common::testing::TestDir dir("dovr-live-start");
  const std::filesystem::path path = dir / "clip.mp4";
  // Gives the error text, or an empty string if a recording did start.
  const auto start = [&](const gpu::Texture& t) {
    auto started = record::live::LiveRecording::start(device, headless->queue, t, t.format(), path, 0);
    return std::holds_alternative<std::string>(started) ? std::get<std::string>(started) : "";
  };
  // This texture is also too narrow, so the answer shows that the copy usage is checked before the
  // size.
  EXPECT_EQ(start(texture(1, 1000, gpu::TextureFormat::Rgba8Unorm, false)),
            "this GPU cannot read the window back");
  EXPECT_EQ(start(texture(1, 1000, gpu::TextureFormat::Rgba8Unorm, true)), "the window is too small");
  EXPECT_EQ(start(texture(64, 64, gpu::TextureFormat::Rgba16Float, true)),
            "unsupported window format " + std::string(gpu::format_name(gpu::TextureFormat::Rgba16Float)));
  // The checks come before the clip file is made, so a refused start leaves nothing at the path.
  EXPECT_FALSE(std::filesystem::exists(path));

  // 1601 x 901 records the top-left 1600 x 900.
  const gpu::Texture odd = texture(1601, 901, gpu::TextureFormat::Bgra8Unorm, true);
  auto started = record::live::LiveRecording::start(device, headless->queue, odd, odd.format(), path, 7);
  ASSERT_TRUE(std::holds_alternative<record::live::LiveRecording>(started))
      << std::get<std::string>(started);
  auto& live = std::get<record::live::LiveRecording>(started);
  EXPECT_EQ(live.readback().size(), (record::live::Size{1600, 900}));
  // Ring and encoder must agree on the even size, since frames go from one to the other as plain
  // bytes.
  EXPECT_EQ(live.recorder().format().width, 1600u);
  // fits compares even sizes: 1601 x 901 becomes 1600 x 900 and matches, while 1602 is even
  // already and differs.
  EXPECT_TRUE(live.fits(odd));
  EXPECT_TRUE(live.fits(record::live::Size{1600, 900}));
  EXPECT_FALSE(live.fits(record::live::Size{1602, 900}));
}

}  // namespace

}  // namespace live_recording_test
