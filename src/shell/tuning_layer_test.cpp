/*
 * Checks the key mapping, then drives the menu through its abstract interface and reads the
 * results straight from fx::tuning. That state outlives any one menu object, so the fixture resets
 * it before and after each test.
 */
#include "shell/tuning_layer.h"

#include <gtest/gtest.h>

namespace tuning_layer_test {

namespace {

using bindkit::key::Key;
using Tuned = fx::tuning::Key;

class TuningLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { fx::tuning::with_state([](auto& s) { s = {}; }); }
  void TearDown() override { fx::tuning::with_state([](auto& s) { s = {}; }); }
};

TEST_F(TuningLayerTest, WindowKeysMapOntoTheMenusOwn) {
  const std::pair<Key, Tuned> cases[] = {
      {Key::ShiftLeft, Tuned::ShiftLeft}, {Key::ShiftRight, Tuned::ShiftRight},
      {Key::F3, Tuned::F3},               {Key::Digit0, Tuned::Digit0},
      {Key::Numpad0, Tuned::Numpad0},     {Key::F8, Tuned::F8},
      {Key::Digit1, Tuned::Other},        {Key::F4, Tuned::Other},
      {Key::Unknown, Tuned::Other},
  };
  for (const auto& [key, tuned] : cases) EXPECT_EQ(game::tuning_key(key), tuned) << int(key);
}

TEST_F(TuningLayerTest, TheMenuAnswersThroughTheLayer) {
  const auto menu = game::tuning_menu();
  EXPECT_FALSE(menu->handle_key(Key::F3, true));  // not enabled
  fx::tuning::enable();
  // F3 acts as a toggle: the menu is expected closed after this press, so a second press comes
  // before navigating.
  EXPECT_TRUE(menu->handle_key(Key::F3, true));
  EXPECT_FALSE(fx::tuning::is_open());
  EXPECT_TRUE(menu->handle_key(Key::F3, true));
  menu->navigate(app::MenuAction::Right);
  EXPECT_EQ(fx::tuning::current().strands, 61u);
  EXPECT_TRUE(menu->handle_key(Key::Numpad0, true));
  EXPECT_EQ(fx::tuning::current().strands, 60u);
  // The press is there to begin a drag, so that release has one to end.
  fx::tuning::press(fx::tuning::Row::Stability, 0.5f);
  menu->release();
  EXPECT_FALSE(fx::tuning::dragging());
}

}  // namespace

}  // namespace tuning_layer_test
