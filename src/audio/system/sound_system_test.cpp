// The live output on a capture device pulled by hand, and on SDL's dummy drivers.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "audio/output/mixer.h"
#include "audio/system/sound_system.h"
#include "audio/track/player/voices.h"

// The replaced operator new counts allocations; it and operator delete use malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Switched on only around the code under test, so allocations made by the setup and the checks are
// not counted.
std::atomic<bool> g_counting{false};
std::atomic<int> g_news{0};
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_news.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, so one byte is requested instead and null can only mean failure.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace sound_system_test {

namespace {

using namespace audio;
using namespace std::chrono_literals;

// The system owns the device; the raw pointer is taken before the move and is valid only while the
// system keeps that device. The member starts out silent because the default constructor would try
// to open an SDL device.
struct Capture {
  SoundSystem system = SoundSystem::silent();
  system::CaptureDevice* device = nullptr;

  explicit Capture(system::CaptureDevice::Options options = {}) {
    auto d = std::make_unique<system::CaptureDevice>(options);
    device = d.get();
    auto s = SoundSystem::with_device(std::move(d));
    EXPECT_TRUE(s.ok());
    system = std::move(*s);
  }
};

song::Sound sine() {
  song::Sound s;
  s.harmonics.push_back({"sine", 1, 1, 0});
  return s;
}

std::unique_ptr<synth::Voice> tone(output::Duration d) {
  return std::make_unique<synth::Voice>(synth::Voice::create(sine(), 440, d).with_tables({*song::standard_waveform("sine", 256)}));
}

TEST(SoundSystem, DelayAdapterAddsSilenceAtTheSourceRate) {
  auto src = std::make_unique<output::Buffer>(1, 44100, std::vector<float>{1, 1});
  // The source is mono, so the sample count needs no channel factor. 65 ms at 44100 Hz is 2866.5
  // samples, and the half is cut off.
  output::Delay d(std::move(src), output::samples_in(65ms, 44100), 65ms);
  EXPECT_EQ(output::samples_in(65ms, 44100), 2866u);
  float x = 0;
  std::size_t zeros = 0;
  while (d.next(x) && x == 0.0f) ++zeros;
  EXPECT_EQ(zeros, 2866u);
  // The delay counts as the exact 65 ms given as the last argument, not as the slightly shorter
  // time that 2866 samples take.
  EXPECT_EQ(d.total_duration()->count(), (65ms + output::duration_of(2, 44100)).count());
}

TEST(SoundSystem, PlaysConvertedToStereo48k) {
  Capture c;
  c.system.play(tone(100ms));
  // 100 ms is 4800 frames at 48000 Hz; the 100 extra frames let the tone run out before the
  // silence check below.
  const std::vector<float> out = c.device->pull(4900);
  float peak = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) {
    EXPECT_EQ(out[i], out[i + 1]);
    peak = std::fmax(peak, std::fabs(out[i]));
  }
  EXPECT_GT(peak, 0.4f);
  // Past its end the voice is gone.
  const std::vector<float> later = c.device->pull(1000);
  for (float x : later) EXPECT_EQ(x, 0.0f);
}

TEST(SoundSystem, CaptureTakesChunksOf512AndCapsAtFourSeconds) {
  Capture c;
  MixCapture capture = *c.system.capture();
  capture.start();
  c.system.play(tone(1s));
  c.device->pull(1000);
  const std::vector<float> taken = capture.take();
  // 1000 stereo frames are 2000 samples: three whole chunks make 1536, and the other 464 wait in
  // the tee.
  EXPECT_EQ(taken.size(), 1536u);
  EXPECT_EQ(taken[0], taken[1]);

  c.device->pull(200000);
  EXPECT_EQ(capture.take().size(), 384000u);
  // 2000 samples were held back before, 400000 pulled since: 781 whole chunks, of which
  // all but the newest 384000 samples were dropped.
  EXPECT_EQ(capture.dropped_samples(), (464u + 400000u) / 512u * 512u - 384000u);

  capture.stop();
  // Pulling while stopped also makes the tee discard its partial chunk.
  c.device->pull(1000);
  EXPECT_TRUE(capture.take().empty());
  capture.start();
  EXPECT_TRUE(capture.take().empty());
  // Starting and stopping empty the queue but do not reset the count of dropped samples.
  EXPECT_GT(capture.dropped_samples(), 0u);
}

TEST(SoundSystem, SinksPlayInTurnAndNeedADevice) {
  EXPECT_EQ(SoundSystem::silent().create_sink().error().message(), "could not create sink");
  SoundSystem::silent().play(tone(1ms));
  EXPECT_EQ(SoundSystem::silent().output_latency(), output::Duration::zero());

  Capture c;
  auto sink = c.system.create_sink();
  ASSERT_TRUE(sink.ok());
  // Twenty samples in two channels are 10 frames, so the two buffers together cover frames 0 to 19
  // of the 30 pulled.
  sink->append(std::make_unique<output::Buffer>(2, 48000, std::vector<float>(20, 0.5f)));
  sink->append(std::make_unique<output::Buffer>(2, 48000, std::vector<float>(20, 0.25f)));
  EXPECT_EQ(sink->len(), 2u);
  // The volume reaches sounds already queued: 0.5 becomes 1.0 at frame 0, and 0.25 becomes 0.5 at
  // frame 10, where the second buffer begins. Frame 25 lies past both.
  sink->set_volume(2.0f);
  const std::vector<float> out = c.device->pull(30);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2 * 10], 0.5f);
  EXPECT_EQ(out[2 * 25], 0.0f);
  EXPECT_EQ(sink->len(), 0u);
}

