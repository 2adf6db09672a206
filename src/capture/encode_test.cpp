/*
 * Checks the clip encoder from sample conversion up to a finished MP4. The conversion tests call
 * the two helpers directly; the encoder tests push synthetic pictures and tones through a
 * ClipEncoder, finish it, and compare the summary with the boxes parsed back from the file. Others
 * provoke refusals and pin their exact texts, so a reworded message fails here. Pictures and tones
 * are computed from an index, which makes the input repeatable and lets one test compare two
 * encodes byte for byte. The last test hands a clip to ffprobe and ffmpeg.
 */
#include "capture/encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fstream>

#include "capture/test_util.h"

namespace encode_test {

namespace {

using captest::Box;
using reelcap::ClipEncoder;
using reelcap::Error;
using reelcap::Format;

// The expected numbers below rest on this format running at 60 ticks a second, two ticks a frame
// and 48 kHz audio; changing those defaults shifts packet counts and durations.
Format small_format(uint32_t width = 64, uint32_t height = 48) {
  return captest::format(width, height);
}

// A frame whose colours move with `index`.
std::vector<uint8_t> picture(const Format& f, uint32_t index) {
  std::vector<uint8_t> out(std::size_t{f.width} * f.height * 4);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      uint8_t* p = &out[(std::size_t{y} * f.width + x) * 4];
      // The casts wrap modulo 256, so large sizes or indices still give valid bytes.
      p[0] = static_cast<uint8_t>(x * 4 + index * 8);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>((x + y + index) * 3);
      p[3] = 255;
    }
  }
  return out;
}

// n stereo samples of a 440 Hz tone, starting at sample `from`.
std::vector<float> tone(uint32_t rate, uint32_t from, uint32_t n) {
  // Holds 2n floats, left then right. The right channel is the left negated, and the phase depends
  // on the absolute index i, so consecutive calls join without a jump.
  std::vector<float> out;
  for (uint32_t i = from; i < from + n; ++i) {
    const float s = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / rate));
    out.push_back(s);
    out.push_back(-s);
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own temporary directory
// and no clip.mp4 in it.
class EncodeTest : public ::testing::Test {
 protected:
  ClipEncoder create(const Format& f = small_format()) {
    auto e = ClipEncoder::create(path(), f);
    EXPECT_TRUE(e) << e.error().message();
    return std::move(*e);
  }
  std::filesystem::path path() const { return dir / "clip.mp4"; }

  captest::TempDir dir;
};

// Child 0 of moov is not a track, hence the offset: i = 0 is the video track and i = 1 the audio
// track.
const Box& trak(const captest::File& f, std::size_t i) {
  return f.root.find("moov")->children.at(1 + i);
}

TEST(EncodePcm, ToPcmClampsAndTruncates) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {
      {0.0f, 0},       {1.0f, 32767},   {-1.0f, -32767}, {2.5f, 32767}, {-7.0f, -32767},
      {0.5f, 16383},   {-0.5f, -16383}, {1e-5f, 0},      {-1e-5f, 0},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  // Truncation shows at 0.5: 0.5 * 32767 = 16383.5 becomes 16383, and the negative side becomes
  // -16383 rather than -16384.
  for (const auto& c : cases) EXPECT_EQ(reelcap::encode::to_pcm(c.in), c.out) << c.in;
}

TEST(EncodePicture, I420OfPlainColours) {
  const struct {
    uint8_t r, g, b;
    uint8_t y, u, v;
  } cases[] = {
      {255, 0, 0, 81, 90, 239},
      {255, 255, 255, 235, 128, 128},
      {0, 0, 0, 16, 128, 128},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rgba;
    // Eight pixels make a 4x2 picture with two chroma blocks. Alpha is 7, so a conversion that
    // multiplied by it would miss the expected values.
    for (int i = 0; i < 4 * 2; ++i) rgba.insert(rgba.end(), {c.r, c.g, c.b, 7});
    reelcap::I420 out = reelcap::I420::sized(4, 2);
    reelcap::encode::to_i420(rgba, out);
    EXPECT_EQ(out.y, std::vector<uint8_t>(8, c.y)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(out.u, std::vector<uint8_t>(2, c.u));
    EXPECT_EQ(out.v, std::vector<uint8_t>(2, c.v));
  }
  // Chroma is the rounded mean of each 2x2 block: red and black average to (128, 0, 0).
  std::vector<uint8_t> mixed = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255};
  // Red sits on one diagonal, so luma alternates per pixel while chroma is shared: (255 + 0 + 0 +
  // 255) / 4 = 127.5 rounds to 128, giving U = -19 + 128 = 109 and V = 56 + 128 = 184.
  reelcap::I420 out = reelcap::I420::sized(2, 2);
  reelcap::encode::to_i420(mixed, out);
  EXPECT_EQ(out.y, (std::vector<uint8_t>{81, 16, 16, 81}));
  EXPECT_EQ(out.u, (std::vector<uint8_t>{((-38 * 128) >> 8) + 128}));
  EXPECT_EQ(out.v, (std::vector<uint8_t>{((112 * 128) >> 8) + 128}));
}

