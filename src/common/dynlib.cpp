/*
 * Wraps dlopen and dlsym, turning their failures into one readable error kept in the Libraries
 * value.
 */
#include "common/dynlib.h"

#include <dlfcn.h>

namespace common::dynlib {

Libraries open(const std::string& what, const std::vector<const char*>& sonames) {
  Libraries out;
  out.what = what;
  for (const char* soname : sonames) {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call; RTLD_LOCAL keeps
    // the symbols from libraries loaded afterwards.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      out.error = "cannot load " + what + ": " + (why ? why : soname);
      return out;
    }
    out.handles.push_back(handle);
  }
  return out;
}

void* Libraries::find(const char* name) {
  for (void* handle : handles) {
    if (void* symbol = dlsym(handle, name)) return symbol;
  }
  if (error.empty()) error = "cannot load " + what + ": no function " + name;
  return nullptr;
}

}  // namespace common::dynlib
