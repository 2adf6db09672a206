#pragma once
// Leaving a headless tool once its output is on disk: the GPU device, the world and the
// heaps are not torn down, which would only cost time at the very end of the process.

namespace common {

// Flushes standard output, standard error and every open C stream, then ends the process
// with `status` at once: no destructors, no atexit handlers, no thread joins. Only for
// callers whose files are already complete and closed.
[[noreturn]] void exit_now(int status);

}  // namespace common
