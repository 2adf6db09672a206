/*
 * Turns the command line into an Options record, a help request or an error message, and holds the
 * help text. parse_options() walks the arguments once from left to right through Args, each option
 * taking its own values, and stops at the first problem. Scenario names and paths are kept as
 * given; numbers and sizes are only checked for their form. mode() then picks what the program
 * does from the finished record, while option_error_text() sets a message above the usage text.
 */
#include "shell/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "common/utf8.h"

namespace game {

namespace {

// The usage text around its two filled-in places: the --record scenarios and the
// capture hot keys.
constexpr std::string_view kUsageHead =
    R"usage(Dovr Dirova

Usage: dovr-racing [OPTIONS]

Options:
  --shot <SCENARIO> <FILE>   Render one scenario headless into a PNG and exit
                             (scenarios: title, chapters, hangar, settings, credits,
                             pause, results, results-complete, ending, ending-roll,
                             briefing, stall, ride, boost, foot, roll-<frames>,
                             signpost, bike, bike-raider, cast-vex, and every
                             mission name such as first-light or bonegrinder;
                             add -pad, e.g. ride-pad, to show gamepad glyphs)
  --size <WxH>               Size for --shot, --record and --bench (default 1920x1080)
  --record <DIR>             Render a gameplay clip headless (no window, no audio
                             device) with the sound effects mixed offline (no music)
                             into <DIR>/<scenario>.mp4 and exit; the same flags
                             give the same frames
  --scenario <NAME>          Scenario for --record: )usage";
// Opens with the line break that ends the --scenario entry, and stops after the indentation of the
// last key line, where the capture keys are put in.
constexpr std::string_view kUsageMiddle =
    R"usage(
  --seconds <N>              Clip length of --record in seconds (default 5, at most 86400)
  --from <S>                 Seconds of play to skip before --record starts
                             (default 0, at most 86400)
  --fps <N>                  Frame rate of --record, a divisor of 60 (default 30)
  --frames-png               Write --record as numbered PNGs in
                             <DIR>/<scenario>/ instead of an mp4
  --no-effects               Leave the sound effects out of the --record mp4
  --caption <KICKER|LINE>    Draw a trailer caption band in the game's chapter-card
                             style over the --record clip; with the title scenario
                             only the desert backdrop stays behind it
  --no-hud                   Draw only the dialogue box over the --record clip (no
                             mission list, minimap, speed or status panels)
  --bench [SCENARIO...]      Render scenarios headless and print deterministic
                             work counts per frame (effect fragments, raymarch
                             steps, noise evaluations, weighted cost); without
                             scenarios: ride, boost, bike, foot, the-gap,
                             bonegrinder, sandwall, title; ride and boost also
                             get a long ride with particle, upload and timing
                             columns
  --ride-steps <N>           Fixed steps of the --bench long ride (default 600, 1 to 36000)
  --strands <N>              Flame strands drawn (default 60, 1 to 100)
  --strand-length <X>        Strand length as a multiple of the flame length
                             (default 3.00, 0.3 to 5)
  --strand-offset <Y>        Sideways offset per strand point (default 4.00, 0 to 6)
  --strand-segments <N>      Bezier spans per strand, points = N + 1 (default 6, 1 to 8)
  --strand-stability <S>     Pull of the strand points toward the flame axis
                             (default 0.75, 0 = random, 1 = straight)
  --strand-motion <X>        Speed of the strand wobble (default 5.00, 0.1 to 20)
  --tune-flame               Start riding at 250 m/s with the flame menu open (F3 or pad Select
                             toggles it). Menu keys as everywhere: W S / Up Down select,
                             A D / Left Right change (Shift coarse), Enter or pad South
                             confirms Reset and Save (flame-strands.txt), Esc or pad East
                             closes; the pad d-pad and stick work too. Steering and boost
                             are off while it is open
  --save <FILE>              Use this save file instead of the default
  --fullscreen               Start in fullscreen
  --mute                     Start without sound
  -h, --help                 Show this help

Keys: WASD ride/walk, Space boost, Q/R barrel roll left/right, F fire,
      E get off/on and use, arrows camera, Escape pause;
      pad: South boost/talk (gets off when slow, off throttle), LB/RB roll,
      North fire, West drift, D-pad down skips a radio line,
      )usage";
