// Song rendering, the real-time mixer and the song player on a capture device pulled by
// hand.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/system/sound_system.h"
#include "audio/tool/render_command.h"
#include "audio/track/export/export.h"
#include "audio/track/mixer/master_mix.h"
#include "audio/track/player/render.h"
#include "audio/track/player/song_player.h"
#include "common/test_dir.h"
#include "songs/track/format/source.h"
#include "songs/track/graph/program.h"

namespace song_engine_test {

namespace {

using namespace audio;
namespace fs = std::filesystem;

// A steady 120 bpm document: a looping song, a quiet song, a song with a missing layer.
constexpr std::string_view kDoc = R"(# Songs

## main
@tempo 120
@length 16
@jump quiet via hit sound tone
@jump main
@layer tones

## quiet
@tempo 120
@length 4
@jump quiet
@layer hush

## broken
@tempo 120
@layer nowhere

## loop2
@tempo 120
@layer cut

# Layers

## tones
@loop 16
tone 0 0 4
tone 8 7 4

## hush
@loop 4
mute 0 0 4

## cut
@loop 2
tone 1 0 2

# Sounds

## tone
sine 1
@attack 0.001
@decay 0.5
@volume 0.5

## mute
sine 1
@volume 0

# Motifs

## hit
0 12 0.5
0.5 19 0.5
)";

// An empty name keeps the entry song the program chose itself; a given one is set without checking
// that it exists.
track::SongProgram program_of(std::string_view entry_song = {}) {
  std::pair<std::string, std::string> src{"t.track", std::string(kDoc)};
  auto p = track::SongProgram::from_sources("t.track", std::span(&src, 1));
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().message());
  if (!entry_song.empty()) p->entry = std::string(entry_song);
  return std::move(*p);
}

// A sound system whose output the test pulls by hand, so time passes only when frames are asked
// for.
struct Capture {
  SoundSystem system = SoundSystem::silent();
  system::CaptureDevice* device = nullptr;
  Capture() {
    auto d = std::make_unique<system::CaptureDevice>();
    // The pointer is taken before ownership moves into the system; it is borrowed and valid only
    // as long as the system keeps the device.
    device = d.get();
    system = std::move(*SoundSystem::with_device(std::move(d)));
  }
  // Sum of squares of the pulled samples, 0 for pure silence. Pulling also moves the playback
  // forward, so a second call measures later sound.
  float energy(std::size_t frames) {
    float e = 0;
    for (float s : device->pull(frames)) e += s * s;
    return e;
  }
};

TEST(SongRender, SoftClipFigures) {
  // 0.8 must pass unchanged, while larger values bend towards 1 without passing it; NaN has to
  // stay NaN rather than turn into a level.
  EXPECT_EQ(render::soft_clip(0.8f), 0.8f);
  EXPECT_NEAR(render::soft_clip(1.0f), 0.95232f, 1e-5f);
  EXPECT_NEAR(render::soft_clip(-2.0f), -0.9999975f, 1e-6f);
  EXPECT_TRUE(std::isnan(render::soft_clip(NAN)));
  for (float x : {1.5f, 10.0f, 1e30f}) EXPECT_LE(render::soft_clip(x), 1.0f);
}

TEST(SongRender, LoopingLayerIsOneLoopLongAndCutsNotesAtItsEnd) {
  const track::SongProgram p = program_of();
  auto doc = std::make_shared<const track::SongDocument>(p.document);
  const DocumentBank bank(doc);
  const effects::Params params;
  const std::optional<std::string> base;
  const song::Layer* cut = track::resolve_layer(doc->sections, "cut");
  auto b = render::render_layer(*cut, render::RenderArgs{bank, base, song::Tempo{120, 1, 2}, params, true});
  ASSERT_TRUE(b.ok());
  // Two beats at 120 bpm last 1 s: 44100 frames of two channels make 88200 floats, though the note
  // would run on to beat 3.
  ASSERT_EQ(b->size(), 88200u);
  // The note starts at beat 1 (frame 22050) and runs past the loop end: nothing before it.
  for (std::size_t i = 0; i < 2 * 22050; ++i) ASSERT_EQ((*b)[i], 0.0f) << i;
  // Rendering the same layer again has to give exactly the same floats, with no state carried over
  // from the first time.
  auto again = render::render_layer(*cut, render::RenderArgs{bank, base, song::Tempo{120, 1, 2}, params, true});
  EXPECT_EQ(*b, *again);
}

