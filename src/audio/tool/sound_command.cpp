/*
 * Renders one sound of a song document, to a WAV file or live. sound() parses the arguments, loads
 * the document, refuses an output path that is one of its inputs, and has build() turn the sound
 * into a Render. write_wav() then pulls the source block by block, counting frames, while
 * play_live() hands it to the sound system and follows the clock. Failures are printed to err and
 * give 1.
 */
#include "audio/tool/sound_command.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <variant>
#include <vector>

#include "audio/offline/offline_mix.h"
#include "audio/output/wav_writer.h"
#include "audio/tool/song_output.h"
#include "audio/tool/wav_file.h"
#include "audio/system/sound_system.h"
#include "audio/track/player/voices.h"
#include "common/atomic_file.h"
#include "common/numeric.h"
#include "common/utf8.h"
#include "songs/tool/songs_tool.h"
#include "songs/track/format/values.h"
#include "songs/track/graph/render_names.h"

namespace audio::tool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUsage =
    "Usage: dovr-songs sound ARG SOUND (OUT.wav | --live) [--pitch STEPS] [--ms N | --sustain SECONDS]\n";
// Both limits are ten minutes. The --sustain error text spells out 600 by hand, so it has to
// change along with kMaxSustain.
constexpr std::uint64_t kMaxMs = 600000;
constexpr float kMaxSustain = 600.0f;
constexpr std::size_t kBlock = 4096;

struct Options {
  std::string arg;
  std::string sound;
  std::optional<std::string> out;  // none: live
  float pitch = 0;
  std::uint64_t ms = 500;
  std::optional<float> sustain;
};

// What to render: the source, its length in frames and, for a sustained voice, when to
// release it.
struct Render {
  output::SourcePtr source;
  std::uint64_t frames = 0;
  // Kept beside the source because the voice is moved into the mix or the sound system, after
  // which the release goes through this handle.
  std::optional<synth::VoiceHandle> handle;
  std::uint64_t release_at = 0;
};