// The leading semicolon closes the capture key list, which has no punctuation of its own at its
// end.
constexpr std::string_view kUsageTail =
    R"usage(;
      Ctrl swallows every other key, mouse button and scroll
Videos of the game go to videos/, screenshots to screenshots/)usage";

// Put in directly after "Scenario for --record: ", so the whole list stands on one line of the
// help, however long it is.
constexpr std::string_view kRecordScenarios =
    "every --shot scenario (ride, boost, foot, title, ...), every mission name such as "
    "first-light, driven by the autopilot, and story: a whole new game played by the "
    "autopilot";

// The capture bindings in order, each as its plain key "or" its Ctrl form, then its name.
constexpr std::string_view kCaptureKeys = "F12 or Ctrl+S screenshot, Ctrl+R record video";

// The arguments not yet read.
class Args {
 public:
  // Keeps a view, not a copy: the strings must outlive this object and the pointers it hands out.
  explicit Args(std::span<const std::string> args) : args_(args) {}

  // Null means the end of the list, and stays null on further calls. An empty argument is a valid
  // pointer to an empty string, so the two can be told apart.
  const std::string* next() { return at_ < args_.size() ? &args_[at_++] : nullptr; }
  // Looks without taking, so that the scenario list of --bench can stop before the next option.
  const std::string* peek() const { return at_ < args_.size() ? &args_[at_] : nullptr; }

 private:
  std::span<const std::string> args_;
  std::size_t at_ = 0;
};

// Decimal digits with an optional leading "+"; none on overflow.
template <class Int>
std::optional<Int> parse_unsigned(std::string_view text) {
  // One sign at most: "++5" and "-5" fail at the digit test below, and a lone "+" is caught as
  // empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<Int>(c - '0');
    // Tested before multiplying, since the product could wrap round unnoticed. For uint32_t at
    // 429496729, a next digit 5 gives the limit 429496729 and passes, making 4294967295; a digit 6
    // gives the limit 429496728 and is refused.
    if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::nullopt;
    value = static_cast<Int>(value * 10 + digit);
  }
  return value;
}

// Decimal floating-point text: an optional sign, digits with an optional fraction and
// exponent. Words such as "inf" and "nan" are not numbers here; magnitudes beyond f32
// are refused, ones below its smallest become zero.
std::optional<float> parse_float(std::string_view text) {
  // std::from_chars takes no leading plus, so it is cut off here. Without the second test "+-5"
  // would then be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  const std::string_view unsigned_part =
      !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (unsigned_part.empty()) return std::nullopt;
  // std::from_chars would accept "inf" and "nan", so the first character after the sign must be a
  // digit or a point. A lone "." passes here but fails below, where nothing is consumed.
  const char lead = unsigned_part.front();
  if (!(lead == '.' || (lead >= '0' && lead <= '9'))) return std::nullopt;

  const char* const end = text.data() + text.size();
  float value = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Refuses trailing text such as "1.5x". This can come before the error test because an
  // out-of-range number is still consumed to its end.
  if (stop != end) return std::nullopt;
  if (error == std::errc{}) return value;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  // The range error does not tell too large from too small, so the text is read again as a double.
  // "1e40" then gives a value of at least 1 and is refused; "1e-50" lies below 1 and becomes zero.
  // "1e400" does not fit a double either and is refused too.
  double wide = 0;
  const auto [wide_stop, wide_error] =
      std::from_chars(text.data(), end, wide, std::chars_format::general);
  if (wide_stop != end || wide_error != std::errc{} || std::fabs(wide) >= 1.0) return std::nullopt;
  // Keeps the sign, so "-1e-50" becomes -0.0.
  return std::copysign(0.0f, static_cast<float>(wide));
}

