#pragma once
// Still capture: a GPU device without a window, read-back of a colour texture into tight
// RGBA pixels, and PNG files of such pixels.
//
// Everything runs on the calling thread and prints nothing; failures are Error values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "dataformat/error.h"
#include "gpu/gpu.h"

namespace stillcap {

class Error {
 public:
  enum class Kind { Adapter, Device, Poll, Map, Format, Write, Png, Size };

  struct Adapter {
    std::string message;  // the adapter request's error text
  };
  struct Device {
    std::string message;
  };
  struct Poll {
    std::string message;
  };
  struct Map {
    std::string message;
  };
  struct Format {
    gpu::TextureFormat format;
  };
  struct Write {
    std::string path;  // as given
    std::error_code error;
  };
  struct Png {
    std::string message;  // the encoder's text
  };
  // A width or height of 0, or a size beyond the device's limits; found before any GPU call.
  struct Size {
    uint32_t width;
    uint32_t height;
    std::string reason;
  };
  using Variant = std::variant<Adapter, Device, Poll, Map, Format, Write, Png, Size>;

  explicit Error(Variant v) : v_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  // One line, e.g. "failed to write shots/a.png: No such file or directory".
  std::string message() const;

 private:
  Variant v_;
};

// A value or an Error.
template <class T>
using Result = datafile::Result<T, Error>;

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
static_assert(sizeof(Rgba) == 4);

// Pixels read back from a texture: row after row, top row first, no padding.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;  // pixels per row, equal to width
  std::vector<Rgba> pixels{};
};

struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;
};

// An offscreen colour target: 2D, one mip level, one sample, render attachment and copy
// source, label "stillcap_target".
struct Target {
  gpu::Texture texture{};
  gpu::TextureView view{};
  uint32_t width = 0;
  uint32_t height = 0;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

// A GPU device without a window. The instance that found the adapter is not kept.
struct Headless {
  gpu::Adapter adapter{};
  gpu::Device device{};
  gpu::Queue queue{};

  // The adapter the DOVR_GPU_* variables ask for (see gpu.h); a device with WebGPU's
  // default limits except the adapter's own texture-size maxima. Error::Adapter or
  // Error::Device.
  static Result<Headless> blocking();

  // Error::Size for a side of 0 or one beyond the device's max_texture_dimension_2d.
  Result<Target> target(uint32_t width, uint32_t height, gpu::TextureFormat format) const;
  // read_image with this device and the target's texture, size and format.
  Result<Image> read_image(const Target& target) const;
};

// Error::Size when a picture of `size` cannot be rendered and read back on `device`: a
// side of 0 or beyond max_texture_dimension_2d, or a read-back buffer beyond
// max_buffer_size. Makes no GPU object.
std::optional<Error> check_size(const gpu::Device& device, Extent size);

// A 2D colour texture of one mip level and one sample, usable as render attachment and
// copy source: what every offscreen picture renders into.
gpu::Texture color_target(const gpu::Device& device, const char* label, Extent size,
                          gpu::TextureFormat format);

// Bytes of one row in the read-back buffer: width * 4 rounded up to the copy alignment
// (256), in 64 bits.
uint64_t padded_row_bytes(uint32_t width);

// Copies the top-left size.width x size.height texels of mip level 0 into tight RGBA.
// Formats: Rgba8Unorm and Rgba8UnormSrgb as stored, Bgra8Unorm and Bgra8UnormSrgb with
// blue and red swapped (no colour-space conversion). Errors: Format for any other format,
// Size for an empty size or a buffer beyond the device's max_buffer_size (both before any
// GPU object is made), Poll, Map.
Result<Image> read_image(const gpu::Device& device, const gpu::Queue& queue,
                         const gpu::Texture& texture, Extent size, gpu::TextureFormat format);

// read_image, then the pixels as an 8-bit RGBA PNG (Sub filter on every row, fast
// deflate, no ancillary chunks). The file is written beside `path` under a temporary
// name and renamed into place, so `path` holds either its old content or the whole new
// PNG. A read-back error creates no file. Errors: those of read_image, Write, Png.
std::optional<Error> save_png(const gpu::Device& device, const gpu::Queue& queue,
                              const gpu::Texture& texture, Extent size, gpu::TextureFormat format,
                              const std::filesystem::path& path);

// Writes pixels that are already in memory, as save_png does.
std::optional<Error> write_png(const Image& image, const std::filesystem::path& path);

}  // namespace stillcap
