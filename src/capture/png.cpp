// PNG files through libpng, written whole through the program's file writer.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "capture/stillcap.h"
#include "common/atomic_file.h"

namespace stillcap {

namespace {

// What libpng writes to: an 8 KiB buffer in front of a file descriptor, and the text of
// the first failure.
struct Sink {
  int fd = -1;
  std::size_t used = 0;
  int write_errno = 0;  // of the first failed write(2)
  char message[256] = {};
  unsigned char buffer[8192];
};

bool drain(Sink& sink) {
  std::size_t done = 0;
  while (done < sink.used) {
    const ssize_t n = ::write(sink.fd, sink.buffer + done, sink.used - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      sink.write_errno = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  sink.used = 0;
  return true;
}

// libpng leaves its callers by longjmp from here, so these callbacks and encode() keep no
// object with a destructor alive.
[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  if (sink->message[0] == '\0') std::snprintf(sink->message, sizeof sink->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  while (length > 0) {
    if (sink->used == sizeof sink->buffer && !drain(*sink)) png_error(png, std::strerror(sink->write_errno));
    const std::size_t n = std::min(length, sizeof sink->buffer - sink->used);
    std::memcpy(sink->buffer + sink->used, data, n);
    sink->used += n;
    data += n;
    length -= n;
  }
}

void on_flush(png_structp) {}

bool encode(png_structp png, png_infop info, uint32_t width, uint32_t height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

Error write_error(const std::filesystem::path& path, std::error_code error) {
  return Error(Error::Write{path.string(), error});
}

Error write_error(const std::filesystem::path& path, int error) {
  return write_error(path, std::error_code(error, std::generic_category()));
}

}  // namespace

std::optional<Error> write_png(const Image& image, const std::filesystem::path& path) {
  if (image.stride < image.width ||
      image.pixels.size() < std::size_t{image.stride} * image.height) {
    return Error(Error::Png{"the image holds fewer pixels than its size"});
  }
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    // Rgba is four bytes without padding: a row is its pixels' bytes in order.
    rows[y] = const_cast<png_bytep>(
        reinterpret_cast<const png_byte*>(image.pixels.data() + std::size_t{y} * image.stride));
  }

  std::error_code opened;
  common::FileWriter file = common::FileWriter::open(path, opened);
  if (opened) return write_error(path, opened);
  auto sink = std::make_unique<Sink>();
  sink->fd = file.fd();

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink.get(), on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Error(Error::Png{"cannot create the encoder"});
  }
  png_set_write_fn(png, sink.get(), on_write, on_flush);
  const bool encoded = encode(png, info, image.width, image.height, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!encoded) {
    // A write that failed inside the encoder is the file's failure: it names the path.
    if (sink->write_errno != 0) return write_error(path, sink->write_errno);
    return Error(Error::Png{sink->message});
  }

  // The rest decides whether the whole file reaches `path`: report it. Leaving early drops
  // the writer, which removes its temporary file.
  if (!drain(*sink)) return write_error(path, sink->write_errno);
  if (const std::error_code committed = file.commit()) return write_error(path, committed);
  return std::nullopt;
}

std::optional<Error> save_png(const gpu::Device& device, const gpu::Queue& queue,
                              const gpu::Texture& texture, Extent size, gpu::TextureFormat format,
                              const std::filesystem::path& path) {
  Result<Image> image = read_image(device, queue, texture, size, format);
  if (!image) return image.error();
  return write_png(*image, path);
}

}  // namespace stillcap