// The unnamed pointer is never read. Its type selects the overload, as functions cannot be
// overloaded on their return type alone.
std::optional<float> parse_value(std::string_view text, float*) { return parse_float(text); }
std::optional<uint32_t> parse_value(std::string_view text, uint32_t*) {
  return parse_unsigned<uint32_t>(text);
}
std::optional<std::size_t> parse_value(std::string_view text, std::size_t*) {
  return parse_unsigned<std::size_t>(text);
}

// Takes the next argument, whatever it begins with, as a number for `option`. Error text
// when none is left or it does not parse.
template <class T>
std::optional<std::string> parse_number(Args& args, std::string_view option, T& out) {
  // A following option is swallowed as the value: "--seconds --mute" reports "bad value --mute for
  // --seconds".
  const std::string* text = args.next();
  if (text == nullptr) return std::string(option) + " needs a number";
  const std::optional<T> value = parse_value(*text, static_cast<T*>(nullptr));
  if (!value) return "bad value " + *text + " for " + std::string(option);
  // Written only on success, so a failed parse leaves the caller's value as it was.
  out = *value;
  return std::nullopt;
}

// "<width>x<height>", split at the first lower-case "x".
bool parse_size(std::string_view text, uint32_t& width, uint32_t& height) {
  // "1920x1080" gives 1920 and 1080. In "1920x1080x2" the second part is "1080x2", which is no
  // number, and "1920X1080" has no separator at all.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const std::optional<uint32_t> w = parse_unsigned<uint32_t>(text.substr(0, x));
  const std::optional<uint32_t> h = parse_unsigned<uint32_t>(text.substr(x + 1));
  // Both halves must parse before either is stored, so a bad size never changes just one of them.
  if (!w || !h) return false;
  width = *w;
  height = *h;
  return true;
}

}  // namespace

// Grows more slowly than the strand length: 1 gives 1, and 3 gives about 2.28. The settings are
// clamped first, so they may be passed in just as they were parsed.
float flame_reach(const StrandSettings& settings) {
  return std::pow(StrandSettings::clamped(settings).length, 0.75f);
}

