/*
 * Checks the scripts as pure functions of name and tick. Expected records are built by controls()
 * and with(), then compared with the result through fields(). Further tests cover the gun's sine
 * steering, the names that are refused and the lesson controls.
 */
#include "record/trailer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trailer_test {

namespace {

using app::RideInput;
namespace trailer = record::trailer;

// Everything the scripts set, for comparing whole records.
auto fields(const RideInput& r) {
  // The tuple supplies == for the whole record; a control left out of it would go unchecked by
  // these comparisons.
  return std::make_tuple(r.move_x, r.move_y, r.camera_x, r.camera_y, r.throttle, r.brake, r.roll,
                         r.boost, r.sprint, r.interact, r.interact_key, r.next_line, r.skip_line,
                         r.radio_next, r.drift, r.fire);
}

RideInput controls(float steer, float throttle, bool boost, uint8_t roll = 2) {
  // Starts from a default record, so the comparisons also hold a script's untouched controls to
  // their defaults.
  RideInput in;
  in.move_x = steer;
  in.throttle = throttle;
  in.boost = boost;
  in.roll = roll;
  return in;
}

// The record is taken by value, so the shared idle record stays unchanged from row to row.
RideInput with(RideInput in, bool RideInput::*flag) {
  in.*flag = true;
  return in;
}

// Many rows sit where a script switches: drift tick 71 is the last one drifting, 72 straightens at
// -0.5 x 0.7 = -0.35, and 144 begins the other side.
TEST(TrailerInput, TickTable) {
  const RideInput idle = controls(0, 0, false);
  const RideInput boost = controls(0, 1, true);
  const struct {
    const char* name;
    uint32_t n;
    RideInput expected;
  } cases[] = {
      {"trailer-say-sol", 179, idle},
      {"trailer-say-sol", 180, with(idle, &RideInput::radio_next)},
      {"trailer-say-sol", 181, idle},
      {"trailer-brief-crash-site", 360, with(idle, &RideInput::radio_next)},
      {"trailer-roll", 215, boost},
      {"trailer-roll", 216, controls(0, 1, true, 0)},
      {"trailer-roll", 300, controls(0, 1, true, 1)},
      {"trailer-roll", 301, boost},
      {"trailer-roll", 384, controls(0, 1, true, 0)},
      {"trailer-talk", 240, with(idle, &RideInput::interact)},
      {"trailer-talk-2", 408, with(idle, &RideInput::radio_next)},
      {"trailer-talk", 409, idle},
      {"trailer-drift", 71, with(controls(0.7f, 1, false), &RideInput::drift)},
      {"trailer-drift", 72, controls(-0.35f, 1, false)},
      {"trailer-drift", 144, with(controls(-0.7f, 1, false), &RideInput::drift)},
      {"trailer-drift", 216, controls(0.35f, 1, false)},
      {"trailer-drift", 288, with(controls(0.7f, 1, false), &RideInput::drift)},
      {"trailer-gun", 0, with(controls(0, 1, false), &RideInput::fire)},
      {"trailer-boost-v", 77, boost},
      {"trailer-beacon", 5, controls(0, 1, false)},
      {"trailer-", 5, idle},
      {"trailer-title", 180, idle},
      {"trailer-Gun", 0, idle},
  };
  for (const auto& c : cases) {
    const std::optional<RideInput> in = trailer::input(c.name, c.n);
    // An empty optional must end the test here, before the next line dereferences it.
    ASSERT_TRUE(in) << c.name;
    EXPECT_EQ(fields(*in), fields(c.expected)) << c.name << " at " << c.n;
  }
}

TEST(TrailerInput, GunWeavesAndKindsShareTheScript) {
  for (uint32_t n : {0u, 1u, 100u, 419u}) {
    const std::optional<RideInput> in = trailer::input("trailer-gun", n);
    ASSERT_TRUE(in);
    // Exact equality works because both sides do the same float operations, with only the factors
    // swapped.
    EXPECT_EQ(in->move_x, 0.15f * std::sin(static_cast<float>(n) / 60.0f * 0.9f)) << n;
    EXPECT_TRUE(in->fire);
    EXPECT_EQ(fields(*trailer::input("trailer-gun-homing", n)), fields(*in)) << n;
  }
}

TEST(TrailerInput, OnlyTrailerNamesHaveAScript) {
  EXPECT_FALSE(trailer::input("trailer", 0));
  EXPECT_FALSE(trailer::input("trailing-gun", 0));
  EXPECT_FALSE(trailer::input("ride", 0));
  // The final dash is required, though nothing needs to follow it.
  EXPECT_FALSE(trailer::holds_camera("trailer-say"));
  EXPECT_TRUE(trailer::holds_camera("trailer-say-"));
  EXPECT_TRUE(trailer::holds_camera("trailer-say-sol"));
  EXPECT_FALSE(trailer::holds_camera("trailer-brief-x"));
}

TEST(TrailerInput, LessonLearned) {
  EXPECT_EQ(fields(trailer::lesson_learned()), fields(controls(1, 1, false)));
}

}  // namespace

}  // namespace trailer_test
