#pragma once
// The riders as the shell uses them: the figure layer of the frame, and the rider
// creation flow (the rider list, ".vsplat" imports and generation from a photo).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.h"
#include "gpu/gpu.h"
#include "shell/layers/draw.h"

namespace layers {

class Riders {
 public:
  virtual ~Riders() = default;
  // Places and animates the figures for this step.
  virtual void update(const app::App& app, float dt) = 0;
  // Drawn after the world and before the effects.
  virtual void draw(const gpu::Device& device, const gpu::Queue& queue,
                    const gpu::CommandEncoder& encoder, const frame::Target& target,
                    const frame::View& view) = 0;
  // Drops what is cached of the rider key; a rider installed anew under it shows next.
  virtual void forget(const std::string& rider) { (void)rider; }
};

using RidersFactory =
    std::function<std::unique_ptr<Riders>(const gpu::Device& device, gpu::TextureFormat format)>;

namespace job {
struct Working {
  std::optional<uint8_t> progress;  // per cent; none until the service has reported one
};
struct Finished {};
struct Failed {
  std::string message;
};
using Poll = std::variant<Working, Finished, Failed>;
}  // namespace job

// A rider generation running on its own thread.
class GenerateJob {
 public:
  virtual ~GenerateJob() = default;
  // Never blocks.
  virtual job::Poll poll() = 0;
};

// A running job, or the error text of a start that failed.
using GenerateStart = std::variant<std::unique_ptr<GenerateJob>, std::string>;

class RiderCreation {
 public:
  virtual ~RiderCreation() = default;
  // The built-in keys, then the keys of the user's rider files, without duplicates.
  virtual std::vector<std::string> available() = 0;
  // Installs the ".vsplat" file as the user rider `key`; the error text on failure.
  virtual std::optional<std::string> import(const std::filesystem::path& path,
                                            const std::string& key) = 0;
  virtual GenerateStart start(const std::filesystem::path& photo, const std::string& key) = 0;
};

}  // namespace layers
