#pragma once
// Images of the canvas: flags, pixel formats, borrowed pixel views, decoded pictures and
// the store that pairs each image's description with the renderer's texture.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/error.h"
#include "canvas/ids.h"

namespace canvas {

class Renderer;
class RendererImage;

enum class ImageFlags : uint32_t {
  None = 0,
  GENERATE_MIPMAPS = 1,
  REPEAT_X = 2,
  REPEAT_Y = 4,
  FLIP_Y = 8,
  PREMULTIPLIED = 16,
  NEAREST = 32,
};
constexpr ImageFlags operator|(ImageFlags a, ImageFlags b) {
  return ImageFlags(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr ImageFlags operator&(ImageFlags a, ImageFlags b) {
  return ImageFlags(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool has(ImageFlags set, ImageFlags bit) { return (set & bit) == bit; }

// "REPEAT_X | NEAREST"; unknown bits follow as one "0x.." term; the empty set is "".
std::string to_string(ImageFlags flags);
// The same form back; none for an unknown name or a malformed number.
Result<ImageFlags> parse_image_flags(std::string_view text);

enum class PixelFormat : uint8_t { Rgb8 = 0, Rgba8 = 1, Gray8 = 2 };
uint32_t bytes_per_pixel(PixelFormat format);

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageFlags flags = ImageFlags::None;
  PixelFormat format = PixelFormat::Rgba8;

  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

// A borrowed view of rows of pixels. Made only through `make`, which refuses a view whose
// rows would reach past its slice, so readers may walk stride * (height - 1) + width
// pixels without checks.
class ImageSource {
 public:
  // `pixels` holds bytes, bytes_per_pixel(format) a pixel; `stride` is in pixels. Refused
  // (InvalidImageSource): a stride of 0 or below the width, or a slice shorter than
  // stride * (height - 1) + width pixels.
  static Result<ImageSource> make(PixelFormat format, std::span<const uint8_t> pixels,
                                  uint32_t width, uint32_t height, uint32_t stride);
  // A tightly packed view (stride = width).
  static Result<ImageSource> packed(PixelFormat format, std::span<const uint8_t> pixels,
                                    uint32_t width, uint32_t height) {
    return make(format, pixels, width, height, width);
  }

  PixelFormat format() const { return format_; }
  std::span<const uint8_t> pixels() const { return pixels_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t stride() const { return stride_; }
  // The bytes of row y (width pixels).
  std::span<const uint8_t> row(uint32_t y) const;

 private:
  ImageSource() = default;
  PixelFormat format_ = PixelFormat::Rgba8;
  std::span<const uint8_t> pixels_{};
  uint32_t width_ = 0, height_ = 0, stride_ = 0;
};

// A picture decoded from an encoded file (PNG, JPEG, ...), owning its pixels.
class DecodedImage {
 public:
  // 8-bit gray, RGB and RGBA pictures; gray with alpha, 16-bit and float pictures and
  // empty ones give UnsupportedImageFormat, undecodable bytes ImageDecodeError.
  static Result<DecodedImage> decode(std::span<const uint8_t> bytes);

  PixelFormat format() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  std::span<const uint8_t> pixels() const { return pixels_; }
  // A view with stride = width.
  ImageSource source() const;

 private:
  PixelFormat format_ = PixelFormat::Rgba8;
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

// An RGBA8 picture in rows from the top, as a screenshot returns it.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// All live images of one canvas: a slot map from ImageId to the image's description and
// the renderer's texture.
class ImageStore {
 public:
  struct Entry {
    ImageInfo info;
    std::unique_ptr<RendererImage> image;
  };

  ImageStore();
  ~ImageStore();
  ImageStore(ImageStore&&) noexcept;
  ImageStore& operator=(ImageStore&&) noexcept;

  // The renderer allocates the texture; on success the pair is inserted.
  Result<ImageId> alloc(Renderer& renderer, const ImageInfo& info);
  // None for a stale or never issued id.
  const Entry* get(ImageId id) const;
  Entry* get(ImageId id);
  const ImageInfo* info(ImageId id) const;
  // Uploads the source with its top-left corner at (x, y).
  Status update(Renderer& renderer, ImageId id, const ImageSource& source, uint32_t x, uint32_t y);
  // Frees the slot and deletes the texture; a stale id does nothing.
  void remove(Renderer& renderer, ImageId id);
  // Removes every image, deleting each texture.
  void clear(Renderer& renderer);
  uint32_t size() const { return map_.size(); }

 private:
  common::SlotMap<Entry> map_;
};

}  // namespace canvas
