#include "record/shots.h"

#include <chrono>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "capture/stillcap.h"
#include "common/atomic_file.h"
#include "common/parallel.h"
#include "record/stage.h"
#include "shell/frame.h"
#include "shell/world_layer.h"

namespace shots {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The folder made with its missing ancestors; errors name it: "{folder}: {reason}".
std::optional<std::string> make_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return common::write_error_text(folder, error);
  return std::nullopt;
}

// Whether `file` can be written, found before any picture is rendered: its folder is made and
// a writer is opened for it and dropped. A FIFO or a device is left for the real write, which
// its reader waits for.
std::optional<std::string> check_writable(const std::filesystem::path& file) {
  if (auto error = make_folder(file.parent_path())) return error;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::fifo ||
      status.type() == std::filesystem::file_type::character) {
    return std::nullopt;
  }
  { const common::FileWriter probe = common::FileWriter::open(file, error); }
  if (error) return stillcap::Error(stillcap::Error::Write{file.string(), error}).message();
  return std::nullopt;
}

bool taken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

}  // namespace

uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

uint32_t warm_up_ticks(std::string_view name) {
  const bool long_warm_up =
      starts_with(name, "cast-") || starts_with(name, "weapons") || name == "bike-raider";
  return long_warm_up ? 240 : 30;
}

std::optional<std::filesystem::path> free_capture_path(const std::filesystem::path& folder,
                                                       uint64_t millis,
                                                       std::string_view extension) {
  const std::string stem = "dovr-racing-" + std::to_string(millis);
  std::filesystem::path path = folder / (stem + "." + std::string(extension));
  if (!taken(path)) return path;
  for (uint64_t n = 1; n <= kMaxCaptureCounter; ++n) {
    path = folder / (stem + "-" + std::to_string(n) + "." + std::string(extension));
    if (!taken(path)) return path;
  }
  return std::nullopt;
}

gpu::Texture render_target(const gpu::Device& device, frame::Size size,
                           gpu::TextureFormat format) {
  return stillcap::color_target(device, "shot", {size.width, size.height}, format);
}

std::optional<std::string> size_error(frame::Size size) {
  if (size.width != 0 && size.height != 0) return std::nullopt;
  return stillcap::Error(
             stillcap::Error::Size{size.width, size.height, "the width and height must be at least 1"})
      .message();
}

std::optional<std::string> size_error(const gpu::Device& device, frame::Size size) {
  if (auto error = stillcap::check_size(device, {size.width, size.height})) return error->message();
  return std::nullopt;
}

namespace {

// Stages a scenario on a thread of its own, which then builds the static meshes of the
// staged world, so that both run while the caller opens the GPU and compiles shaders.
class Staging {
 public:
  explicit Staging(std::string_view name) : thread_([this, name] { run(name); }) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the staged model (rethrowing a failure of stage).
  Staged& staged() {
    staged_ready_.wait();
    if (stage_failure_) std::rethrow_exception(stage_failure_);
    return *staged_;
  }

  // Waits for the meshes of the staged app's world; once only.
  scene::StaticMeshes meshes() {
    thread_.join();
    if (mesh_failure_) std::rethrow_exception(mesh_failure_);
    return std::move(*meshes_);
  }

 private:
  void run(std::string_view name) {
    try {
      staged_ = stage(name);
    } catch (...) {
      stage_failure_ = std::current_exception();
    }
    const auto* app = staged_ ? std::get_if<app::App>(&*staged_) : nullptr;
    done_staging_.set_value();
    if (!app) return;
    try {
      meshes_ = scene::static_meshes(app->session.world, common::default_workers());
    } catch (...) {
      mesh_failure_ = std::current_exception();
    }
  }

