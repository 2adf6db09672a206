#include "shell/riders_layer.h"

#include <memory>
#include <variant>

#include "rider/create.h"
#include "rider/portrait_source.h"

namespace game {

void RidersLayer::update(const app::App& app, float dt) { riders_.update(app, dt); }

void RidersLayer::draw(const gpu::Device& device, const gpu::Queue& queue,
                       const gpu::CommandEncoder& encoder, const frame::Target& target,
                       const frame::View& view) {
  riders_.draw(device, queue, encoder, target, view);
}

layers::RidersFactory riders_layer_factory() {
  return [](const gpu::Device& device, gpu::TextureFormat format) -> std::unique_ptr<layers::Riders> {
    return std::make_unique<RidersLayer>(rider::Riders::create(device, format));
  };
}

std::vector<std::string> RiderCreation::available() { return rider::Riders::available(); }

std::optional<std::string> RiderCreation::import(const std::filesystem::path& path,
                                                 const std::string& key) {
  auto installed = rider::create::import(path, key);
  if (auto* error = std::get_if<std::string>(&installed)) return std::move(*error);
  return std::nullopt;
}

layers::GenerateStart RiderCreation::start(const std::filesystem::path&, const std::string&) {
  return std::string("rider generation is not built yet");
}

ui::PortraitRenderer portrait_renderer() {
  return [](std::string_view key, uint32_t size) -> std::optional<ui::PortraitPixels> {
    std::optional<rider::portrait::PortraitImage> image = rider::portrait::render(key, size);
    if (!image) return std::nullopt;
    return ui::PortraitPixels{std::move(image->pixels), image->width, image->height};
  };
}

}  // namespace game
