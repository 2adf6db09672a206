#include "common/curllib.h"

#include <cstdlib>

#include "common/dynlib.h"

namespace curllib {

namespace {

struct Loaded {
  Functions functions{};
  std::string error{};
  bool ok = false;
};

Loaded open_library() {
  Loaded out;
  // The soname libcurl has kept through all of its 7.x and 8.x releases.
  common::dynlib::Libraries library = common::dynlib::open("libcurl", {"libcurl.so.4"});
  if (library.error.empty()) {
#define DOVR_CURLLIB_FIND(name) \
  out.functions.name = reinterpret_cast<decltype(&::name)>(library.find(#name));
    DOVR_CURLLIB_FUNCTIONS(DOVR_CURLLIB_FIND)
#undef DOVR_CURLLIB_FIND
  }
  out.error = library.error;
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
  // Loaded and set up once; never torn down, so no detached thread finds it gone.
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
