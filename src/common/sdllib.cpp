#include "common/sdllib.h"

#include <cstdlib>

#include "common/dynlib.h"

namespace sdllib {

Opened open(const char* soname) {
  Opened out;
  common::dynlib::Libraries library = common::dynlib::open("SDL2", {soname});
  if (library.error.empty()) {
#define DOVR_SDLLIB_FIND(name) \
  out.functions.name = reinterpret_cast<decltype(&::name)>(library.find(#name));
    DOVR_SDLLIB_FUNCTIONS(DOVR_SDLLIB_FIND)
#undef DOVR_SDLLIB_FIND
  }
  out.error = library.error;
  return out;
}

const Functions* load(std::string* why) {
  // The soname SDL2 has kept through all of its 2.x releases.
  static const Opened opened = open("libSDL2-2.0.so.0");
  if (!opened.error.empty()) {
    if (why) *why = opened.error;
    return nullptr;
  }
  return &opened.functions;
}

const Functions& sdl() {
  const Functions* functions = load();
  if (!functions) std::abort();  // callers load first and report the failure
  return *functions;
}

}  // namespace sdllib