// Sustained voices, delayed one-shots, a sink and a running capture all play at once while
// allocations are counted during each pull.
TEST(SoundSystem, CallbackNeitherAllocatesNorLocksBarTheTee) {
  Capture c;
  const DocumentBank bank(std::make_shared<const track::SongDocument>());
  std::vector<synth::VoiceHandle> handles;
  for (int i = 0; i < 5; ++i) {
    auto v = voices::sound_sustained(bank, i % 2 ? "saw" : "triangle", static_cast<float>(i));
    ASSERT_TRUE(v.ok());
    handles.push_back(std::move(v->second));
    c.system.play(std::make_unique<synth::Voice>(std::move(v->first)));
  }
  for (int i = 0; i < 10; ++i) {
    auto v = voices::sound_oneshot(bank, "sine", static_cast<float>(i), 50ms, static_cast<std::uint32_t>(i));
    ASSERT_TRUE(v.ok());
    // Delays of 0 to 9 ms let all ten one-shots begin within the first pull, which covers about
    // 170 ms.
    c.system.play_delayed(std::make_unique<synth::Voice>(std::move(*v)), std::chrono::milliseconds(i));
  }
  auto sink = c.system.create_sink();
  sink->append(tone(1s));
  MixCapture capture = *c.system.capture();
  capture.start();
  // Allocated before counting starts, since pull_into writes to memory the caller provides.
  std::vector<float> buffer(2 * 8192);
  for (int round = 0; round < 3; ++round) {
    g_news = 0;
    g_counting = true;
    c.device->pull_into(buffer.data(), 8192);
    // Counting ends before the check, so that nothing the test framework allocates is included.
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0) << round;
    // Changes the pitch outside the counted stretch, so the next round's pull runs with a changed
    // voice.
    handles[0].set_pitch(1.5f);
  }
  EXPECT_GT(capture.take().size(), 0u);
}

// A limit of 4096 frames refuses the first request for 8192, and the second open settles at 1024.
// With no default rate reported, the system falls back to 48000 Hz.
TEST(SoundSystem, BufferSizeRetriesAtTheDriverDefault) {
  system::CaptureDevice::Options small;
  small.max_frames = 4096;
  small.rate = std::nullopt;
  Capture c(small);
  EXPECT_EQ(c.device->opens(), 2);
  EXPECT_EQ(c.device->config().rate, 48000u);
  EXPECT_EQ(c.system.output_latency(), output::duration_of(1024, 48000));

  // With the default options the first request is accepted: 8192 / 48000 is about 0.1707 s.
  Capture big;
  EXPECT_EQ(big.device->opens(), 1);
  EXPECT_NEAR(std::chrono::duration<double>(big.system.output_latency()).count(), 0.17066666, 1e-8);
}

// An unknown driver name makes opening fail, which try_new returns as an error and the default
// constructor turns into a silent system. SDL's dummy driver needs no sound hardware, so the
// successful path can run on any machine.
TEST(SoundSystem, SdlDrivers) {
  ::setenv("SDL_AUDIODRIVER", "nosuch", 1);
  auto none = SoundSystem::try_new();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message().rfind("audio device initialization failed: ", 0), 0u) << none.error().message();
  EXPECT_FALSE(SoundSystem().has_device());

  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto dummy = SoundSystem::try_new();
  ASSERT_TRUE(dummy.ok()) << dummy.error().message();
  EXPECT_NEAR(std::chrono::duration<double>(dummy->output_latency()).count(), 0.17066666, 1e-8);
  dummy->play(tone(10ms));
  ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

}  // namespace sound_system_test