// An empty result makes the caller print the usage; a bad value prints its own error first. After
// the three positional arguments, options come in pairs, so a trailing one without a value fails.
// A repeated option replaces the earlier value.
std::optional<Options> parse(std::span<const std::string> args, std::ostream& err) {
  if (args.size() < 3) return std::nullopt;
  Options o;
  o.arg = args[0];
  o.sound = args[1];
  if (args[2] != "--live") o.out = args[2];
  // ms has a default, so its value can't show whether --ms was given. With this flag, --ms and
  // --sustain exclude each other in either order by falling through to the last branch.
  bool ms_given = false;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& v = args[++i];
    if (a == "--pitch") {
      const auto p = track::format::read_float(v);
      if (!p || !std::isfinite(*p)) {
        err << "Error: --pitch takes a number of steps, got '" << common::utf8::printable(v) << "'\n";
        return std::nullopt;
      }
      o.pitch = *p;
    } else if (a == "--ms" && !o.sustain) {
      const auto n = track::format::read_unsigned(v, kMaxMs);
      if (!n) {
        err << "Error: --ms takes a whole number from 0 to " << kMaxMs << ", got '" << common::utf8::printable(v)
            << "'\n";
        return std::nullopt;
      }
      o.ms = *n;
      ms_given = true;
    } else if (a == "--sustain" && !ms_given) {
      const auto s = track::format::read_float(v);
      // The negated range also refuses NaN, which fails both comparisons.
      if (!s || !(*s >= 0.0f && *s <= kMaxSustain)) {
        err << "Error: --sustain takes seconds from 0 to 600, got '" << common::utf8::printable(v) << "'\n";
        return std::nullopt;
      }
      o.sustain = *s;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// A sound of samples alone plays one of them; any other plays its synthesis.
bool plays_samples(const song::Sound& sound) {
  return !bank::is_synthesisable(sound) && !sound.sample_zones.empty();
}

// The sample files `build` may read for the sound, at their resolved paths.
std::vector<std::string> sample_files(const Options& o, const SoundBank& bank, const track::TrackSections& sections,
                                      const std::optional<std::string>& base) {
  const song::Sound* sound = bank.sound(o.sound);
  // A sound that isn't found gives no files and no error here; build() resolves the name again and
  // reports failures.
  if (!sound || !plays_samples(*sound)) return {};
  track::song_layers::RenderRefusals walk(sections, base);
  walk.of_sound(o.sound);
  return walk.sample_files();
}

Result<Render> build(const Options& o, const SoundBank& bank, const std::optional<std::string>& base) {
  Result<song::Sound> sound = bank::resolve_sound(bank, o.sound);
  if (!sound) return std::move(sound).error();
  Render r;
  if (plays_samples(*sound)) {
    Result<output::Buffer> b = voices::sample_oneshot(bank, o.sound, o.pitch, base, 0);
    if (!b) return std::move(b).error();
    r.frames = b->samples().size();
    r.source = std::make_unique<output::Buffer>(std::move(*b));
    return r;
  }
  if (o.sustain) {
    auto v = voices::sound_sustained(bank, o.sound, o.pitch);
    if (!v) return std::move(v).error();
    // Multiplied as double: 600 s is 26460000 frames, beyond 2^24, where float stops holding every
    // whole number.
    r.release_at = common::saturating_cast<std::uint64_t>(std::floor(static_cast<double>(*o.sustain) * 44100.0));
    if (v->first.stop_fade_length() > kMaxFrames) return PlayerError::too_long(sound_what(o.sound));
    r.frames = r.release_at + v->first.stop_fade_length();
    r.handle.emplace(std::move(v->second));
    r.source = std::make_unique<synth::Voice>(std::move(v->first));
    return r;
  }
  auto v = voices::sound_oneshot(bank, o.sound, o.pitch, std::chrono::milliseconds(o.ms), 0);
  if (!v) return std::move(v).error();
  const std::uint64_t held = v->held_length();
  const std::uint64_t release = v->release_length();
  // The release is tested alone first, since a huge one could wrap the sum round to a small number
  // that passes.
  if (release > kMaxFrames || held + release > kMaxFrames) return PlayerError::too_long(sound_what(o.sound));
  r.frames = held + release;
  r.source = std::make_unique<synth::Voice>(std::move(*v));
  return r;
}

// Streams the render through an offline mix into the file.
std::string write_wav(Render r, const fs::path& out) {
  offline::OfflineMix mix;
  mix.play(std::move(r.source));
  return write_wav_file(out, r.frames, [&](output::WavWriter& wav) {
    std::string error;
    std::vector<float> block(2 * kBlock);
    for (std::uint64_t done = 0; error.empty() && done < r.frames;) {
      std::uint64_t n = std::min<std::uint64_t>(kBlock, r.frames - done);
      // Cuts the block at the release point so that the release lands on its exact frame. With
      // --sustain 0.1, release_at is 4410: the first pass takes 4096 frames, the second 314, and
      // the third begins with the release.
      if (r.handle && done < r.release_at) n = std::min(n, r.release_at - done);
      if (r.handle && done == r.release_at) r.handle->release();
      std::fill(block.begin(), block.end(), 0.0f);
      mix.pull_into(block.data(), static_cast<std::size_t>(n));
      error = wav.write(std::span<const float>(block.data(), static_cast<std::size_t>(2 * n)));
      done += n;
    }
    return error;
  });
}

void wait_for(const std::atomic<bool>& flag, Clock::time_point deadline) {
  while (!flag.load(std::memory_order_acquire) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int play_live(Render r, std::ostream& err) {
  auto system = SoundSystem::try_new();
  if (!system) {
    err << "Error: " << system.error().message() << "\n";
    return 1;
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  const auto length = std::chrono::duration_cast<Clock::duration>(output::duration_of(r.frames, 44100));
  const auto start = Clock::now();
  system->play(std::make_unique<output::EndFlag>(std::move(r.source), ended));
  if (r.handle) {
    // Live, the release is timed by the clock from start, not by counting frames as write_wav()
    // does.
    std::this_thread::sleep_until(start + output::duration_of(r.release_at, 44100));
    r.handle->release();
  }
  const auto latency = system->output_latency();
  // The deadline, five seconds past the expected end, keeps the command from hanging if the flag
  // is never set.
  wait_for(*ended, start + length + latency + std::chrono::seconds(5));
  // system is destroyed on return, so this leaves time for frames still waiting in the output to
  // be heard.
  std::this_thread::sleep_for(latency + std::chrono::milliseconds(100));
  return 0;
}

}  // namespace

int sound(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const std::optional<Options> o = parse(args, err);
  if (!o) {
    err << kUsage;
    return 1;
  }
  datafile::Result<track::tool::LoadedDocument> loaded = track::tool::load_document(o->arg);
  if (!loaded) {
    err << "Error: " << track::tool::failure_text(o->arg, loaded.error()) << "\n";
    return 1;
  }
  const std::optional<std::string> base = loaded->base;
  // Only the document is moved out; loaded->files is still read below for the output check.
  const auto document = std::make_shared<const track::SongDocument>(std::move(loaded->document));
  const DocumentBank bank(document);
  // Checked before anything is written, since writing would replace the input; live playback has
  // no path to check.
  if (o->out) {
    std::optional<std::string> refused = output_refusal(*o->out, o->arg, loaded->files);
    if (!refused) refused = sample_refusal(*o->out, o->arg, sample_files(*o, bank, document->sections, base));
    if (refused) {
      err << "Error: " << *refused << "\n";
      return 1;
    }
  }
  Result<Render> render = build(*o, bank, base);
  if (!render) {
    err << "Error: " << common::utf8::printable(render.error().message()) << "\n";
    return 1;
  }
  if (!o->out) return play_live(std::move(*render), err);
  // Copied before render is moved away, for the message printed once the file is written.
  const std::uint64_t frames = render->frames;
  if (const std::string e = write_wav(std::move(*render), *o->out); !e.empty()) {
    err << "Error: could not write '" << common::utf8::printable(*o->out) << "': " << common::utf8::printable(e)
        << "\n";
    return 1;
  }
  out << *o->out << ": " << frames << " frames\n";
  return 0;
}

}  // namespace audio::tool
