/*
 * Checks that key values and names map onto each other in both directions, that parsing accepts
 * nothing but exact names, and that streaming a key prints its name.
 */
#include "input/key.h"

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace key_test {

namespace {

using bindkit::key::Key;
namespace key = bindkit::key;

TEST(KeyNames, EveryValueRoundTripsThroughItsName) {
  // Collects the names to prove them unique; with a duplicate, parse() would return the lower key
  // for both.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < key::COUNT; ++i) {
    const auto k = static_cast<Key>(i);
    const std::string_view name = key::name(k);
    EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
    const auto parsed = key::parse(name);
    // Stops the test here on failure, since value() below needs a successful result.
    ASSERT_TRUE(parsed.ok()) << name;
    EXPECT_EQ(parsed.value(), k) << name;
  }
  EXPECT_EQ(seen.size(), 195u);
}

TEST(KeyNames, ValuesFollowTheListOrder) {
  // Fixed pairs of number and name. The round trip above would still pass if the enum and the
  // table were reordered together; these would not.
  const struct {
    int value;
    const char* name;
  } cases[] = {
      {0, "Unknown"},   {1, "Backquote"},   {6, "Digit0"},        {20, "KeyA"},       {42, "KeyW"},
      {51, "AltLeft"},  {63, "Space"},      {83, "ArrowUp"},      {113, "NumpadStar"}, {115, "Escape"},
      {143, "Meta"},    {158, "Hiragana"},  {160, "F1"},          {171, "F12"},       {194, "F35"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key::name(static_cast<Key>(c.value)), c.name);
    const auto parsed = key::parse(c.name);
    ASSERT_TRUE(parsed.ok()) << c.name;
    EXPECT_EQ(static_cast<int>(parsed.value()), c.value) << c.name;
  }
}

TEST(KeyNames, ParsingIsExactAndTheErrorKeepsTheText) {
  // Each text is a near miss: wrong case, stray spaces, a shortened name or nothing at all.
  for (const char* text : {"keyw", " KeyW", "KeyW ", "W", "", "KEYW", "Key W", "unknown"}) {
    const auto parsed = key::parse(text);
    ASSERT_FALSE(parsed.ok()) << '"' << text << '"';
    EXPECT_EQ(parsed.error().text, text);
  }
  EXPECT_EQ(key::parse("keyw").error().message(), "not a key name: `keyw`");
}

TEST(KeyNames, DisplayIsTheName) {
  std::ostringstream out;
  out << Key::ControlLeft << ' ' << Key::NumpadMemorySubtract;
  EXPECT_EQ(out.str(), "ControlLeft NumpadMemorySubtract");
  EXPECT_EQ(key::name(static_cast<Key>(250)), "Unknown");  // beyond the list
}

}  // namespace

}  // namespace key_test
