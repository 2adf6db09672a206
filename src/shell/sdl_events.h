#pragma once
// SDL events as the loop's window events (internal to the shell).

#include <SDL2/SDL_events.h>

#include <utility>
#include <vector>

#include "shell/event.h"

namespace loopkit {

class SdlTranslator {
 public:
  struct Out {
    WindowId id;
    WindowEvent event;
  };
  // The window events of one SDL event (none for events the game does not see). A
  // dropped file's text is freed here. Window exposure comes out as RedrawRequested.
  std::vector<Out> translate(const SDL_Event& event);

 private:
  Modifiers modifiers_ = 0;
};

// The Shift, Ctrl, Alt and GUI bits of an SDL modifier state.
Modifiers held_modifiers(uint16_t sdl_modifiers);

}  // namespace loopkit
