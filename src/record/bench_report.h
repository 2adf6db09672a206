#pragma once
// The text `--bench` prints: the title, the counts table with its cost legend and, when a
// long ride ran, the long-ride table and the mean stage times. Fixed-width columns.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Exact GPU work of one scenario's frame.
struct Counts {
  uint64_t volumes = 0;  // prepared volume instances
  uint64_t sprites = 0;  // prepared sprite instances
  uint64_t volume_fragments = 0;
  uint64_t marches = 0;
  uint64_t march_steps = 0;
  uint64_t shaded_steps = 0;
  uint64_t volume_noise = 0;
  uint64_t sprite_fragments = 0;
  uint64_t sprite_noise = 0;
  uint64_t composite_pixels = 0;  // width x height when any volume is drawn, else 0
};

struct RideCounts {
  uint64_t speed = 0;  // m/s, |forward speed| truncated
  uint64_t peak_live = 0;
  uint64_t end_live = 0;
  uint64_t spawn_per_step = 0;
  uint64_t sprites_per_step = 0;
  uint64_t sort_per_step = 0;
  uint64_t buffers = 0;
  uint64_t binds = 0;
  uint64_t bytes_per_step = 0;
  uint64_t draws_per_step = 0;
};

// Mean and order statistics of one ride, in ms.
struct RideTiming {
  double world = 0;
  double riders = 0;
  double effects = 0;
  double ui = 0;
  double update = 0;
  double render_avg = 0;
  double median = 0;
  double max = 0;
};

struct CountsRow {
  std::string name;
  Counts counts;
};

struct RideRow {
  std::string name;
  RideCounts counts;
  RideTiming timing;
};

// 1 x volume noise + 1 x sprite noise + 3 x march steps + 8 x volume fragments
// + 2 x sprite fragments + 1 x composite pixels, in wrapping u64.
uint64_t cost(const Counts& counts);

// value / 1e6 with two decimals, ties to even: 125000 gives "0.12".
std::string millions(uint64_t value);

// Slots 0..7 from pairs of little-endian words (low, carry); missing slots are 0.
std::array<uint64_t, 8> counter_slots(std::span<const uint32_t> words);

// Element n / 2 of the times sorted by the IEEE total order (the upper middle); 0 when empty.
double median(std::vector<double> times);

// The whole report, without a trailing newline.
std::string report(uint32_t width, uint32_t height, uint64_t ride_steps,
                   std::span<const CountsRow> counts, std::span<const RideRow> rides);

}  // namespace bench
