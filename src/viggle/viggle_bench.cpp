#include <benchmark/benchmark.h>

#include "viggle/job.h"

namespace {

using namespace viggle::job;

// A poll that takes 99 progress messages and the final one, queued while nobody polled.
void BM_PollHundredQueued(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [sender, receiver] = channel();
    for (int i = 0; i < 99; ++i) sender.send(Message{Message::Progress{static_cast<uint8_t>(i)}});
    sender.send(Message{Message::Finished{"riders/Ada.vsplat"}});
    GenerateJob job(std::move(receiver));
    state.ResumeTiming();
    benchmark::DoNotOptimize(job.poll());
  }
}
BENCHMARK(BM_PollHundredQueued);

// The same hundred messages, all progress: the poll drains them and reports working.
void BM_PollHundredProgress(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [sender, receiver] = channel();
    for (int i = 0; i < 100; ++i) sender.send(Message{Message::Progress{static_cast<uint8_t>(i)}});
    GenerateJob job(std::move(receiver));
    state.ResumeTiming();
    benchmark::DoNotOptimize(job.poll());
    state.PauseTiming();
    sender.send(Message{Message::Finished{"x"}});
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PollHundredProgress);

}  // namespace
