/*
 * Handles images from flag text and encoded bytes to renderer-owned textures. Encoded data is
 * decoded into a buffer that a DecodedImage owns, and an ImageSource is a checked view over such
 * pixels that uploads read from. The store pairs each renderer image with its info under a
 * generational id and passes allocation, updates and deletion on to the renderer given in the
 * call. Failures come back as error values.
 */
#include "canvas/image.h"

#include <stb/stb_image.h>

#include <charconv>
#include <cstring>

#include "canvas/renderer.h"

namespace canvas {

namespace {

// stb keeps only the latest failure reason, so this has to be called straight after the call that
// failed.
std::string decoder_reason() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "undecodable image";
}

struct FlagName {
  ImageFlags flag;
  std::string_view name;
};
constexpr FlagName flag_names[] = {
    {ImageFlags::GENERATE_MIPMAPS, "GENERATE_MIPMAPS"},
    {ImageFlags::REPEAT_X, "REPEAT_X"},
    {ImageFlags::REPEAT_Y, "REPEAT_Y"},
    {ImageFlags::FLIP_Y, "FLIP_Y"},
    {ImageFlags::PREMULTIPLIED, "PREMULTIPLIED"},
    {ImageFlags::NEAREST, "NEAREST"},
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string to_string(ImageFlags flags) {
  std::string out;
  uint32_t rest = static_cast<uint32_t>(flags);
  for (const FlagName& f : flag_names) {
    if (!has(flags, f.flag)) continue;
    if (!out.empty()) out += " | ";
    out += f.name;
    rest &= ~static_cast<uint32_t>(f.flag);
  }
  // Bits without a name are written as one hexadecimal term, which parse_image_flags reads back.
  if (rest != 0) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, rest, 16);
    if (!out.empty()) out += " | ";
    out += "0x";
    out.append(buf, r.ptr);
  }
  return out;
}

Result<ImageFlags> parse_image_flags(std::string_view text) {
  uint32_t bits = 0;
  // Blank text as a whole means no flags, but a blank term beside a bar is an error, as in
  // "REPEAT_X |".
  if (trim(text).empty()) return ImageFlags::None;
  while (true) {
    const size_t bar = text.find('|');
    const std::string_view term = trim(text.substr(0, bar));
    bool known = false;
    for (const FlagName& f : flag_names) {
      if (term == f.name) {
        bits |= static_cast<uint32_t>(f.flag);
        known = true;
      }
    }
    if (!known) {
      uint32_t value = 0;
      const bool hex = term.size() > 2 && term[0] == '0' && (term[1] == 'x' || term[1] == 'X');
      const char* first = term.data() + 2;
      const char* last = term.data() + term.size();
      const auto r = hex ? std::from_chars(first, last, value, 16) : std::from_chars_result{};
      // Requiring the parse to reach the end rejects trailing characters such as "0x1g"; a value
      // too large for 32 bits fails through the error code.
      if (!hex || r.ec != std::errc() || r.ptr != last)
        return ErrorKind(ErrorKind::GeneralError, "unknown image flag '" + std::string(term) + "'");
      bits |= value;
    }
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return ImageFlags(bits);
}

uint32_t bytes_per_pixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb8: return 3;
    case PixelFormat::Rgba8: return 4;
    case PixelFormat::Gray8: return 1;
  }
  return 4;
}

Result<ImageSource> ImageSource::make(PixelFormat format, std::span<const uint8_t> pixels,
                                      uint32_t width, uint32_t height, uint32_t stride) {
  // The stride counts pixels, not bytes; row() multiplies it by the pixel size.
  if (stride == 0 || stride < width)
    return ErrorKind(ErrorKind::InvalidImageSource, "stride below the width");
  // The last row needs only its width, not a full stride: width 2, height 3, stride 4 in Rgba8
  // needs (4 * 2 + 2) * 4 = 40 bytes. Height 0 is handled apart because height - 1 would wrap.
  const uint64_t needed =
      height == 0 ? 0 : (uint64_t{stride} * (height - 1) + width) * bytes_per_pixel(format);
  if (pixels.size() < needed)
    return ErrorKind(ErrorKind::InvalidImageSource, "pixel slice shorter than its rows");
  ImageSource s;
  s.format_ = format;
  // Only a view is kept, so the caller's pixels must outlive the source.
  s.pixels_ = pixels;
  s.width_ = width;
  s.height_ = height;
  s.stride_ = stride;
  return s;
}