  std::optional<Staged> staged_;
  std::exception_ptr stage_failure_;
  std::optional<scene::StaticMeshes> meshes_;
  std::exception_ptr mesh_failure_;
  std::promise<void> done_staging_;
  std::future<void> staged_ready_ = done_staging_.get_future();
  std::thread thread_;  // last: starts once the rest is in place
};

// The staged app's one frame on the opened device, read back.
std::variant<stillcap::Image, std::string> picture_of(app::App& app, std::string_view name,
                                                      bool pad, frame::Size size,
                                                      stillcap::Result<stillcap::Headless>& headless,
                                                      const frame::Layers& layers) {
  const stillcap::Extent extent{size.width, size.height};
  if (!headless) return headless.error().message();
  const gpu::Device& device = headless->device;
  const gpu::Queue& queue = headless->queue;
  if (auto error = size_error(device, size)) return *std::move(error);

  const gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  std::optional<frame::Frame> frame =
      frame::Frame::create(device, queue, format, size, app, layers);
  if (!frame) return std::string("frame setup failed");
  if (layers::Ui* ui = frame->ui()) ui->pad_glyphs = pad;

  // Effects, riders and UI settle; the model itself stays as staged.
  for (uint32_t i = 0, n = warm_up_ticks(name); i < n; ++i) frame->update(app, kStep);

  const gpu::Texture target = render_target(device, size, format);
  frame->render(device, queue, target, size, app);
  stillcap::Result<stillcap::Image> image = stillcap::read_image(device, queue, target, extent, format);
  if (!image) return image.error().message();
  return std::move(image).value();
}

}  // namespace

std::variant<stillcap::Image, std::string> render_picture(std::string_view name, frame::Size size,
                                                          world::World world) {
  const auto [staged_name, pad] = split_pad(name);
  Staged staged = stage(staged_name, std::move(world));
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  if (auto error = size_error(size)) return *std::move(error);
  stillcap::Result<stillcap::Headless> headless = stillcap::Headless::blocking();
  return picture_of(std::get<app::App>(staged), name, pad, size, headless, game::frame_layers());
}

std::optional<std::string> render_scenario(std::string_view name,
                                           const std::filesystem::path& file, frame::Size size,
                                           void (*written)()) {
  const auto [staged_name, pad] = split_pad(name);
  // The GPU opens here while the scenario is staged; a staging error still comes first.
  Staging staging(staged_name);
  std::optional<stillcap::Result<stillcap::Headless>> headless;
  if (!size_error(size)) headless.emplace(stillcap::Headless::blocking());
  Staged& staged = staging.staged();
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  if (auto error = size_error(size)) return *std::move(error);
  // Every refusal before the picture is rendered, the file's own last.
  if (!*headless) return headless->error().message();
  if (auto error = size_error((*headless)->device, size)) return *std::move(error);
  if (auto error = check_writable(file)) return *std::move(error);
  frame::Layers layers = game::frame_layers();
  layers.world = game::world_layer_factory([&staging] { return staging.meshes(); });
  std::variant<stillcap::Image, std::string> picture =
      picture_of(std::get<app::App>(staged), name, pad, size, *headless, layers);
  if (auto* error = std::get_if<std::string>(&picture)) return std::move(*error);

  if (auto error = make_folder(file.parent_path())) return *std::move(error);
  if (auto error = stillcap::write_png(std::get<stillcap::Image>(picture), file)) {
    return error->message();
  }
  if (written) written();
  return std::nullopt;
}

std::variant<std::filesystem::path, std::string> capture(const gpu::Device& device,
                                                         const gpu::Queue& queue,
                                                         frame::Frame& frame, frame::Size size,
                                                         const app::App& app) {
  const std::filesystem::path folder = "screenshots";
  if (auto error = make_folder(folder)) return *std::move(error);
  std::optional<std::filesystem::path> path = free_capture_path(folder, now_millis(), "png");
  if (!path) return std::string("no free file name");

  const stillcap::Extent extent{size.width, size.height};
  if (auto failure = stillcap::check_size(device, extent)) return failure->message();
  // The frame's pipelines were made for its own format, so the target takes that format.
  const gpu::TextureFormat format = frame.format();
  const gpu::Texture target = render_target(device, size, format);
  frame.render(device, queue, target, size, app);
  if (auto failure = stillcap::save_png(device, queue, target, extent, format, *path)) {
    return failure->message();
  }
  return *std::move(path);
}

}  // namespace shots
