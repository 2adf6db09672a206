// The capture hot keys, their labels and the screenshot reports.

#include "record/live.h"

#include "record/capture.h"

#include <gtest/gtest.h>

namespace live_test {

namespace {

using bindkit::key::Key;
using layers::KeyAnswer;

TEST(LiveKeys, LabelsAndHelpLine) {
  const auto bindings = record::keys::bindings();
  // The order matters to callers that index: the screenshot comes first, the video second.
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].keys_label(), "F12 or Ctrl+S");
  EXPECT_EQ(bindings[1].keys_label(), "Ctrl+R");
  EXPECT_EQ(record::keys::keys_help(), "F12 or Ctrl+S screenshot, Ctrl+R record video");
  // Letter keys lose their "Key" prefix, while a digit key keeps its full name.
  EXPECT_EQ(record::keys::key_name(Key::Digit1), "Digit1");
  EXPECT_EQ(record::keys::key_name(Key::KeyS), "S");
  // A binding without keys gives an empty label, with no stray "or".
  EXPECT_EQ(record::keys::Binding{}.keys_label(), "");
}

TEST(LiveKeys, CtrlWidensTheKeysAndSwallowsTheRest) {
  // One Capture is used throughout, since it remembers the held Ctrl and the pending screenshot;
  // the steps below depend on their order. The arguments after the key are pressed and repeat.
  record::Capture capture;
  // Without Ctrl only F12 acts.
  EXPECT_EQ(capture.process_key(Key::KeyS, true, false), KeyAnswer::NotHandled);
  EXPECT_EQ(capture.process_key(Key::KeyR, true, false), KeyAnswer::NotHandled);
  EXPECT_FALSE(capture.pending_screenshot);
  EXPECT_EQ(capture.process_key(Key::F12, true, false), KeyAnswer::Screenshot);
  EXPECT_TRUE(capture.pending_screenshot);
  // Cleared by hand, so that the check after the repeat can tell whether a held F12 asks for a
  // second screenshot.
  capture.pending_screenshot = false;
  EXPECT_EQ(capture.process_key(Key::F12, true, true), KeyAnswer::Swallowed);  // repeat
  EXPECT_FALSE(capture.pending_screenshot);
  EXPECT_EQ(capture.process_key(Key::F12, false, false), KeyAnswer::NotHandled);

  // The Ctrl keys themselves pass on.
  EXPECT_EQ(capture.process_key(Key::ControlRight, true, false), KeyAnswer::NotHandled);
  EXPECT_TRUE(capture.right_ctrl);
  EXPECT_EQ(capture.process_key(Key::KeyS, true, false), KeyAnswer::Screenshot);
  EXPECT_TRUE(capture.pending_screenshot);
  // W has no binding, but its press is kept from the game while Ctrl is down. Its release still
  // passes, so a key pressed before Ctrl does not stay stuck.
  EXPECT_EQ(capture.process_key(Key::KeyW, true, false), KeyAnswer::Swallowed);
  EXPECT_EQ(capture.process_key(Key::KeyW, false, false), KeyAnswer::NotHandled);  // release
  EXPECT_EQ(capture.process_key(Key::KeyR, true, false), KeyAnswer::Toggled);
  // The key only puts in a request; recording is still false below. A repeat must not toggle it
  // back.
  EXPECT_EQ(capture.video, record::VideoState::StartRequested);
  EXPECT_EQ(capture.process_key(Key::KeyR, true, true), KeyAnswer::Swallowed);  // repeat
  EXPECT_EQ(capture.video, record::VideoState::StartRequested);
  EXPECT_FALSE(capture.recording);
  EXPECT_EQ(capture.process_key(Key::ControlRight, false, false), KeyAnswer::NotHandled);
  EXPECT_FALSE(capture.right_ctrl);
  // With Ctrl released, the same press of W passes on again.
  EXPECT_EQ(capture.process_key(Key::KeyW, true, false), KeyAnswer::NotHandled);
}

TEST(LiveReports, ScreenshotTexts) {
  const layers::Report saved = record::screenshot_saved("screenshots/dovr-racing-7.png");
  EXPECT_EQ(saved.kind, layers::Report::Kind::ScreenshotSaved);
  EXPECT_EQ(saved.text, "Saved to screenshots/dovr-racing-7.png");
  EXPECT_FALSE(saved.failed());
  const layers::Report failed = record::screenshot_failed("Permission denied");
  EXPECT_EQ(failed.text, "Screenshot failed: Permission denied");
  // failed() tells the two kinds apart, so callers need not look at the text.
  EXPECT_TRUE(failed.failed());
}

}  // namespace

}  // namespace live_test