TEST(SongRender, LayerPastTheBudgetFails) {
  song::Layer l("long");
  l.loop_length = 1300.0f;  // 650 s at 120 bpm
  track::TrackSections s;
  auto doc = std::make_shared<const track::SongDocument>();
  const DocumentBank bank(doc);
  const effects::Params params;
  const std::optional<std::string> base;
  // 650 s is past the limit of 600 s, so an error naming the layer is expected instead of a
  // buffer.
  auto b = render::render_layer(l, render::RenderArgs{bank, base, song::Tempo{120, 1, 1}, params, true});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message(), "layer 'long' would be longer than 10 minutes");
}

TEST(SongMixer, LoopPositionDuckAndStingerStart) {
  mix::MixerLayer layer(LayerBuffer(20), true, 4, 13);
  EXPECT_EQ(layer.position, 14u);

  auto shared = mix::SharedMix::make(std::vector<float>{1}, {}, {}, 1);
  // Ducking to 0.2 over 0.5 s takes 22050 frames, so halfway, at 11025, the gain is 1 - 0.8 / 2 =
  // 0.6.
  shared->duck_layer(0, 0.2f, 0.5f);
  mix::DuckRamp ramp;
  for (int i = 0; i < 11025; ++i) ramp.advance(*shared->duck(0));
  EXPECT_NEAR(ramp.current, 0.6f, 1e-3f);  // linear
  for (int i = 0; i < 10925; ++i) ramp.advance(*shared->duck(0));
  // With 100 frames to go the gain is about 0.2 + 0.8 x 100 / 22050 = 0.2036, so the ramp may not
  // arrive early.
  EXPECT_GT(ramp.current, 0.203f);
  for (int i = 0; i < 100; ++i) ramp.advance(*shared->duck(0));
  EXPECT_NEAR(ramp.current, 0.2f, 1e-4f);
  ramp.advance(*shared->duck(0));
  // Small steps add up rounding errors; the frame after the ramp must land on the target exactly.
  EXPECT_EQ(ramp.current, 0.2f);

  // At 120 bpm a beat is 22050 frames. With four beats to a bar, frame 110250 is beat 5 and the
  // next bar starts at beat 8, frame 176400. A request exactly on a beat waits for the following
  // one.
  const song::Tempo t{120, 1, 16};
  EXPECT_EQ(stinger_start_frame(t, 4, 71662, StingerTiming::NextBeat), 88200u);  // beat 3.25
  EXPECT_EQ(stinger_start_frame(t, 4, 110250, StingerTiming::NextBar), 176400u);  // beat 5
  EXPECT_EQ(stinger_start_frame(t, 4, 88200, StingerTiming::NextBeat), 110250u);  // exactly beat 4
}

TEST(SongPlayer, ConditionDrawsFollowTheXorshiftSequence) {
  Playback p;
  // Draws lie below 1, so "less than 2" holds each time and the test can watch the generator
  // advance.
  song::JumpCondition random{song::ConditionSource::Random, {}, song::Comparison::Less, 2.0f};
  ASSERT_TRUE(p.test_condition(random, 0, {}, {}));
  // Multiplying by 2^-32 maps the 32-bit state to a fraction below 1; the figures pin the sequence
  // from a new Playback on.
  EXPECT_FLOAT_EQ(static_cast<float>(p.rng) * (1.0f / 4294967296.0f), 0.87946641f);
  ASSERT_TRUE(p.test_condition(random, 0, {}, {}));
  EXPECT_FLOAT_EQ(static_cast<float>(p.rng) * (1.0f / 4294967296.0f), 0.5453256f);
}

