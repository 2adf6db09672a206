// The rider layer loading figures on its worker thread: updates go on while a load is held
// back, the figure arrives once it is let go, and a load of a forgotten rider is dropped.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/test_guard.h"
#include "rider/builtin.h"
#include "rider/riders.h"
#include "rider/test_support.h"
#include "world/test_world.h"

namespace rider {
namespace riders_background_test {
namespace {

using common::testing::HangGuard;
using testing::DataHome;

constexpr float kDt = 1.0f / 60;

// Loads at once, then holds the figures of the gated riders back until opened.
struct Gate {
  // Guards loaded and open, which the test thread and the worker both touch; gated is filled
  // before the loader is handed out.
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> gated;
  // A multiset, as one rider can be loaded twice and wait_loaded() counts the runs.
  std::multiset<std::string> loaded;  // riders whose load has run, held back or not
  bool open = false;

  FigureLoader loader(std::shared_ptr<Gate> self) {
    // The closure owns the gate, so a worker still held after its layer has gone waits on live
    // objects.
    return [self](const splats::ClipLibrary& clips, std::string_view rider) {
      // The file is read before the hold, so a held figure keeps the content from that moment even
      // if the file is replaced meanwhile.
      auto figure = load_figure(clips, rider);
      std::unique_lock lock(self->mutex);
      self->loaded.insert(std::string(rider));
      self->changed.notify_all();
      // The wait gives up the mutex, which lets the test thread enter wait_loaded() and let_go()
      // while the worker is held.
      if (self->gated.count(std::string(rider))) self->changed.wait(lock, [&] { return self->open; });
      return figure;
    };
  }
  void wait_loaded(const std::string& rider, std::size_t times) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return loaded.count(rider) >= times; });
  }
  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

app::App player_at_origin(std::string rider) {
  app::Save save = app::Save::defaults();
  save.rider = std::move(rider);
  app::App app = app::App::create(std::move(save), std::nullopt, world::built_for_tests().clone());
  app.session.bike.position = {0, 0, 0};
  // Eleven metres away on the ground, well inside the draw range, so the first update asks for the
  // figure.
  app.session.camera.eye = {-11, 0, 4};
  return app;
}

Riders background(const std::shared_ptr<Gate>& gate) {
  return Riders(*source::clip_library(), std::nullopt, gpu::TextureFormat::Rgba8Unorm,
                FigureWork::Background, gate->loader(gate));
}

// Updates until the actor's own figure is cached.
figure::Figure* update_until_loaded(Riders& riders, const app::App& app, const std::string& key) {
  // Ends only when a figure arrives, so callers put a HangGuard around it.
  while (!riders.figure(key)) {
    riders.update(app, kDt);
    std::this_thread::yield();
  }
  return riders.figure(key);
}

float height_of(std::string_view key) {
  return source::Source::load(builtin::find(key)->bytes, std::nullopt)->height;
}

TEST(RiderLayerBackground, UpdatesGoOnWhileALoadIsHeldAndTheFigureArrivesAfter) {
  auto gate = std::make_shared<Gate>();
  gate->gated = {"pip"};
  Riders riders = background(gate);
  app::App app = player_at_origin("reda");
  {
    HangGuard guard("loading reda in the background");
    update_until_loaded(riders, app, "rider:reda");
  }
  app.save.rider = "pip";
  {
    HangGuard guard("updating while pip's load is held back");
    riders.update(app, kDt);
    // Once this returns, pip's load has run and its result is being held, so the updates that
    // follow really overlap a load in progress.
    gate->wait_loaded("pip", 1);
    for (int i = 0; i < 3; ++i) riders.update(app, kDt);
  }
  EXPECT_TRUE(riders.pending("rider:pip"));
  EXPECT_EQ(riders.figure("rider:pip"), nullptr);
  ASSERT_EQ(riders.placements().size(), 1u);
  EXPECT_EQ(riders.placements()[0].key, "rider:reda") << "the player keeps the figure shown before";

  gate->let_go();
  {
    HangGuard guard("taking pip's figure");
    // The height tells pip's own figure from the fallback, which would be cached under the same
    // key.
    EXPECT_EQ(update_until_loaded(riders, app, "rider:pip")->height(), height_of("pip"));
  }
  EXPECT_FALSE(riders.pending("rider:pip"));
  ASSERT_EQ(riders.placements().size(), 1u);
  EXPECT_EQ(riders.placements()[0].key, "rider:pip");
}

TEST_F(DataHome, AForgottenPendingLoadIsDroppedAndTheLayerGoesWithoutWaiting) {
  auto gate = std::make_shared<Gate>();
  gate->gated = {"okr"};
  put("okr.vsplat", builtin::find("pip")->bytes);
  app::App app = player_at_origin("okr");
  {
    Riders riders = background(gate);
    // Also covers the wait for the second load further down in this block.
    HangGuard guard("forgetting okr while its load is held back");
    riders.update(app, kDt);
    gate->wait_loaded("okr", 1);
    // The first load has already read pip's bytes by now, so the two loads of okr give figures of
    // different heights.
    put("okr.vsplat", builtin::find("dune")->bytes);
    riders.forget("okr");
    EXPECT_FALSE(riders.pending("rider:okr"));
    riders.update(app, kDt);
    // The forgotten key counts as new: it gets a second ticket and a second job although the first
    // load is still held.
    EXPECT_TRUE(riders.pending("rider:okr"));
    // Releases the old load as well; its result comes back with the first ticket and must not end
    // up in the cache.
    gate->let_go();
    gate->wait_loaded("okr", 2);
    EXPECT_EQ(update_until_loaded(riders, app, "rider:okr")->height(), height_of("dune"))
        << "the load from before the forget is stale";
  }
  // A layer dropped while its worker is held lets go at once.
  auto held = std::make_shared<Gate>();
  held->gated = {"pip"};
  {
    Riders riders = background(held);
    HangGuard guard("dropping the layer during a load");
    riders.update(player_at_origin("pip"), kDt);
    held->wait_loaded("pip", 1);
  }
  // The layer is gone by now; opening the gate lets its worker finish the load instead of waiting
  // on.
  held->let_go();
}

}  // namespace
}  // namespace riders_background_test
}  // namespace rider
