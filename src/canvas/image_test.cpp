/*
 * Tests the image types from the bottom up: flag text, checked pixel views, decoding, the slot
 * store and at last the canvas on top of them. Inputs are built in memory, PNGs through the stb
 * writer and other formats as literal bytes, so no test reads a file. Texture lifetimes are
 * observed through the counters of the Void renderer. The last test also keeps a counter outside
 * the renderer, because the canvas takes ownership of it and the final deletion happens while the
 * canvas is being destroyed.
 */
#include "canvas/image.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/void_renderer.h"

namespace canvas {
namespace image_test {
namespace {

TEST(ImageFlags, TextFormRoundTrips) {
  struct Case {
    ImageFlags flags;
    std::string text;
  };
  // Names come out in ascending bit order and the unnamed bits are gathered into a single hex
  // term: 0x308 gives FLIP_Y for bit 8 and 0x300 for the rest. The value 63 sets all six named
  // bits, so no hex term follows.
  const Case cases[] = {
      {ImageFlags::None, ""},
      {ImageFlags::REPEAT_X | ImageFlags::NEAREST, "REPEAT_X | NEAREST"},
      {ImageFlags(64), "0x40"},
      {ImageFlags::FLIP_Y | ImageFlags(0x300), "FLIP_Y | 0x300"},
      {ImageFlags(63), "GENERATE_MIPMAPS | REPEAT_X | REPEAT_Y | FLIP_Y | PREMULTIPLIED | NEAREST"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.flags), c.text);
    Result<ImageFlags> back = parse_image_flags(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back.value(), c.flags) << c.text;
  }
  // An unknown name, a hex prefix without digits and a separator with nothing after it are
  // refused, although a wholly empty text parses as the empty set.
  EXPECT_FALSE(parse_image_flags("REPEAT_Z"));
  EXPECT_FALSE(parse_image_flags("0x"));
  EXPECT_FALSE(parse_image_flags("REPEAT_X |"));
  EXPECT_STREQ(ErrorKind::text(), "canvas error");
}

// A view must hold stride * (height - 1) + width pixels and its stride must cover a row.
TEST(ImageSource, RefusesViewsThatWouldReadPastTheirSlice) {
  struct Case {
    PixelFormat format;
    size_t bytes;
    uint32_t width, height, stride;
    bool ok;
  };
  // Sizes are written as bytes per pixel times pixels. With width 2, height 3 and stride 3 a view
  // needs 3 * 2 + 2 = 8 pixels, so 8 pass and 7 fail. In the last case 32-bit arithmetic would
  // wrap the need to a single pixel, which 100 bytes would satisfy, so the refusal shows that the
  // sum is not wrapped.
  const Case cases[] = {
      {PixelFormat::Rgba8, 4 * 6, 2, 3, 2, true},
      {PixelFormat::Rgba8, 4 * 6 - 1, 2, 3, 2, false},     // one byte short
      {PixelFormat::Rgba8, 4 * 8, 2, 3, 3, true},          // the last row needs no padding
      {PixelFormat::Rgba8, 4 * 7, 2, 3, 3, false},
      {PixelFormat::Rgb8, 3 * 4, 2, 2, 1, false},          // stride below the width
      {PixelFormat::Gray8, 0, 0, 0, 0, false},             // stride 0
      {PixelFormat::Gray8, 0, 0, 5, 1, false},             // five rows need four pixels
      {PixelFormat::Gray8, 0, 4, 0, 4, true},              // no rows, nothing to read
      {PixelFormat::Gray8, 100, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false},  // no overflow
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(c.bytes);
    Result<ImageSource> s = ImageSource::make(c.format, pixels, c.width, c.height, c.stride);
    EXPECT_EQ(s.ok(), c.ok) << c.bytes << " " << c.width << "x" << c.height << " stride " << c.stride;
    if (!c.ok) {
      EXPECT_TRUE(s.error() == ErrorKind::InvalidImageSource);
    }
  }
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The stride counts pixels, not bytes: row 1 starts at byte 1 * 4 * 3 = 12 and is one pixel
  // long, which gives 13, 14, 15. The view needs 4 + 1 = 5 pixels, exactly the 15 bytes given.
  const ImageSource s = ImageSource::make(PixelFormat::Rgb8, rgb, 1, 2, 4).value();
  EXPECT_EQ(std::vector<uint8_t>(s.row(1).begin(), s.row(1).end()), (std::vector<uint8_t>{13, 14, 15}));
}

// Encodes a w by h picture whose samples are all 200, with comp channels from 1 to 4, where 2
// means gray with alpha. PNG is lossless, so a decoded sample can be compared with 200 exactly.
std::vector<uint8_t> png_bytes(int w, int h, int comp) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * comp), 200);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        // The writer passes the context pointer back untouched. Appending keeps the result right
        // even if the data arrives in several pieces.
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, comp, pixels.data(), w * comp);
  return out;
}

