#pragma once
// SDL2, opened when the program first needs a window, gamepads or an audio device: the
// headless tools (a screenshot, a clip, a benchmark) never load it and the display, sound
// and input libraries it brings. SDL's headers still give the types and constants.

#include <SDL.h>

#include <string>

namespace sdllib {

// Every SDL function the program calls.
#define DOVR_SDLLIB_FUNCTIONS(X)                                                            \
  X(SDL_AddEventWatch) X(SDL_CloseAudioDevice) X(SDL_CreateWindow) X(SDL_DelEventWatch)    \
  X(SDL_DestroyWindow) X(SDL_FlushEvents) X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext)  \
  X(SDL_GL_GetCurrentContext) X(SDL_GL_GetDrawableSize) X(SDL_GL_MakeCurrent)             \
  X(SDL_GL_SetAttribute) X(SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow)                   \
  X(SDL_GameControllerClose) X(SDL_GameControllerGetAttached) X(SDL_GameControllerGetAxis) \
  X(SDL_GameControllerGetButton) X(SDL_GameControllerHasRumble) X(SDL_GameControllerOpen)  \
  X(SDL_GameControllerRumble) X(SDL_GetCurrentVideoDriver) X(SDL_GetDefaultAudioInfo)     \
  X(SDL_GetDisplayBounds) X(SDL_GetDisplayUsableBounds) X(SDL_GetError)                    \
  X(SDL_GetWindowDisplayIndex) X(SDL_GetWindowFlags) X(SDL_GetWindowFromID)               \
  X(SDL_GetWindowID) X(SDL_HideWindow)                                                     \
  X(SDL_InitSubSystem) X(SDL_IsGameController) X(SDL_JoystickGetDeviceInstanceID)          \
  X(SDL_NumJoysticks) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_PollEvent)      \
  X(SDL_PumpEvents) X(SDL_QuitSubSystem) X(SDL_SetHint) X(SDL_SetHintWithPriority)         \
  X(SDL_SetWindowFullscreen) X(SDL_SetWindowPosition) X(SDL_SetWindowSize) X(SDL_WaitEvent) \
  X(SDL_free)

// The functions by their own names, e.g. `sdllib::sdl().SDL_PollEvent(&event)`.
struct Functions {
#define DOVR_SDLLIB_FIELD(name) decltype(&::name) name = nullptr;
  DOVR_SDLLIB_FUNCTIONS(DOVR_SDLLIB_FIELD)
#undef DOVR_SDLLIB_FIELD
};

// The functions from the library `soname`, or the reason none could be had ("cannot load
// SDL2: ..."); `error` is empty when every function was found.
struct Opened {
  Functions functions{};
  std::string error{};
};
Opened open(const char* soname);

// Opens SDL2 on the first call (once per process, from any thread; it stays loaded). Null
// when the library or a function is missing, with the reason in `*why` when given.
const Functions* load(std::string* why = nullptr);

// The functions once load() has succeeded.
const Functions& sdl();

}  // namespace sdllib
