#pragma once
// The capture settings of a batch of clips, taken out of a command line: the output folder,
// how many items at most, how many takes per item and the frame rate.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/clip_error.h"
#include "capture/clip_format.h"

namespace reelcap::config {

struct Parsed;

struct Config {
  std::filesystem::path clips;    // --capture-clips
  std::optional<uint32_t> limit;  // --capture-limit, at least 1
  uint32_t takes = 1;             // --capture-takes, at least 1
  uint32_t fps = 60;              // --capture-fps, a divisor of 60

  // Each option takes the next argument as its value ("--name=value" is not one of
  // them); the settings need --capture-clips.
  static Result<Parsed> parse(std::span<const std::string> args);

  // 1920 x 1080, 60 ticks a second, 60 / fps ticks per frame, 48000 Hz, 16 Mbit/s video,
  // 192 kbit/s audio.
  Result<Format> format() const;
};

struct Parsed {
  std::optional<Config> config;   // none when no capture option was given
  std::vector<std::string> rest;  // every other argument, in order
};

// `text` as an unsigned 32-bit number of at least 1: an optional "+", then digits only.
Result<uint32_t> positive(std::string_view name, std::string_view text);

}  // namespace reelcap::config
