// The portrait cache with a fake renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <string>

#include "ui/cast.h"
#include "ui/portraits.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace portraits_test {
namespace {

// Counts the renders asked for per key, which is how the tests tell a cache hit from a second
// render.
struct Fake {
  std::map<std::string, int> calls;
  uint32_t width = kPortraitSize;
  std::size_t bytes = kPortraitSize * kPortraitSize * 4;

  PortraitRenderer renderer() {
    // The returned function points back at this object, which must therefore outlive the cache
    // that holds it.
    return [this](std::string_view key, uint32_t size) -> std::optional<PortraitPixels> {
      ++calls[std::string(key)];
      // This key plays the rider that cannot be rendered.
      if (key == "broken") return std::nullopt;
      return PortraitPixels{std::vector<uint8_t>(bytes, 200), width, size};
    };
  }
};

TEST(Portraits, RendersOnceAndRemembersFailures) {
  testing::Recording rec;
  Fake fake;
  Portraits portraits(fake.renderer());
  portraits.load(rec.canvas, "reda");
  portraits.load(rec.canvas, "reda");
  portraits.load(rec.canvas, "broken");
  portraits.load(rec.canvas, "broken");
  EXPECT_EQ(fake.calls["reda"], 1);
  EXPECT_EQ(fake.calls["broken"], 1);
  EXPECT_TRUE(portraits.image("reda").has_value());
  // A failed key is cached without an image, whereas "vex", not requested at all, is neither.
  EXPECT_TRUE(portraits.is_cached("broken"));
  EXPECT_FALSE(portraits.image("broken").has_value());
  EXPECT_FALSE(portraits.is_cached("vex"));
  EXPECT_FALSE(portraits.image("vex").has_value());
}

TEST(Portraits, WarmOneLoadsTheFirstUncachedKey) {
  testing::Recording rec;
  Fake fake;
  Portraits portraits(fake.renderer());
  const auto& keys = cast::portrait_keys();
  // With keys 0 to 2 cached, one warm-up call must load key 3 and stop there.
  for (int i = 0; i < 3; ++i) portraits.load(rec.canvas, keys[i]);
  portraits.warm_one(rec.canvas, keys);
  EXPECT_TRUE(portraits.is_cached(keys[3]));
  EXPECT_FALSE(portraits.is_cached(keys[4]));
  // Twenty further calls must be enough to reach the last key. Calls made once everything is
  // cached do nothing, so the counts stay at one.
  for (int i = 0; i < 20; ++i) portraits.warm_one(rec.canvas, keys);
  for (const auto key : keys) EXPECT_EQ(fake.calls[std::string(key)], 1) << key;
}

TEST(Portraits, AMismatchedPictureGivesNoImage) {
  testing::Recording rec;
  struct Case {
    std::size_t bytes;
    bool image;
  };
  const std::size_t whole = kPortraitSize * kPortraitSize * 4;
  // A full picture holds 65536 pixels. Three spare bytes still round down to that number, one byte
  // short gives 65535 and four extra give 65537, so the last two are refused.
  for (const Case c : {Case{whole, true}, Case{whole + 3, true}, Case{whole - 1, false},
                       Case{whole + 4, false}, Case{0, false}}) {
    PortraitPixels picture{std::vector<uint8_t>(c.bytes, 9), kPortraitSize, kPortraitSize};
    EXPECT_EQ(portraits::upload(rec.canvas, picture).has_value(), c.image) << c.bytes;
  }
  // Here the pixel count does match 0 x 0, so it is the check for a zero side that refuses it.
  EXPECT_FALSE(portraits::upload(rec.canvas, {{}, 0, 0}).has_value());
}

TEST(Portraits, WithoutARendererEveryPortraitIsNone) {
  testing::Recording rec;
  Portraits portraits;
  portraits.load(rec.canvas, "reda");
  // The missing picture is remembered in the same way as a failed render.
  EXPECT_TRUE(portraits.is_cached("reda"));
  EXPECT_FALSE(portraits.image("reda").has_value());
}

TEST(Portraits, DrawCoversExactlyTheSquare) {
  testing::Recording rec;
  Fake fake;
  Portraits portraits(fake.renderer());
  portraits.load(rec.canvas, "reda");
  // A side of 150 centred on (400, 300) spans 325 to 475 across and 225 to 375 down. The extremes
  // below take in all recorded vertices, so nothing else may be drawn first.
  portraits::draw(rec.canvas, *portraits.image("reda"), {400, 300}, 150);
  float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
  for (const canvas::Vertex& v : rec.canvas.verts()) {
    lo_x = std::min(lo_x, v.x), hi_x = std::max(hi_x, v.x);
    lo_y = std::min(lo_y, v.y), hi_y = std::max(hi_y, v.y);
  }
  // The fill's one-pixel anti-aliasing fringe straddles the edge by half a pixel.
  EXPECT_NEAR(lo_x, 325, 0.51f);
  EXPECT_NEAR(hi_x, 475, 0.51f);
  EXPECT_NEAR(lo_y, 225, 0.51f);
  EXPECT_NEAR(hi_y, 375, 0.51f);
}

// A renderer that reports each start and waits for its gate before it paints.
struct Gated {
  // Guards the counters below, which the worker and the test thread both use.
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int open = 0;  // renders allowed to finish
  uint8_t shade = 0;

