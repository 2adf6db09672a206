#pragma once
// The sound front behind the shell's audio layer.

#include <memory>

#include "shell/layers/audio.h"
#include "audio/front/audio.h"

namespace game {

std::unique_ptr<layers::Audio> audio_layer(audio::Audio front);

}  // namespace game