std::vector<uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(DecodedImage, TakesEightBitGrayRgbAndRgbaOnly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<PixelFormat> format;  // none: UnsupportedImageFormat
  };
  // A binary PGM of 2 by 1 pixels; a maximum of 65535 makes each sample two bytes, hence the four
  // bytes after the header.
  std::vector<uint8_t> pgm16 = text_bytes("P5 2 1 65535\n");
  pgm16.insert(pgm16.end(), {0x12, 0x34, 0x56, 0x78});
  // A Radiance picture of one pixel, stored as three mantissa bytes and a shared exponent.
  std::vector<uint8_t> hdr = text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n");
  hdr.insert(hdr.end(), {128, 128, 128, 129});
  const Case cases[] = {
      {"gray", png_bytes(3, 2, 1), PixelFormat::Gray8},
      {"rgb", png_bytes(3, 2, 3), PixelFormat::Rgb8},
      {"rgba", png_bytes(3, 2, 4), PixelFormat::Rgba8},
      {"gray with alpha", png_bytes(3, 2, 2), std::nullopt},
      {"16-bit", pgm16, std::nullopt},
      {"float", hdr, std::nullopt},
  };
  for (const Case& c : cases) {
    Result<DecodedImage> d = DecodedImage::decode(c.bytes);
    if (c.format) {
      // The streamed part is evaluated only when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(d) << c.name << ": " << d.error().message();
      EXPECT_EQ(d.value().format(), *c.format) << c.name;
      const ImageSource s = d.value().source();
      EXPECT_EQ(s.width(), 3u);
      EXPECT_EQ(s.height(), 2u);
      EXPECT_EQ(s.stride(), 3u);
      EXPECT_EQ(s.row(1)[0], 200);
    } else {
      ASSERT_FALSE(d) << c.name;
      EXPECT_TRUE(d.error() == ErrorKind::UnsupportedImageFormat) << c.name;
    }
  }
  // Bytes that no decoder recognises must give a different error from pictures that are readable
  // but of an unsupported kind, and it must carry a message.
  for (const std::vector<uint8_t>& junk : {std::vector<uint8_t>{}, text_bytes("not an image")}) {
    Result<DecodedImage> d = DecodedImage::decode(junk);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error() == ErrorKind::ImageDecodeError);
    EXPECT_FALSE(d.error().message().empty());
  }
}

