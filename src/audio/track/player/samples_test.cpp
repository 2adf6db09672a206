// Samples: decoding, the cache, preparation, time stretch and resampled playing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numeric>

#include "audio/output/wav_writer.h"
#include "audio/track/player/samples.h"
#include "audio/track/player/stretch.h"
#include "audio/track/player/voices.h"
#include "common/test_dir.h"
#include "common/test_guard.h"

namespace samples_test {

namespace {

using namespace audio;
namespace fs = std::filesystem;

// The document moves into shared ownership, so the bank can be returned by value and still keep it
// alive.
DocumentBank bank_of(std::string_view text) {
  auto doc = track::SongDocument::parse_with(text, false);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().message());
  return DocumentBank(std::make_shared<const track::SongDocument>(std::move(*doc)));
}

// Each sample's value is its own index, so a played value shows which source position it came
// from. Floats hold these whole numbers exactly up to 2^24, far above the lengths used here.
resample::SharedSamples ramp(std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return std::make_shared<const std::vector<float>>(std::move(v));
}

// Ends only when the source does, so it suits sources with a finite total.
std::vector<float> drain(output::Source& s) {
  std::vector<float> out;
  float x = 0;
  while (s.next(x)) out.push_back(x);
  return out;
}

class Samples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
  }
  common::testing::TestDir scratch_{"dovr-samples"};
  fs::path dir_;
};

TEST_F(Samples, FixturesDecodeToMono44100OfTheirLength) {
  // 0.2 s of a 440 Hz tone at 22050 Hz: 8820 samples at 44100 Hz. Lossy codecs may pad or
  // drop up to a codec frame (a short Vorbis block is 256 samples at 22050 Hz).
  struct Case {
    const char* file;
    std::size_t slack;
  };
  for (const Case c : {Case{"tone.wav", 2}, Case{"tone.flac", 2}, Case{"tone.ogg", 512}, Case{"tone.mp3", 2304},
                       Case{"tone.m4a", 2048}}) {
    // A fresh cache for each file, so every case really decodes.
    samples::SampleCache cache;
    auto s = cache.decode(std::string(DOVR_TEST_SOURCE_DIR "/testdata/") + c.file);
    ASSERT_TRUE(s.ok()) << c.file << ": " << s.error().message();
    EXPECT_NEAR(static_cast<double>((*s)->size()), 8820.0, static_cast<double>(c.slack)) << c.file;
    float peak = 0;
    for (float x : **s) peak = std::fmax(peak, std::fabs(x));
    // The length alone would also pass for silence; a peak shows that the tone came through.
    EXPECT_GT(peak, 0.05f) << c.file;
  }
}

TEST_F(Samples, MissingAndUndecodableFiles) {
  samples::SampleCache cache;
  const std::string missing = (dir_ / "missing.wav").string();
  // The whole text is compared, since both the path and the system's reason belong to the message.
  EXPECT_EQ(cache.decode(missing).error().message(),
            "could not open audio file '" + missing + "': No such file or directory");
  const fs::path junk = dir_ / "junk.wav";
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("this is not audio at all, just some text", f);
  std::fclose(f);
  const std::string message = cache.decode(junk.string()).error().message();
  // rfind from position 0 tests for a prefix. The rest of the message is the decoder's own wording
  // and is left open.
  EXPECT_EQ(message.rfind("could not decode audio file '" + junk.string() + "': ", 0), 0u) << message;
}

// A FIFO, a device or a file over 512 MiB is refused before the decoder opens it (a hang guard
// ends the test if the open waits).
TEST_F(Samples, SpecialAndHugeFilesAreRefusedAtOnce) {
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.wav").c_str(), 0600), 0);
  // The link's name looks like a plain file, so the check has to judge the target, which never
  // runs out of data.
  fs::create_symlink("/dev/zero", dir_ / "zero.wav");
  const fs::path huge = dir_ / "huge.wav";
  std::FILE* f = std::fopen(huge.c_str(), "wb");
  std::fputs("RIFF", f);
  std::fclose(f);
  // One byte over the limit: 512 x 2^20 + 1 = 536870913. Growing the file by resizing avoids
  // writing its content.
  fs::resize_file(huge, (std::uintmax_t{512} << 20) + 1);
  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {
      {dir_ / "fifo.wav", "not a regular file"},
      {dir_ / "zero.wav", "not a regular file"},
      {huge, "536870913 bytes, more than the 536870912 this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    samples::SampleCache cache;
    // The lambda limits the guard's life to the decoding, so the checks below are not timed.
    auto s = [&] {
      const common::testing::HangGuard guard("decoding " + c.path.string(), std::chrono::seconds(60));
      return cache.decode(c.path.string());
    }();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "could not open audio file '" + c.path.string() + "': " + c.reason);
  }
}

