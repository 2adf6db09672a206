#pragma once
// `--bench`: the game's scenes rendered offscreen with counting effects for exact GPU work
// counts, then long full-throttle rides rendered stage by stage for particle, upload and
// wall-clock figures. Nothing is printed while it runs.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/target.h"

namespace bench {

struct Options {
  frame::Size size{1920, 1080};
  uint64_t ride_steps = 600;
};

// The most steps a long ride takes: ten minutes of play.
inline constexpr uint64_t kMaxRideSteps = 36000;

// "ride", "boost", "bike", "foot", "the-gap", "bonegrinder", "sandwall", "title".
std::span<const std::string_view> default_scenarios();

// The error of a run: "{name}: {text}" in the counts pass, "{name} ride: {text}" in a ride.
struct Failure {
  std::string text;
};

// The report (no trailing newline) or the first failure. No name runs the default list;
// every "ride" and "boost" entry also rides `ride_steps` steps, from 1 to kMaxRideSteps.
// The size is checked as --shot checks it: a side of 0 fails before any work, in the
// name of the first scenario, and a size beyond the device's limits once its device is open.
std::variant<std::string, Failure> run(std::span<const std::string> names, const Options& options);

// The eight 64-bit counter slots read back from the counters buffer, or the error text.
std::variant<std::array<uint64_t, 8>, std::string> read_counters(const gpu::Device& device,
                                                                 const gpu::Queue& queue,
                                                                 const gpu::Buffer& counters);

// Finishes and submits the encoder and waits for the device: the ms that took, or the
// wait's error text.
std::variant<double, std::string> finish(const gpu::Device& device, const gpu::Queue& queue,
                                         const gpu::CommandEncoder& encoder);

}  // namespace bench
