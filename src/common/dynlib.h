#pragma once
// Shared libraries opened at run time, for the loaders of libraries that only some tools use.

#include <string>
#include <vector>

namespace common::dynlib {

struct Libraries {
  std::string what{};  // names the libraries in errors
  std::vector<void*> handles{};
  std::string error{};  // the first failure, "cannot load <what>: ..."; empty while none

  // The symbol from the first library that has it; null, and the error set if it was still
  // empty, when none has.
  void* find(const char* name);
};

// Opens the libraries in order, stopping at the first that fails. They stay loaded for the
// rest of the process.
Libraries open(const std::string& what, const std::vector<const char*>& sonames);

}  // namespace common::dynlib
