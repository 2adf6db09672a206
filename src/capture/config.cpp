/*
 * Takes the capture options out of a command line and turns them into a checked clip format.
 * parse() first collects the raw values and passes other arguments through in order, then checks
 * the numbers with positive(), so a missing value or a repeated option is reported before a bad
 * number. format() repeats the frame rate check because a Config can also be filled in directly.
 */
#include "capture/config.h"

#include <fmt/format.h>

#include <array>

namespace reelcap::config {

namespace {

constexpr uint32_t kTickRate = 60;

constexpr std::string_view kClips = "--capture-clips";
constexpr std::string_view kTakes = "--capture-takes";
constexpr std::string_view kFps = "--capture-fps";
constexpr std::string_view kLimit = "--capture-limit";
// In the order the "requires --capture-clips" check names them.
constexpr std::array<std::string_view, 4> kOptions{kClips, kTakes, kFps, kLimit};

}  // namespace

Result<uint32_t> positive(std::string_view name, std::string_view text) {
  const auto fail = [&] {
    return Error::invalid(fmt::format("{} needs a whole number of at least 1, got {}", name, text));
  };
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail();
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail();
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so `value` fits 32 bits before the next step and the 64-bit
    // product cannot wrap, however long the text is.
    if (value > UINT32_MAX) return fail();
  }
  if (value == 0) return fail();
  return static_cast<uint32_t>(value);
}

Result<Parsed> Config::parse(std::span<const std::string> args) {
  std::array<std::optional<std::string>, kOptions.size()> values;
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::size_t option = 0;
    while (option < kOptions.size() && args[i] != kOptions[option]) ++option;
    if (option == kOptions.size()) {
      parsed.rest.push_back(args[i]);
      continue;
    }
    // Refusing a value that starts with two dashes keeps a forgotten value from swallowing the
    // next option. A single dash passes here, so a take count of "-3" reaches positive() and fails
    // there.
    if (i + 1 == args.size() || args[i + 1].empty() || args[i + 1].starts_with("--")) {
      return Error::invalid(fmt::format("Missing value for {}", args[i]));
    }
    if (values[option]) return Error::invalid(fmt::format("Repeated capture option: {}", args[i]));
    // Steps over the value, so that it is not read as an argument of its own.
    values[option] = args[++i];
  }
  // The names follow the order of kOptions, which indexes this array; reordering one without the
  // other would swap settings.
  const auto& [clips, takes, fps, limit] = values;

  if (!clips) {
    // Starts at 1 because option 0 is --capture-clips itself.
    for (std::size_t option = 1; option < kOptions.size(); ++option) {
      if (values[option]) {
        return Error::invalid(
            fmt::format("{} requires --capture-clips <output-dir>", kOptions[option]));
      }
    }
    return parsed;
  }
  Config config;
  config.clips = *clips;
  if (takes) {
    Result<uint32_t> value = positive(kTakes, *takes);
    if (!value) return std::move(value).error();
    config.takes = *value;
  }
  if (limit) {
    Result<uint32_t> value = positive(kLimit, *limit);
    if (!value) return std::move(value).error();
    config.limit = *value;
  }
  if (fps) {
    Result<uint32_t> value = positive(kFps, *fps);
    if (!value) return std::move(value).error();
    config.fps = *value;
    // positive() has ruled out 0, so the remainder is defined; 45 fails since 60 % 45 is 15.
    if (kTickRate % config.fps != 0 || !config.format()) {
      return Error::invalid(fmt::format("--capture-fps must divide {}, got {}", kTickRate, config.fps));
    }
  }
  parsed.config = std::move(config);
  return parsed;
}

Result<Format> Config::format() const {
  if (fps == 0 || kTickRate % fps != 0) {
    return Error::invalid(fmt::format("Frame rate {} must divide the tick rate {}", fps, kTickRate));
  }
  const Format format{.width = 1920,
                      .height = 1080,
                      .tick_rate = kTickRate,
                      .ticks_per_frame = kTickRate / fps,
                      .audio_rate = 48000,
                      .video_bitrate = 16'000'000,
                      .audio_bitrate = 192'000};
  if (auto error = format.validate()) return *std::move(error);
  return format;
}

}  // namespace reelcap::config