TEST_F(EncodeTest, FramesAreHeldUntilTheNextGivesTheirDuration) {
  const Format f = small_format();
  ClipEncoder e = create(f);
  // The first frame starts the track at tick 0 whatever its tick.
  ASSERT_FALSE(e.push_video(5, picture(f, 0)));
  // With the first start moved from 5 to 0, the durations are 7 - 0, 9 - 7 and 11 - 9 ticks.
  ASSERT_FALSE(e.push_video(7, picture(f, 1)));
  ASSERT_FALSE(e.push_video(9, picture(f, 2)));
  auto summary = e.finish(11);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->frames, 3u);
  // Eleven ticks at two per frame round up to 6 expected frames, although three were pushed; the
  // two counts are independent.
  EXPECT_EQ(summary->expected_frames, 6u);
  EXPECT_EQ(summary->ticks, 11u);
  EXPECT_EQ(summary->tick_rate, 60u);
  // The audio is padded with silence to cover 11 ticks at 48 kHz: 8800 samples, 9 packets.
  EXPECT_EQ(summary->audio_packets, 9u);

  const captest::File file = captest::parse(path());
  const Box& stts = *trak(file, 0).find("mdia/minf/stbl/stts");
  // The table is run-length coded: one sample of 7 ticks, then two of 2 ticks. A tick is 1500
  // media units, so the entries are (1, 10500) and (2, 3000).
  ASSERT_EQ(stts.field(0), 2u);
  EXPECT_EQ(stts.field(1), 1u);
  EXPECT_EQ(stts.field(2), 7u * 1500);
  EXPECT_EQ(stts.field(3), 2u);
  EXPECT_EQ(stts.field(4), 2u * 1500);
  const Box& stss = *trak(file, 0).find("mdia/minf/stbl/stss");
  ASSERT_GE(stss.field(0), 1u);
  EXPECT_EQ(stss.field(1), 1u);  // the first picture is a sync sample
  // The SPS and PPS went into avcC, not into the samples.
  const Box& avcc = *trak(file, 0).find("mdia/minf/stbl/stsd/avc1/avcC");
  EXPECT_EQ(avcc.payload[0], 1u);
  // Six fixed bytes and a two-byte length come before the first SPS, so byte 8 is its NAL header;
  // the low five bits hold the type, and 7 is an SPS.
  EXPECT_EQ(avcc.payload[8] & 0x1F, 7);
  const Box& co64 = *trak(file, 0).find("mdia/minf/stbl/co64");
  EXPECT_EQ(co64.at(8, 8), 48u);
  const uint64_t first = co64.at(8, 8);
  // Skips the four-byte length prefix to reach the NAL header. Type 5 is an IDR slice and 6 is
  // SEI, which may come before it.
  const uint8_t nal_type = file.bytes[first + 4] & 0x1F;
  EXPECT_TRUE(nal_type == 5 || nal_type == 6) << int(nal_type);

  // Every AAC packet is a sync sample of 1024; the ES id is the track id 2.
  const Box& audio = trak(file, 1);
  const Box& astts = *audio.find("mdia/minf/stbl/stts");
  EXPECT_EQ(astts.field(0), 1u);
  // 8800 / 1024 = 8.6, so the ninth packet is needed and the track runs to 9216 samples.
  EXPECT_EQ(astts.field(1), 9u);
  EXPECT_EQ(astts.field(2), 1024u);
  EXPECT_EQ(audio.find("mdia/minf/stbl/stsd/mp4a/esds")->at(9, 2), 2u);
  EXPECT_EQ(audio.find("mdia/mdhd")->field(2), 48000u);
}

