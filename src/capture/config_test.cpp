/*
 * Runs Config::parse() on small command lines and checks the settings, the arguments left over and
 * the exact error texts. Since several cases hold more than one mistake, they also fix which
 * mistake is reported first. The last test follows each accepted frame rate through to the
 * finished format.
 */
#include "capture/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config_test {

namespace {

using reelcap::config::Config;
using Args = std::vector<std::string>;

// Options may stand between other arguments: the option and its value both leave the list, and
// what is left keeps its order.
TEST(CaptureConfig, SettingsComeOutAndTheRestStaysInOrder) {
  auto parsed = Config::parse(Args{"prog", "--capture-clips", "out", "--capture-fps", "30", "--seed", "4"});
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_TRUE(parsed->config);
  EXPECT_EQ(parsed->config->clips, "out");
  EXPECT_EQ(parsed->config->fps, 30u);
  // Options that were not given keep their defaults: one take and no limit.
  EXPECT_EQ(parsed->config->takes, 1u);
  EXPECT_FALSE(parsed->config->limit);
  EXPECT_EQ(parsed->rest, (Args{"prog", "--seed", "4"}));

  auto all = Config::parse(Args{"--capture-limit", "3", "--capture-takes", "+7", "x",
                                "--capture-clips", "a b", "--capture-fps=30"});
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->config->clips, "a b");
  EXPECT_EQ(all->config->takes, 7u);
  EXPECT_EQ(all->config->limit, 3u);
  // Still the default, since the argument with the equals sign was passed through and not parsed.
  EXPECT_EQ(all->config->fps, 60u);
  EXPECT_EQ(all->rest, (Args{"x", "--capture-fps=30"}));  // the "=" form is not an option

  auto none = Config::parse(Args{"prog", "--seed", "4"});
  ASSERT_TRUE(none);
  // No capture option at all is a success without a config, not an error.
  EXPECT_FALSE(none->config);
  EXPECT_EQ(none->rest, (Args{"prog", "--seed", "4"}));
}

// Without --capture-clips the first option in parse()'s own order is named, not the first one
// typed, so takes comes before limit. That check also runs before any number is read, which is why
// a limit of 0 is reported for the absent folder.
TEST(CaptureConfig, BadOptionsAreNamed) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{"--capture-fps", "30"}, "--capture-fps requires --capture-clips <output-dir>"},
      {{"--capture-limit", "3", "--capture-takes", "2"},
       "--capture-takes requires --capture-clips <output-dir>"},
      {{"--capture-limit", "0"}, "--capture-limit requires --capture-clips <output-dir>"},
      {{"--capture-clips", "out", "--capture-fps"}, "Missing value for --capture-fps"},
      {{"--capture-fps", "--capture-clips", "out"}, "Missing value for --capture-fps"},
      {{"--capture-clips", ""}, "Missing value for --capture-clips"},
      {{"--capture-clips", "a", "--capture-clips", "b"}, "Repeated capture option: --capture-clips"},
      {{"--capture-clips", "a", "--capture-takes", "0"},
       "--capture-takes needs a whole number of at least 1, got 0"},
      {{"--capture-clips", "a", "--capture-takes", "-3"},
       "--capture-takes needs a whole number of at least 1, got -3"},
      {{"--capture-clips", "a", "--capture-takes", "+"},
       "--capture-takes needs a whole number of at least 1, got +"},
      {{"--capture-clips", "a", "--capture-takes", "4294967296"},
       "--capture-takes needs a whole number of at least 1, got 4294967296"},
      {{"--capture-clips", "a", "--capture-limit", " 2"},
       "--capture-limit needs a whole number of at least 1, got  2"},
      // Takes are checked before the limit, the limit before the frame rate.
      {{"--capture-clips", "a", "--capture-fps", "7", "--capture-limit", "x", "--capture-takes", "y"},
       "--capture-takes needs a whole number of at least 1, got y"},
      {{"--capture-clips", "a", "--capture-fps", "7", "--capture-limit", "x"},
       "--capture-limit needs a whole number of at least 1, got x"},
      {{"--capture-clips", "a", "--capture-fps", "7"}, "--capture-fps must divide 60, got 7"},
      {{"--capture-clips", "a", "--capture-fps", "45"}, "--capture-fps must divide 60, got 45"},
      {{"--capture-clips", "a", "--capture-fps", "120"}, "--capture-fps must divide 60, got 120"},
  };
  for (const auto& c : cases) {
    auto parsed = Config::parse(c.args);
    // Stops the test on an unexpected success, because the lines below read the error.
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().message(), c.error);
    EXPECT_EQ(parsed.error().kind(), reelcap::Error::Kind::Invalid);
  }
  // The largest 32-bit value is accepted, one below the 4294967296 refused above, and leading
  // zeros do not make the number octal.
  EXPECT_EQ(reelcap::config::positive("--capture-takes", "4294967295").value(), 4294967295u);
  EXPECT_EQ(reelcap::config::positive("--capture-takes", "007").value(), 7u);
}

TEST(CaptureConfig, EveryDivisorOfSixtyMakesAFullHdFormat) {
  // These are all twelve divisors of 60, so 60 / fps is a whole number of ticks.
  for (uint32_t fps : {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60}) {
    auto parsed = Config::parse(Args{"--capture-clips", "a", "--capture-fps", std::to_string(fps)});
    ASSERT_TRUE(parsed) << fps << ": " << parsed.error().message();
    auto format = parsed->config->format();
    ASSERT_TRUE(format) << fps;
    EXPECT_EQ(*format, (reelcap::Format{1920, 1080, 60, 60 / fps, 48000, 16'000'000, 192'000}));
  }
  for (uint32_t fps : {0, 7}) {
    Config config;
    // Set directly, without parse(), so that format() has to refuse the 0 and the 7 itself.
    config.fps = fps;
    auto format = config.format();
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error().message(), "Frame rate " + std::to_string(fps) + " must divide the tick rate 60");
  }
}

}  // namespace

}  // namespace config_test