// A repeated option replaces its earlier value. Help wins only over what follows it: "--help
// --foo" asks for help, while "--foo --help" is an error.
ParsedOptions parse_options(std::span<const std::string> list) {
  Options o;
  Args args(list);
  // The message may echo an argument: it is shown without its control characters.
  const auto error = [](std::string_view message) { return OptionError{common::utf8::printable(message)}; };

  while (const std::string* arg = args.next()) {
    // Refers into the caller's list, not into Args, so it still names the option after the
    // branches below have taken further arguments.
    const std::string& a = *arg;
    // Set by the parse_number() branches alone and tested once after the chain; the other branches
    // return their errors directly.
    std::optional<std::string> bad;
    if (a == "-h" || a == "--help") {
      return HelpRequested{};
    } else if (a == "--shot") {
      const std::string* scenario = args.next();
      if (scenario == nullptr) return error("--shot needs a scenario");
      // Taken whatever it looks like: in "--shot ride --mute" the file is "--mute". The request is
      // stored only when both parts are there.
      const std::string* file = args.next();
      if (file == nullptr) return error("--shot needs an output file");
      o.shot = ShotRequest{*scenario, *file};
    } else if (a == "--size") {
      const std::string* size = args.next();
      if (size == nullptr) return error("--size needs WxH");
      if (!parse_size(*size, o.width, o.height)) return error("bad size " + *size);
    } else if (a == "--record") {
      const std::string* dir = args.next();
      if (dir == nullptr) return error("--record needs a directory");
      o.record = *dir;
    } else if (a == "--scenario") {
      const std::string* name = args.next();
      if (name == nullptr) return error("--scenario needs a name");
      o.scenario = *name;
    } else if (a == "--seconds") {
      bad = parse_number(args, a, o.seconds);
    } else if (a == "--from") {
      bad = parse_number(args, a, o.from);
    } else if (a == "--fps") {
      bad = parse_number(args, a, o.fps);
    } else if (a == "--frames-png") {
      o.frames_png = true;
    } else if (a == "--no-effects") {
      o.no_effects = true;
    } else if (a == "--caption") {
      const std::string* text = args.next();
      if (text == nullptr) return error("--caption needs a text");
      o.caption = *text;
    } else if (a == "--no-hud") {
      o.no_hud = true;
    } else if (a == "--bench") {
      std::vector<std::string> scenarios;
      while (const std::string* next = args.peek()) {
        // "--bench ride boost --mute" collects ride and boost and leaves --mute to the outer loop.
        // The empty test must come first, since front() needs at least one character; an empty
        // argument therefore counts as a scenario.
        if (!next->empty() && next->front() == '-') break;
        scenarios.push_back(*args.next());
      }
      // Stored even when the list is empty, because mode() looks at whether bench is set, not at
      // how many scenarios it holds.
      o.bench = std::move(scenarios);
    } else if (a == "--ride-steps") {
      const std::string* count = args.next();
      if (count == nullptr) return error("--ride-steps needs a count");
      // Read as 64 bits directly instead of through parse_number(), with messages that speak of a
      // count.
      const std::optional<uint64_t> steps = parse_unsigned<uint64_t>(*count);
      if (!steps) return error("bad step count " + *count);
      o.ride_steps = *steps;
    } else if (a == "--strands") {
      // The strand values are stored as typed; flame_reach() clamps its own copy and leaves these
      // alone.
      bad = parse_number(args, a, o.strands.strands);
    } else if (a == "--strand-length") {
      bad = parse_number(args, a, o.strands.length);
    } else if (a == "--strand-offset") {
      bad = parse_number(args, a, o.strands.offset);
    } else if (a == "--strand-segments") {
      bad = parse_number(args, a, o.strands.segments);
    } else if (a == "--strand-stability") {
      bad = parse_number(args, a, o.strands.stability);
    } else if (a == "--strand-motion") {
      bad = parse_number(args, a, o.strands.motion);
    } else if (a == "--tune-flame") {
      o.tune_flame = true;
    } else if (a == "--save") {
      const std::string* file = args.next();
      if (file == nullptr) return error("--save needs a file");
      o.save = *file;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--mute") {
      o.mute = true;
    } else {
      // Also reached by a bare word that no option has taken, and by the "--size=1280x720" form,
      // since a value must be an argument of its own.
      return error("unknown option " + a);
    }
    // Returning here drops the record, so a caller never sees half-read options.
    if (bad) return error(std::move(*bad));
  }
  return o;
}

const std::string& usage() {
  // Joined on the first call and kept until the program ends, so the returned reference stays
  // valid. The order matters, as the pieces begin and end in the middle of lines.
  static const std::string text = [] {
    std::string t(kUsageHead);
    t += kRecordScenarios;
    t += kUsageMiddle;
    t += kCaptureKeys;
    t += kUsageTail;
    return t;
  }();
  return text;
}

// For "unknown option --foo" the result is "Error: unknown option --foo", a blank line, the usage
// text and a final line break. The message goes in unchanged; parse_options() has already stripped
// its control characters.
std::string option_error_text(std::string_view message) {
  std::string text = "Error: ";
  text += message;
  text += "\n\n";
  text += usage();
  text += '\n';
  return text;
}

// The order of the tests decides when several are given, not their order on the command line:
// "--shot title a.png --record out" records. Play is what remains when none of the three is set.
Mode mode(const Options& options) {
  if (options.record) return Mode::Record;
  if (options.bench) return Mode::Bench;
  if (!options.shot) return Mode::Play;
  return Mode::Shot;
}

}  // namespace game