TEST_F(Samples, SamplerSoundOverA48kStereoWav) {
  output::WavWriter wav;
  // 12000 frames at 48000 Hz last 0.25 s, which is 11025 samples at 44100 Hz.
  ASSERT_EQ(wav.open(dir_ / "pad.wav", 2, 48000, 12000), "");
  std::vector<float> frames(24000);
  // Interleaved stereo takes two floats a frame, hence 24000 floats; both channels carry the same
  // sine.
  for (std::size_t i = 0; i < 12000; ++i) frames[2 * i] = frames[2 * i + 1] = 0.5f * std::sin(0.05f * i);
  ASSERT_EQ(wav.write(frames), "");
  ASSERT_EQ(wav.close(), "");
  const DocumentBank bank = bank_of("# Sounds\n\n## pad\n@sample \"pad.wav\"\n");
  auto out = voices::sample_oneshot(bank, "pad", 0, dir_.string(), 0);
  ASSERT_TRUE(out.ok()) << out.error().message();
  // One sample of slack allows for how the rate conversion rounds its length.
  EXPECT_NEAR(static_cast<double>(out->samples().size()), 11025.0, 1.0);
}

TEST_F(Samples, EntriesShareDecodedFilesAndFailClearly) {
  output::WavWriter wav;
  ASSERT_EQ(wav.open(dir_ / "a.wav", 1, 44100, 100), "");
  ASSERT_EQ(wav.write(std::vector<float>(100, 0.25f)), "");
  ASSERT_EQ(wav.close(), "");
  const DocumentBank bank = bank_of(
      "# Samples\n\n## plain\n@file \"a.wav\"\n@loop 0.0001..0.002\n\n## huge\n@file \"a.wav\"\n@stretch 1e30\n");
  samples::SampleCache cache;
  // Both zones lead to a.wav, one through a Samples entry and one by file name, to compare the two
  // ways through load().
  song::SampleZone entry{{song::SampleSource::Kind::Entry, "plain"}};
  song::SampleZone file{{song::SampleSource::Kind::File, "a.wav"}};
  auto first = cache.load(bank, entry, dir_.string());
  auto again = cache.load(bank, entry, dir_.string());
  auto direct = cache.load(bank, file, dir_.string());
  ASSERT_TRUE(first.ok() && again.ok() && direct.ok());
  // Comparing pointers proves sharing, which equal contents would not: the entry has only a loop,
  // so it needs no copy.
  EXPECT_EQ(first->samples.get(), direct->samples.get());
  EXPECT_EQ(first->samples.get(), again->samples.get());
  // 0.0001 s x 44100 = 4.41 and 0.002 s x 44100 = 88.2, both rounded down.
  EXPECT_EQ(first->loop, (samples::Loop{4, 88}));
  // The loop belongs to the entry and not to the decoded file, so the zone that names the file has
  // none.
  EXPECT_FALSE(direct->loop.has_value());

  song::SampleZone unknown{{song::SampleSource::Kind::Entry, "nope"}};
  EXPECT_EQ(cache.load(bank, unknown, dir_.string()).error().message(), "unknown sample 'nope'");
  // The factor of 1e30 must be turned down by the length check, before any stretching.
  song::SampleZone huge{{song::SampleSource::Kind::Entry, "huge"}};
  EXPECT_EQ(cache.load(bank, huge, dir_.string()).error().message(),
            "sample 'huge' would be longer than 10 minutes");
}

TEST(SamplePrepare, TrimStretchReverseLoop) {
  const auto three_seconds = ramp(3 * 44100);
  song::Sample e;
  e.trim = song::SampleTrim::from(0.5f);
  e.stretch = 2.0f;
  e.loop_range = std::pair{1.0f, 1.5f};
  auto p = samples::prepare(e, "s", three_seconds);
  ASSERT_TRUE(p.ok());
  // The trim removes 22050 of 132300 samples, and stretching by 2 turns the remaining 110250 into
  // 220500.
  EXPECT_EQ(p->samples->size(), 2u * (3 * 44100 - 22050));
  EXPECT_EQ(p->loop, (samples::Loop{44100, 88200}));
  e.reverse = true;
  auto r = samples::prepare(e, "s", three_seconds);
  const std::size_t n = r->samples->size();
  // With n = 220500 the mirrored loop is 132300..176400, as long as before.
  EXPECT_EQ(r->loop, (samples::Loop{n - 88200, n - 44100}));

  song::Sample beyond;
  beyond.trim = song::SampleTrim::between(0.0f, 1.0f);
  // The loop would end at sample 88200, but the trim leaves only 44100, so the result has no loop.
  beyond.loop_range = std::pair{0.5f, 2.0f};
  EXPECT_FALSE(samples::prepare(beyond, "s", three_seconds)->loop.has_value());

  const auto two_seconds = ramp(2 * 44100);
  song::Sample trim;
  // An end past the recording is cut to it: 1 s..10 s of a 2 s ramp leaves the second half, whose
  // first value is 44100.
  trim.trim = song::SampleTrim::between(1.0f, 10.0f);
  auto t = samples::prepare(trim, "s", two_seconds);
  ASSERT_EQ(t->samples->size(), 44100u);
  EXPECT_EQ(t->samples->front(), 44100.0f);

  song::Sample fade;
  // The fade lasts 0.001 x 44100 = 44.1 samples, so index 44 is the last one below full gain and
  // index 45 the first at it.
  fade.fade_in = 0.001f;
  auto f = samples::prepare(fade, "s", std::make_shared<const std::vector<float>>(100, 1.0f));
  EXPECT_EQ((*f->samples)[0], 0.0f);
  EXPECT_FLOAT_EQ((*f->samples)[44], 44.0f / 44.1f);
  EXPECT_EQ((*f->samples)[45], 1.0f);
}

