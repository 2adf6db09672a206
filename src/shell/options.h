#pragma once
// The executable's command line: the option record, its hand-written parser, the usage
// text and the choice of mode. Nothing here prints; main does.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fx/tuning.h"

namespace game {

using fx::tuning::StrandSettings;

// The flame reach the chase camera starts with: the clamped strand length ^ 0.75.
float flame_reach(const StrandSettings& settings);

struct ShotRequest {
  std::string scenario;
  std::filesystem::path file;

  friend bool operator==(const ShotRequest&, const ShotRequest&) = default;
};

// The parsed command line; every field starts at its default and a later option wins.
struct Options {
  std::optional<ShotRequest> shot;
  uint32_t width = 1920;
  uint32_t height = 1080;
  std::optional<std::filesystem::path> record;
  std::optional<std::string> scenario;
  float seconds = 5.0f;
  float from = 0.0f;
  uint32_t fps = 30;
  bool frames_png = false;
  bool no_effects = false;
  std::optional<std::string> caption;
  bool no_hud = false;
  std::optional<std::vector<std::string>> bench;  // given, possibly empty
  uint64_t ride_steps = 600;
  StrandSettings strands;  // as given, not yet clamped
  bool tune_flame = false;
  std::optional<std::filesystem::path> save;
  bool fullscreen = false;
  bool mute = false;

  friend bool operator==(const Options&, const Options&) = default;
};

// -h or --help: print the usage and stop.
struct HelpRequested {
  friend bool operator==(const HelpRequested&, const HelpRequested&) = default;
};

// The first bad argument, as the message after "Error: ".
struct OptionError {
  std::string message;
  friend bool operator==(const OptionError&, const OptionError&) = default;
};

using ParsedOptions = std::variant<Options, HelpRequested, OptionError>;

// The arguments after the program name, in order.
ParsedOptions parse_options(std::span<const std::string> args);

// The usage text, without a trailing newline.
const std::string& usage();

// "Error: {message}", a blank line, the usage text and a newline.
std::string option_error_text(std::string_view message);

// The mode the options select, first match wins.
enum class Mode : uint8_t { Record, Bench, Play, Shot };
Mode mode(const Options& options);

}  // namespace game
