#pragma once
// Where the front's sounds go: the live output, or the device-less effect mix of a
// recorded clip.

#include <variant>

#include "audio/offline/offline_mix.h"
#include "audio/output/source.h"
#include "audio/system/sound_system.h"

namespace audio {

struct Speaker {
  std::variant<SoundSystem, offline::OfflineMix> out;

  static Speaker live(SoundSystem system) { return Speaker{std::move(system)}; }
  static Speaker offline() { return Speaker{offline::OfflineMix()}; }
  SoundSystem* system() { return std::get_if<SoundSystem>(&out); }
  offline::OfflineMix* mix() { return std::get_if<offline::OfflineMix>(&out); }
  // Plays a source after a delay.
  void play(output::SourcePtr source, output::Duration delay);
};

}  // namespace audio