TEST(SampleStretch, LengthsAndCopies) {
  const auto one_second = ramp(44100);
  EXPECT_EQ(stretch::stretch(*one_second, 44100, 1, 2.0f, 1322, 661).size(), 88200u);
  // A factor of 1 and a single sample both come back unchanged, whatever the window and search
  // sizes.
  EXPECT_EQ(stretch::stretch(*one_second, 44100, 1, 1.0f, 1322, 661), *one_second);
  const std::vector<float> single{0.5f};
  EXPECT_EQ(stretch::stretch(single, 1, 1, 3.0f, 1322, 661), single);
}

TEST(SampleResample, ZonesClipsAndPlaying) {
  const std::vector<song::SampleZone> zones{{{}, 0, 11}, {{}, 12, 23}};
  EXPECT_EQ(resample::select_zone(zones, 12), &zones[1]);
  // 11.5 falls in the gap, 0.5 from either zone, so this also pins the tie going to the earlier
  // one.
  EXPECT_EQ(resample::select_zone(zones, 11.5f), &zones[0]);
  const std::vector<song::SampleZone> apart{{{}, 10, 20}, {{}, 30, 40}};
  EXPECT_EQ(resample::select_zone(apart, 25), &apart[0]);
  EXPECT_EQ(resample::select_zone({}, 0), nullptr);

  const auto ten = ramp(10);
  // A single point of value 1 keeps the gain at 1, so the outputs below are bare sample values.
  const std::vector<song::WavePoint> unit{{0, 1, song::Curve::linear()}};
  auto half = resample::resample_with_volume(ten, 0, 10, 0.5f, 1, unit);
  EXPECT_EQ(drain(half).size(), 20u);
  auto triple = resample::resample_with_volume(ten, 0, 10, 3.0f, 1, unit);
  // 10 / 3 rounds down to 3 outputs, read at positions 0, 3 and 6.
  EXPECT_EQ(drain(triple), (std::vector<float>{0, 3, 6}));

  const auto pad = ramp(5000);
  struct Case {
    std::size_t start, end;
    double crossfade;
  };
  // The fade is the least of half the loop, 220 and the loop start: the first case meets the cap,
  // the second has both other limits at 100, and the third is held by its start of 50.
  for (const Case c : {Case{1000, 3000, 220}, Case{100, 300, 100}, Case{50, 450, 50}}) {
    auto r = resample::resample_looped_with_volume(pad, 0, 5000, 1.0, 1, unit, {c.start, c.end}, 4000);
    ASSERT_TRUE(r.is_looped());
    EXPECT_EQ(std::get<resample::LoopedResample>(r.inner()).crossfade(), c.crossfade);
  }
  // Released at 4000 output samples, it plays on from the release point to the window end.
  auto r = resample::resample_looped_with_volume(pad, 0, 5000, 1.0, 1, unit, {1000, 3000}, 4000);
  const std::vector<float> out = drain(r);
  EXPECT_EQ(out.size(), 4000u + (5000u - 2000u));
  // Frame 4000 stands at source position 2000 after one wrap. The 3000 frames that follow end at
  // 2000 + 2999 = 4999, the window's last sample.
  EXPECT_EQ(out.back(), 4999.0f);

  // This clip ends before it starts, which must give an empty window that still sits at the start.
  const auto [offset, length] = resample::clip_window(44100, song::note::Clip{0.5f, 0.25f});
  EXPECT_EQ(offset, 22050u);
  EXPECT_EQ(length, 0u);
}

}  // namespace

}  // namespace samples_test
