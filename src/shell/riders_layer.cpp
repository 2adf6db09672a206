/*
 * Connects the rider module to the interfaces that the frame, the game and the UI use. Drawing and
 * updating pass straight through to the owned riders, while creation, import and portraits also
 * convert result types. A generation runs as a job that the caller polls, and its failures arrive
 * there as a message.
 */
#include "shell/riders_layer.h"

#include <memory>
#include <variant>

#include "rider/create.h"
#include "rider/generate.h"
#include "rider/portrait_source.h"

namespace game {

void RidersLayer::update(const app::App& app, float dt) { riders_.update(app, dt); }

void RidersLayer::draw(const gpu::Device& device, const gpu::Queue& queue,
                       const gpu::CommandEncoder& encoder, const frame::Target& target,
                       const frame::View& view) {
  riders_.draw(device, queue, encoder, target, view);
}

layers::RidersFactory riders_layer_factory(rider::FigureWork work) {
  // The lambda holds its own copy of work, so the factory can be called long after this function
  // has returned.
  return [work](const gpu::Device& device, gpu::TextureFormat format) -> std::unique_ptr<layers::Riders> {
    return std::make_unique<RidersLayer>(rider::Riders::create(device, format, work));
  };
}

std::vector<std::string> RiderCreation::available() { return rider::Riders::available(); }

std::optional<std::string> RiderCreation::import(const std::filesystem::path& path,
                                                 const std::string& key) {
  auto installed = rider::create::import(path, key);
  // The string alternative is the error. Any other alternative means success, its value is
  // dropped, and the empty optional reports it.
  if (auto* error = std::get_if<std::string>(&installed)) return std::move(*error);
  return std::nullopt;
}

namespace {

// The shell's view of a running generation.
class Generation final : public layers::GenerateJob {
 public:
  explicit Generation(rider::create::GenerateJob job) : job_(std::move(job)) {}

  layers::job::Poll poll() override {
    viggle::job::JobStatus status = job_.poll();
    if (std::holds_alternative<viggle::job::JobStatus::Working>(status.value)) {
      // Progress is read from the job itself, since the status only says that it is still working.
      return layers::job::Working{job_.progress()};
    }
    if (std::holds_alternative<viggle::job::JobStatus::Finished>(status.value)) return layers::job::Finished{};
    // With the other two alternatives ruled out, std::get relies on Failed being the one left.
    return layers::job::Failed{std::get<viggle::job::JobStatus::Failed>(status.value).message};
  }

 private:
  rider::create::GenerateJob job_;
};

}  // namespace

layers::GenerateStart RiderCreation::start(const std::filesystem::path& photo, const std::string& key) {
  return std::make_unique<Generation>(rider::create::GenerateJob::start(photo, key));
}

ui::PortraitRenderer portrait_renderer() {
  return [](std::string_view key, uint32_t size) -> std::optional<ui::PortraitPixels> {
    std::optional<rider::portrait::PortraitImage> image = rider::portrait::render(key, size);
    // No image for the key is passed on as an empty optional.
    if (!image) return std::nullopt;
    return ui::PortraitPixels{std::move(image->pixels), image->width, image->height};
  };
}

}  // namespace game
