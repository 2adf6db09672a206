// The shell's side of the riders: the frame's rider layer, the creation flow main hands the
// game and the portraits of the UI.

#include "shell/riders_layer.h"

#include <gtest/gtest.h>

#include <variant>

#include "shell/world_layer.h"

namespace riders_layer_test {

namespace {

TEST(RidersLayer, TheGameFramesAreBuiltWithTheRiders) {
  // Converting the factory to bool tells whether one was set; it is not called, so no device is
  // needed.
  EXPECT_TRUE(static_cast<bool>(game::frame_layers().riders));
}

// Starting with a bad key still returns a job, and the refusal appears as Failed on the first
// poll. An import has no job to poll, so it returns the same message directly.
TEST(RiderCreation, ABadKeyReachesThePlayerThroughThePollAndImportsCheckTheKey) {
  game::RiderCreation creation;
  layers::GenerateStart started = creation.start("me.png", "my rider");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<layers::GenerateJob>>(started));
  const layers::job::Poll poll = std::get<std::unique_ptr<layers::GenerateJob>>(started)->poll();
  ASSERT_TRUE(std::holds_alternative<layers::job::Failed>(poll));
  EXPECT_EQ(std::get<layers::job::Failed>(poll).message,
            "'my rider' is not a usable rider key; use letters, digits, - and _");
  EXPECT_EQ(creation.import("hero.vsplat", "my rider"),
            std::optional<std::string>("'my rider' is not a usable rider key; use letters, digits, - and _"));
  EXPECT_EQ(creation.available().front(), "reda");
}

TEST(RidersLayer, PortraitsComeFromTheRiders) {
  const ui::PortraitRenderer render = game::portrait_renderer();
  const auto reda = render("reda", 256);
  ASSERT_TRUE(reda);
  EXPECT_EQ(reda->width, 256u);
  EXPECT_EQ(reda->height, 256u);
  // Four bytes for each pixel: 256 * 256 * 4 is 262144.
  EXPECT_EQ(reda->pixels.size(), 256u * 256u * 4u);
  // A key without a portrait gives an empty optional and not a blank image.
  EXPECT_FALSE(render("squadron", 256));
}

}  // namespace

}  // namespace riders_layer_test