TEST_F(EncodeTest, AudioCoversTheWholeClip) {
  const Format f = small_format();
  ClipEncoder e = create(f);
  ASSERT_FALSE(e.push_audio(tone(48000, 0, 4800)));  // before the first picture: queued
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_FALSE(e.push_video(2 * i, picture(f, i % 4)));
    // 1600 samples last one frame at 48 kHz and 30 frames a second. With the 4800 queued earlier,
    // 484800 a channel go in, slightly more than the clip's length.
    ASSERT_FALSE(e.push_audio(tone(48000, 4800 + 1600 * i, 1600)));
  }
  auto summary = e.finish(600);
  ASSERT_TRUE(summary) << summary.error().message();
  // 10 s at 48 kHz is 480000 samples a channel: at least 469 packets of 1024.
  EXPECT_GE(summary->audio_packets, 469u);
  EXPECT_LE(summary->audio_packets, 472u);
  EXPECT_EQ(summary->frames, 300u);
  EXPECT_EQ(summary->expected_frames, 300u);
  const captest::File file = captest::parse(path());
  // The track header counts in milliseconds here: 600 ticks at 60 a second are 10 s.
  EXPECT_EQ(trak(file, 0).find("tkhd")->field(4), 10000u);
  EXPECT_EQ(trak(file, 1).find("mdia/minf/stbl/stsz")->field(1), summary->audio_packets);
  // At least one IDR picture a second (scene changes add more).
  EXPECT_GE(trak(file, 0).find("mdia/minf/stbl/stss")->field(0), 10u);
}

TEST_F(EncodeTest, RefusedInputKeepsItsTexts) {
  const Format f = small_format();
  ClipEncoder e = create(f);
  std::vector<uint8_t> short_frame = picture(f, 0);
  // One byte less than 64 * 48 * 4 = 12288; the size must match exactly.
  short_frame.pop_back();
  auto error = e.push_video(0, short_frame);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), Error::Kind::Clip);
  EXPECT_EQ(error->message(), "Frame has 12287 bytes, expected 64x48 RGBA");
  // Refused without a change: the encoder still takes its first frame.
  ASSERT_FALSE(e.push_video(3, picture(f, 0)));
  // The held frame starts at 0: a frame at 0 is not after it.
  EXPECT_EQ(e.push_video(0, picture(f, 1))->message(), "Frame tick 0 is not after the previous frame");
  ASSERT_FALSE(e.push_video(4, picture(f, 1)));
  EXPECT_EQ(e.push_video(4, picture(f, 2))->message(), "Frame tick 4 is not after the previous frame");
  // A last frame starting at tick 4 would have no duration if the clip ended there. The failed
  // call still consumes the encoder, so the next finish, with a valid end tick, finds no frame.
  EXPECT_EQ(e.finish(4).error().message(), "Clip ends at tick 4, before its last frame 4");
  // Spent.
  EXPECT_EQ(e.finish(10).error().message(), "Clip ended without any video frame");
}

TEST_F(EncodeTest, AClipWithoutPicturesLeavesNoFile) {
  ClipEncoder e = create();
  // A full second of audio is not enough: without a picture there is no SPS or PPS, and the MP4
  // writer does not start.
  ASSERT_FALSE(e.push_audio(tone(48000, 0, 48000)));
  auto summary = e.finish(60);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), Error::Kind::Clip);
  EXPECT_EQ(summary.error().message(), "Clip ended without any video frame");
  EXPECT_TRUE(dir.names().empty());  // neither the clip nor its temporary
}

TEST_F(EncodeTest, CreationRefusesBadFormatsAndExistingFiles) {
  Format odd = small_format(63, 48);
  auto bad = ClipEncoder::create(path(), odd);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Video size 63x48 must be even and between 2 and 65535");
  EXPECT_FALSE(std::filesystem::exists(path()));  // checked before the file is made

  // The temporary stream closes at the end of this statement, so the file exists before create
  // runs with its default of refusing to replace one.
  std::ofstream(path()) << "taken";
  auto again = ClipEncoder::create(path(), small_format());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Create " + path().string() + ": File exists");
}