  PortraitRenderer renderer() {
    return [this](std::string_view, uint32_t size) -> std::optional<PortraitPixels> {
      std::unique_lock lock(mutex);
      // Renders are numbered from 1 in the order they start. With `open` at 1 the first may finish
      // while the second waits; the wait releases the mutex, so the test can go on reading and
      // opening gates.
      const int mine = ++started;
      changed.notify_all();
      // A hang guard: a gate never opened ends the render after a minute.
      changed.wait_for(lock, std::chrono::seconds(60), [&] { return open >= mine; });
      return PortraitPixels{std::vector<uint8_t>(std::size_t{size} * size * 4, shade), size, size};
    };
  }
  // Waits until n renders have started; false after a minute.
  bool wait_started(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return started >= n; });
  }
  // Takes the total number of renders allowed, not an increment, so going from 1 to 2 frees one
  // more.
  void let_through(int n) {
    std::lock_guard lock(mutex);
    open = n;
    changed.notify_all();
  }
};

// Collects until the key has its picture; false after a minute.
bool collected(Portraits& portraits, canvas::Canvas& canvas, std::string_view key) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!portraits.is_cached(key)) {
    if (std::chrono::steady_clock::now() > end) return false;
    portraits.collect(canvas);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Portraits, TheHangarDrawsAPlaceholderWhileTheRenderRuns) {
  testing::Recording rec;
  Gated gated;
  {
    // Lives in an inner block so that it is destroyed before `gated`, which its renderer points
    // to.
    Ui ui = Ui::make(rec.canvas, gated.renderer(), PortraitWork::Background).value();
    app::App app = testing::fresh_app();
    app.riders = {"reda", "big"};
    app.screen = app::Screen::Hangar;
    const auto items = app.items();
    // Puts the cursor on the second rider, "big", whose portrait the first draw then requests.
    app.cursor = static_cast<std::size_t>(
        std::find(items.begin(), items.end(), app::Item::rider(1)) - items.begin());
    const frame::View view;
    ui.draw(rec.canvas, app, view, {1920, 1080});
    // From here the render is known to be running and held at its gate, so the checks below do not
    // depend on timing.
    ASSERT_TRUE(gated.wait_started(1)) << "the render never started";
    // Frames go on while the render waits: no picture yet, the initial stands in.
    for (int i = 0; i < 3; ++i) ui.draw(rec.canvas, app, view, {1920, 1080});
    EXPECT_TRUE(ui.portraits.is_pending("big"));
    EXPECT_FALSE(ui.portraits.image("big"));
    // Warm-up returns at once while a render is pending, so the selected rider's portrait is not
    // delayed by others.
    EXPECT_FALSE(ui.portraits.is_cached("reda")) << "no cast portrait queued behind it";
    gated.let_through(1);
    ASSERT_TRUE(collected(ui.portraits, rec.canvas, "big")) << "the picture never arrived";
    EXPECT_TRUE(ui.portraits.image("big"));
    EXPECT_FALSE(ui.portraits.is_pending("big"));
    ui.draw(rec.canvas, app, view, {1920, 1080});
    EXPECT_TRUE(gated.wait_started(2)) << "then one cast portrait a frame";
    // Opens far more gates than have been used, so finish() does not sit waiting at a closed one.
    gated.let_through(100);
    ui.portraits.finish(rec.canvas);
  }
}

TEST(Portraits, AForgottenKeyRendersAfresh) {
  testing::Recording rec;
  Fake fake;
  Portraits inline_portraits(fake.renderer());
  inline_portraits.load(rec.canvas, "reda");
  inline_portraits.load(rec.canvas, "broken");
  // Both outcomes must go: a stored picture and a remembered failure. The second loads then raise
  // the counts to 2.
  inline_portraits.forget("reda");
  inline_portraits.forget("broken");
  EXPECT_FALSE(inline_portraits.is_cached("reda"));
  EXPECT_FALSE(inline_portraits.is_cached("broken"));
  inline_portraits.load(rec.canvas, "reda");
  inline_portraits.load(rec.canvas, "broken");
  EXPECT_EQ(fake.calls["reda"], 2);
  EXPECT_EQ(fake.calls["broken"], 2);
  EXPECT_TRUE(inline_portraits.image("reda"));

  // In the background a render under way when its key is forgotten is dropped.
  Gated gated;
  Portraits portraits(gated.renderer(), PortraitWork::Background);
  portraits.load(rec.canvas, "okr");
  ASSERT_TRUE(gated.wait_started(1));
  // The render has already started, so it cannot be taken off the queue; the ticket has to reject
  // its result.
  portraits.forget("okr");
  EXPECT_FALSE(portraits.is_pending("okr"));
  // Requests the same key while the old render is still held, so two results for one key will
  // arrive with different tickets.
  portraits.load(rec.canvas, "okr");
  gated.let_through(1);
  // Whether the first result has arrived by now is open; either way it must not be accepted.
  portraits.collect(rec.canvas);
  // There is one worker, so a second start shows that the first render has returned. The following
  // collect() can then meet the stale picture while the new one is still held.
  ASSERT_TRUE(gated.wait_started(2)) << "the new render never started";
  portraits.collect(rec.canvas);
  EXPECT_FALSE(portraits.is_cached("okr")) << "the stale picture is not taken";
  gated.let_through(2);
  portraits.finish(rec.canvas);
  EXPECT_TRUE(portraits.image("okr"));
  // Exactly two renders ran: the dropped one and its replacement.
  EXPECT_EQ(gated.started, 2);
}

}  // namespace
}  // namespace portraits_test
}  // namespace ui