// y must be below the height; nothing here checks it.
std::span<const uint8_t> ImageSource::row(uint32_t y) const {
  const size_t bpp = bytes_per_pixel(format_);
  return pixels_.subspan(size_t{y} * stride_ * bpp, size_t{width_} * bpp);
}

Result<DecodedImage> DecodedImage::decode(std::span<const uint8_t> bytes) {
  // stb converts silently; ask for the stored layout first and refuse what we do not take.
  if (bytes.empty()) return ErrorKind(ErrorKind::ImageDecodeError, "no image data");
  const auto* data = bytes.data();
  // stb takes the length as an int, so larger inputs are capped at its maximum.
  const int len = bytes.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp))
    return ErrorKind(ErrorKind::ImageDecodeError, decoder_reason());
  // Two components mean grey with alpha, which PixelFormat has no value for.
  if (stbi_is_hdr_from_memory(data, len) || stbi_is_16_bit_from_memory(data, len) ||
      comp == 2 || comp < 1 || comp > 4 || w <= 0 || h <= 0)
    return ErrorKind::UnsupportedImageFormat;
  int lw = 0, lh = 0, lcomp = 0;
  // Asking for the component count just reported keeps stb from adding or dropping channels.
  stbi_uc* pixels = stbi_load_from_memory(data, len, &lw, &lh, &lcomp, comp);
  if (!pixels) return ErrorKind(ErrorKind::ImageDecodeError, decoder_reason());
  // The copy below is sized from the first query, so a different size from the actual load must be
  // refused, and stb's buffer freed on this path too.
  if (lw != w || lh != h) {
    stbi_image_free(pixels);
    return ErrorKind::UnsupportedImageFormat;
  }
  DecodedImage out;
  out.format_ = comp == 1 ? PixelFormat::Gray8 : comp == 3 ? PixelFormat::Rgb8 : PixelFormat::Rgba8;
  out.width_ = static_cast<uint32_t>(w);
  out.height_ = static_cast<uint32_t>(h);
  const size_t size = size_t{out.width_} * out.height_ * static_cast<size_t>(comp);
  out.pixels_.assign(pixels, pixels + size);
  stbi_image_free(pixels);
  return out;
}

// The result points into pixels_, so it must not be used after this object is gone.
ImageSource DecodedImage::source() const {
  // A decoded picture is never empty and its buffer holds exactly its rows.
  return ImageSource::packed(format_, pixels_, width_, height_).value();
}

ImageStore::ImageStore() = default;
ImageStore::~ImageStore() = default;
ImageStore::ImageStore(ImageStore&&) noexcept = default;
ImageStore& ImageStore::operator=(ImageStore&&) noexcept = default;

Result<ImageId> ImageStore::alloc(Renderer& renderer, const ImageInfo& info) {
  Result<std::unique_ptr<RendererImage>> image = renderer.alloc_image(info);
  if (!image) return image.error();
  std::optional<common::SlotKey> key = map_.insert(Entry{info, std::move(image).value()});
  if (!key) return ErrorKind(ErrorKind::GeneralError, "image store full");
  return ImageId{*key};
}

const ImageStore::Entry* ImageStore::get(ImageId id) const { return map_.get(id.key); }
ImageStore::Entry* ImageStore::get(ImageId id) { return map_.get(id.key); }

const ImageInfo* ImageStore::info(ImageId id) const {
  const Entry* e = get(id);
  // An id whose entry has been removed gives null rather than the info of a newer image in that
  // slot.
  return e ? &e->info : nullptr;
}

Status ImageStore::update(Renderer& renderer, ImageId id, const ImageSource& source,
                          uint32_t x, uint32_t y) {
  Entry* e = get(id);
  if (!e) return ErrorKind::ImageIdNotFound;
  return renderer.update_image(*e->image, source, x, y);
}

void ImageStore::remove(Renderer& renderer, ImageId id) {
  // The entry leaves the map before the renderer gets the image, so removing the same id again
  // does nothing.
  std::optional<Entry> e = map_.remove(id.key);
  if (e) renderer.delete_image(std::move(e->image), id);
}

void ImageStore::clear(Renderer& renderer) {
  map_.drain([&](common::SlotKey key, Entry e) {
    renderer.delete_image(std::move(e.image), ImageId{key});
  });
}

}  // namespace canvas
