/*
 * Flushes the C++ streams first, as their text may land in C buffers that fflush then empties.
 */
#include "common/quick_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace common {

void exit_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace common
