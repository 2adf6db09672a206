#include <benchmark/benchmark.h>

#include <vector>

#include "viggle/job.h"

namespace viggle_bench {

namespace {

using namespace viggle::job;

constexpr int kBatch = 256;

// Jobs whose channels hold 100 messages: 99 progress and, when `final`, the final one.
struct Prepared {
  std::vector<Sender> senders;
  std::vector<GenerateJob> jobs;
};

Prepared prepare(bool final) {
  Prepared p;
  p.senders.reserve(kBatch);
  p.jobs.reserve(kBatch);
  for (int j = 0; j < kBatch; ++j) {
    auto [sender, receiver] = channel();
    for (int i = 0; i < 99; ++i) sender.send(Message{Message::Progress{static_cast<uint8_t>(i)}});
    if (final) {
      sender.send(Message{Message::Finished{"riders/Ada.vsplat"}});
    } else {
      sender.send(Message{Message::Progress{99}});
    }
    p.senders.push_back(std::move(sender));
    p.jobs.emplace_back(std::move(receiver));
  }
  return p;
}

void poll_hundred(benchmark::State& state, bool final) {
  while (state.KeepRunningBatch(kBatch)) {
    state.PauseTiming();
    Prepared p = prepare(final);
    state.ResumeTiming();
    for (GenerateJob& job : p.jobs) benchmark::DoNotOptimize(job.poll());
    state.PauseTiming();
    p = Prepared{};
    state.ResumeTiming();
  }
}

// One poll taking 100 queued messages: 99 progress reports, then the final one.
void BM_PollHundredQueued(benchmark::State& state) { poll_hundred(state, true); }
BENCHMARK(BM_PollHundredQueued);

// One poll taking 100 progress reports and finding the channel empty.
void BM_PollHundredProgress(benchmark::State& state) { poll_hundred(state, false); }
BENCHMARK(BM_PollHundredProgress);

}  // namespace

}  // namespace viggle_bench
