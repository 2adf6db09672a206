#pragma once
// The game's sound front as the shell drives it.

#include <optional>

#include "app/app.h"
#include "audio/system/tee.h"

namespace layers {

class Audio {
 public:
  virtual ~Audio() = default;
  // Settings, dialogue blips and effect cues of one app event.
  virtual void react(const app::AppEvent& event, const app::App& app) = 0;
  virtual void update(const app::App& app, float dt) = 0;
  // The live output's capture queue, for recording what is heard; none without one.
  virtual std::optional<audio::MixCapture> capture() const { return std::nullopt; }
};

}  // namespace layers
