#pragma once
// libcurl, opened when the program first makes an HTTP exchange: the tools that never reach
// the network (a screenshot, a clip, a benchmark) never load it and the TLS and
// authentication libraries it brings.

// The calls go through the table below, not through libcurl's checking macros.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#include <string>

namespace curllib {

// Every libcurl function the program calls.
#define DOVR_CURLLIB_FUNCTIONS(X)                                                          \
  X(curl_easy_cleanup) X(curl_easy_escape) X(curl_easy_getinfo) X(curl_easy_init)         \
  X(curl_easy_perform) X(curl_easy_reset) X(curl_easy_setopt) X(curl_easy_strerror)       \
  X(curl_free) X(curl_global_init) X(curl_slist_append) X(curl_slist_free_all)            \
  X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)

// The functions by their own names, e.g. `curllib::curl().curl_easy_perform(handle)`.
struct Functions {
#define DOVR_CURLLIB_FIELD(name) decltype(&::name) name = nullptr;
  DOVR_CURLLIB_FUNCTIONS(DOVR_CURLLIB_FIELD)
#undef DOVR_CURLLIB_FIELD
};

// Opens the library and runs its global set-up on the first call (once per process, from
// any thread; it is never torn down). Null when the library or a function is missing or the
// set-up fails, with the reason in `*why` when given.
const Functions* load(std::string* why = nullptr);

// The functions once load() has succeeded.
const Functions& curl();

}  // namespace curllib
