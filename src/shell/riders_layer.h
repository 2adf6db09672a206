#pragma once
// The frame's rider layer over the game's rider layer, the rider creation flow the game
// hands its rider events to, and the portrait renderer of the UI.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rider/riders.h"
#include "shell/layers/riders.h"
#include "ui/portraits.h"

namespace game {

class RidersLayer final : public layers::Riders {
 public:
  explicit RidersLayer(rider::Riders riders) : riders_(std::move(riders)) {}

  void update(const app::App& app, float dt) override;
  void draw(const gpu::Device& device, const gpu::Queue& queue,
            const gpu::CommandEncoder& encoder, const frame::Target& target,
            const frame::View& view) override;
  void forget(const std::string& rider) override { riders_.forget(rider); }

  const rider::Riders& state() const { return riders_; }

 private:
  rider::Riders riders_;
};

layers::RidersFactory riders_layer_factory(rider::FigureWork work = rider::FigureWork::InUpdate);

// The rider list, ".vsplat" imports into the riders folder and generation from a photo
// through the Viggle job.
class RiderCreation final : public layers::RiderCreation {
 public:
  std::vector<std::string> available() override;
  std::optional<std::string> import(const std::filesystem::path& path,
                                    const std::string& key) override;
  layers::GenerateStart start(const std::filesystem::path& photo, const std::string& key) override;
};

// Head portraits of the riders, read through the rider sources.
ui::PortraitRenderer portrait_renderer();

}  // namespace game
