#pragma once
// Still pictures of the game: `--shot` renders a staged scenario offscreen into a PNG, and
// the running game saves its current frame under "screenshots".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/app.h"
#include "capture/stillcap.h"
#include "gpu/gpu.h"
#include "gpu/target.h"

namespace frame {
class Frame;
}

namespace shots {

// Warm-up ticks of the effects, riders and UI before the picture: 240 for names (as
// given) beginning with "cast-" or "weapons" or exactly "bike-raider", else 30.
uint32_t warm_up_ticks(std::string_view name);

// The size checks of every game picture, as error text: a side of 0, checked before any
// work ("unsupported image size 0x180: ..."), and with the device, also a size beyond its
// texture or read-back buffer limits.
std::optional<std::string> size_error(frame::Size size);
std::optional<std::string> size_error(const gpu::Device& device, frame::Size size);

// Stages `name` (a "-pad" suffix draws gamepad glyphs), renders one frame of `size` on a
// device without a window and writes it to `file` as an 8-bit RGBA PNG, creating missing
// folders. The error text on failure; nothing is written when staging, the GPU or the
// size fails. `written`, when given, runs once the file is complete and closed, before the
// device, the frame and the model are torn down; it may end the process.
std::optional<std::string> render_scenario(std::string_view name,
                                           const std::filesystem::path& file, frame::Size size,
                                           void (*written)() = nullptr);

// The picture render_scenario would write, staged on `world` (a copy of World::dovr()),
// or the error text.
std::variant<stillcap::Image, std::string> render_picture(std::string_view name, frame::Size size,
                                                          world::World world);

// The offscreen colour target of every game picture: "shot", Rgba8Unorm unless told
// otherwise, render attachment and copy source.
gpu::Texture render_target(const gpu::Device& device, frame::Size size,
                           gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm);

// The last counter free_capture_path tries.
inline constexpr uint64_t kMaxCaptureCounter = 9999;

// Wall-clock milliseconds since 1970, 0 before it.
uint64_t now_millis();

// "{folder}/dovr-racing-{millis}.{extension}", or with "-1", "-2", ... up to
// kMaxCaptureCounter after the time when the file system reports anything at that path;
// none when every name is taken.
std::optional<std::filesystem::path> free_capture_path(const std::filesystem::path& folder,
                                                       uint64_t millis,
                                                       std::string_view extension);

// The in-game screenshot: the frame rendered once more into a fresh target and saved as
// "screenshots/dovr-racing-{ms}.png" ("-1", "-2", ... after the time when that name is
// taken). The saved path, or the error text.
std::variant<std::filesystem::path, std::string> capture(const gpu::Device& device,
                                                         const gpu::Queue& queue,
                                                         frame::Frame& frame, frame::Size size,
                                                         const app::App& app);

}  // namespace shots
