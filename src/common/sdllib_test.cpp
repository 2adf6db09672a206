#include "common/sdllib.h"

#include <gtest/gtest.h>

#include <string>

namespace sdllib_test {

TEST(Sdllib, LoadsEveryFunctionOnce) {
  std::string why;
  const sdllib::Functions* first = sdllib::load(&why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(sdllib::load(), first);
  EXPECT_EQ(&sdllib::sdl(), first);
#define DOVR_SDLLIB_CHECK(name) EXPECT_NE(first->name, nullptr) << #name;
  DOVR_SDLLIB_FUNCTIONS(DOVR_SDLLIB_CHECK)
#undef DOVR_SDLLIB_CHECK
}

TEST(Sdllib, CallsReachTheLibrary) {
  ASSERT_NE(sdllib::load(), nullptr);
  const sdllib::Functions& s = sdllib::sdl();
  // A hint set through the table is the one the library then holds.
  EXPECT_EQ(s.SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"), SDL_TRUE);
  EXPECT_EQ(s.SDL_SetHintWithPriority(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "1", SDL_HINT_DEFAULT),
            SDL_FALSE);  // a lower priority than the plain set: kept
  EXPECT_NE(s.SDL_GetError(), nullptr);
  // No subsystem started: no joysticks, and quitting one that never started is harmless.
  EXPECT_LE(s.SDL_NumJoysticks(), 0);
  s.SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(Sdllib, AMissingLibraryIsNamedInTheError) {
  const sdllib::Opened missing = sdllib::open("libdovr-no-such-sdl.so.0");
  EXPECT_EQ(missing.error.rfind("cannot load SDL2: ", 0), 0u) << missing.error;
  EXPECT_NE(missing.error.find("libdovr-no-such-sdl.so.0"), std::string::npos) << missing.error;
  EXPECT_EQ(missing.functions.SDL_InitSubSystem, nullptr);
  // A library without SDL's functions is refused by the first one it lacks.
  const sdllib::Opened wrong = sdllib::open("libm.so.6");
  EXPECT_EQ(wrong.error, "cannot load SDL2: no function SDL_AddEventWatch");
}

}  // namespace sdllib_test
