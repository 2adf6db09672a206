/*
 * Checks sizes, opens a GPU device without a window, creates colour textures and copies them back
 * into tightly packed RGBA rows in memory. Headless::blocking yields the adapter, device and queue
 * that Headless::target and Headless::read_image then use; the latter forwards to the free
 * read_image, which also takes textures made elsewhere. Sizes pass through shared checks that
 * return an Error or nothing, and callers hand that Error on unchanged. Read-back goes texture,
 * buffer, mapping, pixels, and each stage must finish before the next starts.
 */
#include "capture/stillcap.h"

#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/atomic_file.h"

namespace stillcap {

namespace {

// Merges the call operators of several lambdas into one object, so std::visit picks the lambda by
// the type of the held alternative. An Error alternative without a lambda here fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The GPU layer's adapter errors already begin with our own prefix; keep one.
std::string without_prefix(std::string text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal and
  // comes back untouched.
  if (std::string_view(text).substr(0, prefix.size()) == prefix) text.erase(0, prefix.size());
  return text;
}

constexpr std::string_view kAdapterPrefix = "no compatible GPU adapter found: ";

bool swaps_red_and_blue(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

// The formats read_image accepts: four bytes a texel, one per channel, which its copy loop and
// padded_row_bytes both assume.
bool readable(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Rgba8Unorm || format == gpu::TextureFormat::Rgba8UnormSrgb ||
         swaps_red_and_blue(format);
}

}  // namespace

std::string Error::message() const {
  return std::visit(
      Overloaded{
          [](const Adapter& e) { return std::string(kAdapterPrefix) + e.message; },
          [](const Device& e) { return "failed to create device: " + e.message; },
          [](const Poll& e) { return "failed to poll device: " + e.message; },
          [](const Map& e) { return "failed to map read-back buffer: " + e.message; },
          [](const Format& e) {
            return "unsupported texture format " + std::string(gpu::format_name(e.format)) +
                   "; use an 8-bit Rgba8 or Bgra8 format";
          },
          [](const Write& e) {
            // The writer's refusals ("{path} is a directory") name the path themselves.
            const bool refused = e.error == std::errc::is_a_directory || e.error == std::errc::invalid_argument;
            return "failed to write " + e.path + ": " +
                   (refused ? common::write_error_text(e.path, e.error) : e.error.message());
          },
          [](const Png& e) { return "png encoding failed: " + e.message; },
          [](const Size& e) {
            return "unsupported image size " + std::to_string(e.width) + "x" +
                   std::to_string(e.height) + ": " + e.reason;
          },
      },
      v_);
}

namespace {

// Runs first in both size checks below, because buffer_size_error divides by the height.
std::optional<Error> empty_size_error(Extent size) {
  if (size.width != 0 && size.height != 0) return std::nullopt;
  return Error(Error::Size{size.width, size.height, "the width and height must be at least 1"});
}

std::optional<Error> texture_size_error(const gpu::Device& device, Extent size) {
  if (auto error = empty_size_error(size)) return error;
  const uint32_t max = device.limits().max_texture_dimension_2d;
  if (size.width <= max && size.height <= max) return std::nullopt;
  return Error(Error::Size{size.width, size.height,
                           "beyond the device's texture size limit of " + std::to_string(max)});
}

std::optional<Error> buffer_size_error(const gpu::Device& device, Extent size) {
  if (auto error = empty_size_error(size)) return error;
  // Rounding down in the division loses nothing: with a 512-byte row, 2000 rows and a limit of
  // 1000000, 1000000 / 2000 = 500 is below 512, so the size is refused, just as 1024000 > 1000000
  // would be. The 32-bit bound on the row keeps the cast of bytes_per_row in read_image lossless.
  const uint64_t row = padded_row_bytes(size.width);
  const uint64_t max = device.limits().max_buffer_size;
  // Compared by division: row * height can pass 2^64 for sizes of this range.
  if (row <= std::numeric_limits<uint32_t>::max() && row <= max / size.height) return std::nullopt;
  return Error(Error::Size{size.width, size.height,
                           std::to_string(row) + " bytes a row times " +
                               std::to_string(size.height) +
                               " rows is beyond the device's buffer limit of " +
                               std::to_string(max) + " bytes"});
}

}  // namespace

std::optional<Error> check_size(const gpu::Device& device, Extent size) {
  // The texture check goes first, so a size that breaks both limits is reported as a texture
  // error.
  if (auto error = texture_size_error(device, size)) return error;
  return buffer_size_error(device, size);
}

gpu::Texture color_target(const gpu::Device& device, const char* label, Extent size,
                          gpu::TextureFormat format) {
  return device.create_texture({
      .label = label,
      .size = {size.width, size.height, 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .dimension = gpu::TextureDimension::D2,
      .format = format,
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
      .view_formats = {},
  });
}

Result<Headless> Headless::blocking() {
  // The layer's calls finish before they return: there is nothing to wait for.
  const gpu::Instance instance = gpu::Instance::create(gpu::InstanceDescriptor::from_env());
  gpu::Result<gpu::Adapter> adapter = instance.adapter_from_env(nullptr);
  // Error::message puts the prefix back, so it is cut here to appear once.
  if (!adapter) return Error(Error::Adapter{without_prefix(adapter.error(), kAdapterPrefix)});

  // Only the three texture dimensions are raised to what the adapter offers. The buffer limit
  // keeps its initial value, so a size can pass the texture check and still fail the buffer check.
  gpu::Limits limits;
  const gpu::Limits own = adapter->limits();
  limits.max_texture_dimension_1d = own.max_texture_dimension_1d;
  limits.max_texture_dimension_2d = own.max_texture_dimension_2d;
  limits.max_texture_dimension_3d = own.max_texture_dimension_3d;
  gpu::Result<gpu::Device> device = adapter->request_device({.label = "", .required_limits = limits});
  if (!device) return Error(Error::Device{device.error()});

  Headless out;
  out.adapter = *adapter;
  out.device = *device;
  out.queue = out.device.queue();
  return out;
}

Result<Target> Headless::target(uint32_t width, uint32_t height, gpu::TextureFormat format) const {
  if (auto error = texture_size_error(device, {width, height})) return *std::move(error);
  Target t;
  t.texture = color_target(device, "stillcap_target", {width, height}, format);
  t.view = t.texture.create_view();
  t.width = width;
  t.height = height;
  t.format = format;
  return t;
}

Result<Image> Headless::read_image(const Target& target) const {
  // The qualification is needed: inside the class, the plain name finds this one-argument member
  // and hides the free function.
  return stillcap::read_image(device, queue, target.texture, {target.width, target.height},
                              target.format);
}

uint64_t padded_row_bytes(uint32_t width) {
  constexpr uint64_t align = gpu::kCopyBytesPerRowAlignment;
  // Width 100 gives 400 bytes, (400 + 255) / 256 = 2, so 512; width 64 gives exactly 256 and stays
  // there. Widening before the multiplication matters, as a width of 2^30 times 4 would wrap to 0
  // in 32 bits.
  return (uint64_t{width} * 4 + align - 1) / align * align;
}

Result<Image> read_image(const gpu::Device& device, const gpu::Queue& queue,
                         const gpu::Texture& texture, Extent size, gpu::TextureFormat format) {
  if (!readable(format)) return Error(Error::Format{format});
  const uint32_t width = size.width;
  const uint32_t height = size.height;
  if (auto error = buffer_size_error(device, size)) return *std::move(error);
  const uint64_t row = padded_row_bytes(width);
  // Cannot overflow: buffer_size_error has just shown that the product is within max_buffer_size.
  const uint64_t bytes = row * height;

  // WebGPU lets MapRead be combined only with CopyDst, so the texels are copied into this buffer
  // first and mapped from there.
  const gpu::Buffer buffer = device.create_buffer({
      .label = "stillcap_readback",
      .size = bytes,
      .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
      .mapped_at_creation = false,
  });
  const gpu::CommandEncoder encoder = device.create_command_encoder({.label = "stillcap_copy"});
  encoder.copy_texture_to_buffer(
      {.texture = texture, .mip_level = 0, .origin = {0, 0, 0}, .aspect = gpu::TextureAspect::All},
      {.buffer = buffer,
       .layout = {.offset = 0, .bytes_per_row = static_cast<uint32_t>(row), .rows_per_image = height}},
      {width, height, 1});
  // Submitted before the mapping is requested, since WebGPU rejects a submission that uses a
  // buffer with a mapping pending or active.
  queue.submit(encoder.finish());

  // The mapping's outcome travels through a slot that the callback owns a share of, so a
  // callback that runs late (after an early return) writes to live memory and is ignored.
  using Outcome = std::optional<std::optional<gpu::Error>>;
  // Three states: an empty outer optional means the callback has not run, an empty inner one means
  // the mapping succeeded, and an inner value is the mapping's error.
  const auto channel = std::make_shared<Outcome>();
  buffer.map_async(gpu::MapMode::Read, 0, std::nullopt,
                   [channel](std::optional<gpu::Error> error) { *channel = std::move(error); });

  // The slot is read only after this poll, which gives the callback its chance to run.
  if (std::optional<gpu::Error> waited = device.poll(true)) {
    return Error(Error::Poll{waited->message});
  }
  if (!channel->has_value()) return Error(Error::Map{"receiving on a closed channel"});
  if (const std::optional<gpu::Error>& failed = **channel) return Error(Error::Map{failed->message});

  const std::span<const std::byte> mapped = buffer.mapped_range();
  // Keeps the copy loop below from reading past the end of the mapping.
  if (mapped.size() < bytes) {
    if (buffer.is_mapped()) buffer.unmap();
    return Error(Error::Map{"the mapped range is shorter than the buffer"});
  }
  Image image;
  image.width = width;
  image.height = height;
  image.stride = width;
  // Widened first, so the pixel count does not wrap at 32 bits.
  image.pixels.resize(std::size_t{width} * height);
  const bool swap = swaps_red_and_blue(format);
  Rgba* out = image.pixels.data();
  for (uint32_t y = 0; y < height; ++y) {
    // Each row starts at a multiple of the padded size while `out` runs on without gaps: at width
    // 100, 400 bytes are read and the 112 bytes of padding skipped.
    const auto* in = reinterpret_cast<const uint8_t*>(mapped.data() + y * row);
    for (uint32_t x = 0; x < width; ++x, in += 4, ++out) {
      *out = swap ? Rgba{in[2], in[1], in[0], in[3]} : Rgba{in[0], in[1], in[2], in[3]};
    }
  }
  // The pixels are copies by now; `mapped` must not be used after this.
  buffer.unmap();
  return image;
}

}  // namespace stillcap