TEST(ImageStore, StaleIdsAreRefusedAndClearDeletesEveryTexture) {
  Void renderer;
  ImageStore store;
  store.clear(renderer);  // an empty store deletes nothing
  EXPECT_EQ(renderer.counts().images_alive, 0u);

  const ImageInfo info{4, 4, ImageFlags::None, PixelFormat::Gray8};
  const ImageId old_id = store.alloc(renderer, info).value();
  store.remove(renderer, old_id);
  store.remove(renderer, old_id);  // a stale id does nothing
  EXPECT_EQ(renderer.counts().images_alive, 0u);
  // The freed slot is used again, so both ids have the same index and only the rest of the key can
  // tell them apart. Without that check the old id would reach the new image.
  const ImageId new_id = store.alloc(renderer, info).value();
  EXPECT_EQ(new_id.key.index, old_id.key.index);
  EXPECT_EQ(store.get(old_id), nullptr);

  // 4 x 4 gray pixels of one byte each, the exact size of a packed view, so the update below can
  // fail only because of the id.
  const std::vector<uint8_t> px(16);
  const ImageSource src = ImageSource::packed(PixelFormat::Gray8, px, 4, 4).value();
  const Status stale = store.update(renderer, old_id, src, 0, 0);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error() == ErrorKind::ImageIdNotFound);
  EXPECT_TRUE(store.update(renderer, new_id, src, 0, 0));

  // A second live image, so that clear has more than one texture to delete.
  store.alloc(renderer, info).value();
  EXPECT_EQ(renderer.counts().images_alive, 2u);
  store.clear(renderer);
  EXPECT_EQ(renderer.counts().images_alive, 0u);
  EXPECT_EQ(store.size(), 0u);
}

// Counts deletions where the test can read them after the canvas is gone.
struct DeleteProbe : Void {
  DeleteProbe(uint32_t max, int* deleted) : Void(max), deleted(deleted) {}
  // Counts first, then hands the image on to the base class, which keeps its own bookkeeping.
  void delete_image(std::unique_ptr<RendererImage> image, ImageId id) override {
    ++*deleted;
    Void::delete_image(std::move(image), id);
  }
  // Borrowed: the int must outlive the renderer, so the test declares it before the canvas.
  int* deleted;
};

TEST(CanvasImages, CreateImageChecksSizeAndFormat) {
  int deleted = 0;
  auto owned = std::make_unique<DeleteProbe>(64, &deleted);
  // Taken before the move below empties owned; valid only while the canvas lives, so it is not
  // used after the inner scope.
  Void* renderer = owned.get();
  {
    Canvas canvas = Canvas::make(std::move(owned)).value();
    const std::vector<uint8_t> one = {1, 2, 3, 4};
    const ImageId id =
        canvas.create_image(ImageSource::packed(PixelFormat::Rgba8, one, 1, 1).value(),
                            ImageFlags::NEAREST | ImageFlags::REPEAT_X).value();
    EXPECT_EQ(*canvas.image_info(id),
              (ImageInfo{1, 1, ImageFlags::NEAREST | ImageFlags::REPEAT_X, PixelFormat::Rgba8}));

    // One pixel wider than the limit of 64. The view itself is valid, so the refusal comes from
    // the canvas.
    const std::vector<uint8_t> wide(65 * 4);
    Result<ImageId> too_large =
        canvas.create_image(ImageSource::packed(PixelFormat::Rgba8, wide, 65, 1).value(), ImageFlags::None);
    ASSERT_FALSE(too_large);
    EXPECT_TRUE(too_large.error() == ErrorKind::ImageTooLarge);

    // Four gray bytes make a valid 2 x 2 view, and the store accepts Gray8 in the test above; it
    // is create_image that refuses the format.
    Result<ImageId> gray =
        canvas.create_image(ImageSource::packed(PixelFormat::Gray8, one, 2, 2).value(), ImageFlags::None);
    ASSERT_FALSE(gray);
    EXPECT_TRUE(gray.error() == ErrorKind::UnsupportedImageFormat);
    // Only the first image left a texture and an upload; neither refused call reached the renderer
    // with one.
    EXPECT_EQ(renderer->counts().images_alive, 1u);
    EXPECT_EQ(renderer->counts().updates, 1u);
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);  // dropping the canvas deleted its image
}

}  // namespace
}  // namespace image_test
}  // namespace canvas
