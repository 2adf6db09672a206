#include "common/avlib.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>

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
  // libavformat brings libavcodec and libavutil with it; dlsym searches those too.
  const std::array<const char*, 2> names = {DOVR_AVLIB_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                                            DOVR_AVLIB_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
  std::array<void*, 2> handles{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* why = dlerror();
      out.error = std::string("cannot load FFmpeg: ") + (why ? why : names[i]);
      return out;
    }
  }
  const auto find = [&](const char* name) -> void* {
    for (void* handle : handles) {
      if (void* symbol = dlsym(handle, name)) return symbol;
    }
    if (out.error.empty()) out.error = std::string("cannot load FFmpeg: no function ") + name;
    return nullptr;
  };
#define DOVR_AVLIB_FIND(name) \
  out.functions.name = reinterpret_cast<decltype(&::name)>(find(#name));
  DOVR_AVLIB_FUNCTIONS(DOVR_AVLIB_FIND)
#undef DOVR_AVLIB_FIND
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