TEST(SongPlayer, PlayAtABeatStartsTheMixerThere) {
  Capture c;
  SongPlayer player;
  ASSERT_TRUE(player.play_at(c.system, program_of(), 8.0f).ok());
  ASSERT_TRUE(player.shared());
  // Beat 8 x 22050 frames a beat = 176400.
  EXPECT_EQ(player.shared()->position_frames(), 176400u);
  EXPECT_TRUE(player.is_playing());
  // The end counts from the song's beginning and not from the beat where playing started: 16 beats
  // of 0.5 s are 8 s.
  EXPECT_EQ(player.playback()->end, std::chrono::seconds(8));  // 16 beats
}

TEST(SongPlayer, FailedEntryKeepsTheSongAndItsName) {
  Capture c;
  SongPlayer player;
  ASSERT_TRUE(player.play(c.system, program_of()).ok());
  auto shared = player.shared();
  // The song exists but its layer does not, so the failure comes while it is being prepared, and
  // the running song must stay in place.
  auto r = player.enter_song(c.system, "broken", 0, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unknown layer 'nowhere'");
  EXPECT_EQ(player.playback()->song, "main");
  // The same shared mix, by pointer, shows that the old song was neither stopped nor started anew.
  EXPECT_EQ(player.shared(), shared);
  EXPECT_TRUE(player.is_playing());
}

TEST(SongPlayer, TriggeredJumpSoundsItsTransitionOverTheNewSong) {
  Capture c;
  SongPlayer player;
  ASSERT_TRUE(player.play(c.system, program_of()).ok());
  // Lets the first song run a little, so that the jump happens in the middle of playing.
  c.device->pull(4800);
  // Index 0 is the first jump listed in main, the one that goes to quiet by way of the motif.
  ASSERT_TRUE(player.trigger_jump(c.system, 0).ok());
  EXPECT_EQ(player.playback()->song, "quiet");
  // The quiet song is silent: what sounds is the transition's motif.
  EXPECT_GT(c.energy(48000), 1.0f);
  // The quiet song has a single jump, so index 5 is out of range and must give an error.
  auto bad = player.trigger_jump(c.system, 5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "no jump at index 5");
}

TEST(SongExport, TitleRendersOnePassTwiceAlike) {
  const common::testing::TestDir scratch("dovr-song-render");
  const fs::path& dir = scratch.path();
  std::vector<std::string> bytes;
  for (int i = 0; i < 2; ++i) {
    const std::string out = (dir / ("t" + std::to_string(i) + ".wav")).string();
    // Fresh streams for each pass, so the output compared is that of one run only.
    std::ostringstream o, e;
    ASSERT_EQ(tool::render(std::vector<std::string>{"title", out}, o, e), 0) << e.str();
    EXPECT_EQ(o.str(), out + ": 1008000 frames\n");  // 32 beats at 84 bpm
    std::ifstream in(out, std::ios::binary);
    bytes.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Whole files are compared, headers included, so rendering may not depend on time or on leftover
  // state.
  EXPECT_EQ(bytes[0], bytes[1]);
  std::ostringstream o, e;
  // An unknown song must end with exit code 1 and one line on the error stream.
  EXPECT_EQ(tool::render(std::vector<std::string>{"title", (dir / "x.wav").string(), "--song", "nope"}, o, e), 1);
  EXPECT_EQ(e.str(), "Error: title: unknown song 'nope'\n");
}

TEST(SongExport, EveryProgramRendersAudibleAndUnclipped) {
  for (const char* name : {"title", "roam", "drive", "boss", "tense", "mystery", "finale", "ending"}) {
    auto p = track::SongProgram::from_sources(std::string(name) + ".track", track::format::source::game_sources());
    ASSERT_TRUE(p.ok()) << name;
    auto mix = song_export::render_song_stereo(p->document, p->entry, p->base);
    ASSERT_TRUE(mix.ok()) << name << ": " << mix.error().message();
    float peak = 0;
    for (float s : *mix) peak = std::fmax(peak, std::fabs(s));
    // The lower bound rules out a silent mix. The upper one stays under 0.8, a level that
    // soft_clip is tested above to pass unchanged.
    EXPECT_GT(peak, 0.1f) << name;
    EXPECT_LT(peak, 0.8f) << name;
  }
}

}  // namespace

}  // namespace song_engine_test
