/*
 * Each handled signal overwrites one flag that `caught` reads, so the latest wins.
 */
#include "record/interrupt.h"

#include <csignal>

namespace record::interrupt {

namespace {

volatile std::sig_atomic_t g_caught = 0;

void note(int signal) { g_caught = signal; }

}  // namespace

void install() {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // Restartable system calls resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

int caught() { return g_caught; }

}  // namespace record::interrupt