// These formats pass the check in create, because the codec is set up at the first picture; the
// refusal therefore arrives from push_video.
TEST_F(EncodeTest, TheH264EncoderRefusesWhatItCannotTake) {
  const struct {
    Format format;
    const char* text;
  } cases[] = {
      {small_format(4000, 2), "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"},
      {small_format(2, 3842), "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"},
      {[] {
         Format f = small_format();
         // One more than the largest 32-bit signed integer, 2147483647.
         f.video_bitrate = 2147483648u;
         return f;
       }(),
       "Could not covert value: 2147483648 is out of range for a 32-bit signed integer"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::filesystem::path file = dir / ("refused-" + std::to_string(n++) + ".mp4");
    auto e = ClipEncoder::create(file, c.format);
    ASSERT_TRUE(e) << e.error().message();
    // The frame has the exact byte count, so the size check lets it through to the codec.
    auto error = e->push_video(0, std::vector<uint8_t>(std::size_t{c.format.width} * c.format.height * 4));
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->kind(), Error::Kind::Codec);
    EXPECT_EQ(error->context(), "H.264 encode");
    EXPECT_EQ(error->message(), std::string("H.264 encode: OpenH264 encountered an error. Native:0. ") + c.text);
  }
}

// Encodes a second of synthetic video with a tone and checks it with FFmpeg's own tools.
TEST_F(EncodeTest, OutsideToolsReadTheClip) {
  if (std::string(DOVR_FFPROBE).empty() || std::string(DOVR_FFMPEG).empty()) {
    GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
  }
  Format f = small_format(160, 96);
  f.audio_rate = 44100;
  f.audio_bitrate = 192000;
  // ASSERT macros return from the enclosing void function, so a failure inside leaves this lambda
  // and not the test.
  const auto encode = [&](const std::filesystem::path& file) {
    auto e = ClipEncoder::create(file, f);
    ASSERT_TRUE(e) << e.error().message();
    for (uint32_t i = 0; i < 30; ++i) {
      ASSERT_FALSE(e->push_video(2 * i, picture(f, i)));
      // 44100 / 30 = 1470 samples go with a frame, so thirty rounds fill exactly the 60 ticks
      // passed to finish.
      ASSERT_FALSE(e->push_audio(tone(44100, 1470 * i, 1470)));
    }
    auto summary = e->finish(60);
    ASSERT_TRUE(summary) << summary.error().message();
  };
  encode(path());
  encode(dir / "again.mp4");
  // The same input gives the same bytes, the encoder's own threads notwithstanding.
  EXPECT_EQ(captest::read_file(path()), captest::read_file(dir / "again.mp4"));

  int status = 0;
  const std::string probe = captest::run_command(
      std::string(DOVR_FFPROBE) + " -v error -show_entries " +
          "stream=codec_name,profile,width,height,nb_frames,r_frame_rate,color_range,"
          "color_space,color_transfer,color_primaries,sample_rate,channels"
          ":format_tags=major_brand,compatible_brands:format=duration"
          " -of default=noprint_wrappers=1 '" + path().string() + "' 2>&1",
      &status);
  EXPECT_EQ(status, 0) << probe;
  for (const char* line :
       {"codec_name=h264", "width=160", "height=96", "r_frame_rate=30/1", "nb_frames=30",
        "color_range=tv", "color_space=smpte170m", "color_transfer=smpte170m",
        "color_primaries=smpte170m", "codec_name=aac", "profile=LC", "sample_rate=44100",
        "channels=2", "TAG:major_brand=isom", "TAG:compatible_brands=isomiso2avc1mp41"}) {
    // The appended newline closes the match, so "width=160" does not accept "width=1600".
    EXPECT_NE(probe.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << probe;
  }
  // Only the container's duration is requested, not the streams', so the first match is the right
  // one; the key and its equals sign take 9 characters.
  const std::size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_GE(std::stod(probe.substr(at + 9)), 1.0) << probe;

  // Decodes the clip into the null output. At this log level only errors are printed, so empty
  // output means the decoders reported none.
  const std::string decoded = captest::run_command(
      std::string(DOVR_FFMPEG) + " -nostdin -v error -i '" + path().string() + "' -f null - 2>&1",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(decoded, "");
}

}  // namespace

}  // namespace encode_test
