#pragma once
// The game's sound front as the shell drives it.

#include "app/app.h"

namespace layers {

class Audio {
 public:
  virtual ~Audio() = default;
  // Settings, dialogue blips and effect cues of one app event.
  virtual void react(const app::AppEvent& event, const app::App& app) = 0;
  virtual void update(const app::App& app, float dt) = 0;
};

}  // namespace layers
