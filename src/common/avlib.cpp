#include "common/avlib.h"

#include <cstdlib>

#include "common/dynlib.h"

namespace avlib {

namespace {

#define DOVR_AVLIB_TEXT(x) #x
#define DOVR_AVLIB_SONAME(lib, major) "lib" lib ".so." DOVR_AVLIB_TEXT(major)

struct Loaded {
  Functions functions{};
  std::string error{};
  bool ok = false;
};

Loaded open_libraries() {
  Loaded out;
  // libavformat brings libavcodec and libavutil with it; find searches those too.
  common::dynlib::Libraries libraries =
      common::dynlib::open("FFmpeg", {DOVR_AVLIB_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                                      DOVR_AVLIB_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR)});
  if (libraries.error.empty()) {
#define DOVR_AVLIB_FIND(name) \
  out.functions.name = reinterpret_cast<decltype(&::name)>(libraries.find(#name));
    DOVR_AVLIB_FUNCTIONS(DOVR_AVLIB_FIND)
#undef DOVR_AVLIB_FIND
  }
  out.error = libraries.error;
  out.ok = out.error.empty();
  return out;
}

}  // namespace

const Functions* load(std::string* why) {
  // The libraries stay loaded for the rest of the process.
  static const Loaded loaded = open_libraries();
  if (!loaded.ok) {
    if (why) *why = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

const Functions& ff() {
  const Functions* functions = load();
  if (!functions) std::abort();  // callers load first and report the failure
  return *functions;
}

}  // namespace avlib
