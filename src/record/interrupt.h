#pragma once
// Stopping a headless run cleanly: SIGINT, SIGTERM and SIGHUP only note the signal, which
// the run checks between frames, so it can drop what it was writing and say why it ended.

namespace record::interrupt {

// Installs the handlers; SIGXFSZ is ignored, so a file-size limit shows up as a write error.
void install();
// The signal caught since `install`, 0 while none.
int caught();
// "interrupted", the error text of a stopped run.
inline constexpr const char* kText = "interrupted";

}  // namespace record::interrupt
