#include "common/curllib.h"

#include <dlfcn.h>

#include <cstdlib>

namespace curllib {

namespace {

// The soname libcurl has kept through all of its 7.x and 8.x releases.
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  Functions functions{};
  std::string error{};
  bool ok = false;
};

Loaded open_library() {
  Loaded out;
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = std::string("cannot load libcurl: ") + (why ? why : kSoname);
    return out;
  }
  const auto find = [&](const char* name) -> void* {
    void* symbol = dlsym(handle, name);
    if (!symbol && out.error.empty()) out.error = std::string("cannot load libcurl: no function ") + name;
    return symbol;
  };
#define DOVR_CURLLIB_FIND(name) \
  out.functions.name = reinterpret_cast<decltype(&::name)>(find(#name));
  DOVR_CURLLIB_FUNCTIONS(DOVR_CURLLIB_FIND)
#undef DOVR_CURLLIB_FIND
  if (!out.error.empty()) return out;
  if (const CURLcode code = out.functions.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    out.error = std::string("cannot set up libcurl: ") + out.functions.curl_easy_strerror(code);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace

const Functions* load(std::string* why) {
  // The library stays loaded for the rest of the process.
  static const Loaded loaded = open_library();
  if (!loaded.ok) {
    if (why) *why = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

const Functions& curl() {
  const Functions* functions = load();
  if (!functions) std::abort();  // callers load first and report the failure
  return *functions;
}

}  // namespace curllib
