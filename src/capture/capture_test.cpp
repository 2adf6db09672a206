/*
 * Checks reading a GPU texture back into an RGBA image, writing that image as a PNG, and the
 * headless context that supplies a device and render targets. Tests on the fake device look at the
 * recorded calls, so they can show buffer sizes and that rejected input makes no buffer. Tests on
 * a real adapter compare texel values, and their fixtures collect device errors in a shared list
 * that fails the test at teardown. The PNG tests need no device unless they start from a texture;
 * they inspect the file's chunks, its folder and the special files a path may name.
 */
#include "capture/stillcap.h"
#include "capture/test_util.h"
#include "common/test_temporaries.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace capture_test {

namespace {

namespace fs = std::filesystem;
using gpu::TextureFormat;
using stillcap::Error;
using stillcap::Rgba;

// ---- Helpers ----------------------------------------------------------------------------

using captest::read_file;
using captest::run_command;
using captest::TempDir;

// PNG stores its numbers high byte first. The caller must have four readable bytes at p.
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(captest::be(p, 4)); }

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks after the signature, without checking CRCs (pngcheck does).
std::vector<PngChunk> png_chunks(const std::vector<uint8_t>& file) {
  std::vector<PngChunk> out;
  // The signature takes the first 8 bytes. Each chunk then adds 12 bytes around its data: length,
  // type and CRC, 4 each.
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = be32(&file[at]);
    // A chunk cut short ends the walk and is left out, and so are stray bytes after the last whole
    // chunk. Callers that care must compare lengths themselves.
    if (at + 12 + length > file.size()) break;
    PngChunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    out.push_back(std::move(c));
    at += 12 + length;
  }
  return out;
}

// Decodes a PNG into 8-bit RGBA with libpng's simplified reader; empty on failure.
std::vector<uint8_t> decode_rgba(const fs::path& path, uint32_t* width, uint32_t* height) {
  png_image image{};
  // libpng refuses the image unless the version is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The begin call fills in the size and the file's own format. The wanted format must be set
  // after it and before PNG_IMAGE_SIZE, which works out the buffer from both.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  // On failure the caller's width and height keep their old values, since they are set only after
  // a full decode.
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return out;
}

// Writes the four fields in declaration-like order r, g, b, a whatever the texture's format, so
// for a Bgra texture the field r supplies the blue byte.
std::vector<std::byte> texel_bytes(const std::vector<Rgba>& texels) {
  std::vector<std::byte> out;
  for (const Rgba& t : texels) {
    for (uint8_t v : {t.r, t.g, t.b, t.a}) out.push_back(std::byte{v});
  }
  return out;
}

// ---- Devices ----------------------------------------------------------------------------

// A device on llvmpipe (or the machine's GPU) that traces its calls and fails the test on
// any error it reports.
class StillcapGl : public ::testing::Test {
 protected:
  // A failed ASSERT here makes googletest skip the test body, so tests can use device_ and queue_
  // without checking them. The trace is switched on because some tests count buffers.
  void SetUp() override {
    const gpu::Instance instance = gpu::Instance::create({.backend = gpu::Backend::Gl, .debug = true, .trace = true});
    auto adapter = instance.request_adapter();
    ASSERT_TRUE(adapter) << adapter.error();
    auto device = adapter->request_device();
    ASSERT_TRUE(device) << device.error();
    device_ = *device;
    queue_ = device_.queue();
    // The handler holds its own reference to the list, not to the fixture, so it stays valid if
    // the device outlives the test object. Errors are only stored here and become failures in
    // TearDown.
    device_.set_error_handler([errors = errors_](gpu::ErrorKind kind, const std::string& message) {
      errors->push_back(std::string(gpu::error_kind_name(kind)) + ": " + message);
    });
  }
  void TearDown() override {
    for (const auto& e : *errors_) ADD_FAILURE() << "GPU error: " << e;
  }

  // Makes a texture that can be copied from and fills it. It needs width * height texels, top row
  // first, in a format of 4 bytes per texel.
  gpu::Texture texture(uint32_t width, uint32_t height, TextureFormat format,
                       const std::vector<Rgba>& texels) {
    gpu::Texture t = device_.create_texture({
        .label = "source",
        .size = {width, height, 1},
        .format = format,
        .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst,
    });
    const auto bytes = texel_bytes(texels);
    // The upload rows are tight, 12 bytes for a width of 3. The padding to 256 bytes concerns only
    // the copy back into a buffer.
    queue_.write_texture({.texture = t}, bytes, {.offset = 0, .bytes_per_row = width * 4}, {width, height, 1});
    return t;
  }

  gpu::Device device_;
  gpu::Queue queue_;
  std::shared_ptr<std::vector<std::string>> errors_ = std::make_shared<std::vector<std::string>>();
};

// The recording backend: no GL, every call in the trace.
struct FakeDevice {
  gpu::Device device;
  gpu::Queue queue;
  gpu::Texture texture;

  // With no limits given the device gets its defaults; a test passes a small max_buffer_size to
  // reach the size check with small images.
  explicit FakeDevice(std::optional<gpu::Limits> limits = std::nullopt) {
    const gpu::Instance instance = gpu::Instance::create({.backend = gpu::Backend::Fake});
    device = instance.request_adapter()->request_device({.required_limits = limits}).value();
    queue = device.queue();
    // One texture serves every test on this device. The tests pass read_image the size and format
    // they want to try, which need not match these.
    texture = device.create_texture({.label = "source",
                                     .size = {1920, 1080, 1},
                                     .format = TextureFormat::Rgba8Unorm,
                                     .usage = gpu::TextureUsage::CopySrc});
    // Unlike the fixtures with a shared list, this fails the test at the moment the error is
    // reported.
    device.set_error_handler([](gpu::ErrorKind, const std::string& message) {
      ADD_FAILURE() << "GPU error: " << message;
    });
  }
  // Counts the read-back buffers made so far, by label. Comparing two counts shows whether a call
  // got as far as making one.
  std::size_t readback_buffers() const {
    return device.trace().count(gpu::CallKind::CreateBuffer, "stillcap_readback");
  }
};

// ---- Read-back --------------------------------------------------------------------------

TEST(StillcapLayout, RowsArePaddedToTheCopyAlignmentIn64Bits) {
  // A row is width * 4 rounded up to a multiple of 256. Width 65 needs 260 bytes and so takes 512;
  // 1920 needs 7680, which is already 30 * 256. The largest width needs 17179869180 bytes and
  // rounds up by 4.
  const struct {
    uint32_t width;
    uint64_t row;
  } cases[] = {
      {1, 256}, {64, 256}, {65, 512}, {100, 512}, {1920, 7680},
      // 2^30 * 4 wraps to 0 in 32 bits.
      {1u << 30, uint64_t{1} << 32},
      {0xFFFFFFFFu, 17179869184},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stillcap::padded_row_bytes(c.width), c.row) << "width " << c.width;
  }
}

TEST(StillcapLayout, TheCopyUsesOnePaddedBufferAndOneEncoder) {
  FakeDevice fake;
  auto image = stillcap::read_image(fake.device, fake.queue, fake.texture, {1920, 1080},
                                    TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(image) << image.error().message();
  const auto buffers = fake.device.trace().of(gpu::CallKind::CreateBuffer);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].label, "stillcap_readback");
  // 7680 bytes a row times 1080 rows; this width needs no padding.
  EXPECT_EQ(buffers[0].size, 8294400u);
  EXPECT_EQ(fake.device.trace().count(gpu::CallKind::CreateCommandEncoder, "stillcap_copy"), 1u);
  EXPECT_EQ(fake.device.trace().count(gpu::CallKind::CopyTextureToBuffer), 1u);
  // The buffer must be unmapped once the pixels have been copied out.
  EXPECT_EQ(fake.device.trace().count(gpu::CallKind::UnmapBuffer), 1u);
  // The stride counts pixels, not bytes.
  EXPECT_EQ(image->stride, 1920u);
  EXPECT_EQ(image->pixels.size(), 1920u * 1080u);
}

TEST(StillcapLayout, EmptyOrOversizeReadsFailBeforeAnyGpuCall) {
  // 64 pixels make a 256-byte row: four rows fit in 1024 bytes.
  gpu::Limits limits;
  limits.max_buffer_size = 1024;
  FakeDevice fake(limits);
  // A width of 65 takes 512 bytes a row, so two rows fill the 1024 bytes exactly and are allowed,
  // while three need 1536. The last case needs about 2^66 bytes, more than 64 bits can hold, and
  // must still come out as a size error.
  const struct {
    stillcap::Extent size;
    bool ok;
  } cases[] = {
      {{64, 4}, true},      {{64, 5}, false},          {{65, 2}, true},
      {{65, 3}, false},     {{0, 1}, false},           {{1, 0}, false},
      {{1u << 30, 1}, false},  // the row wraps to 0 bytes in 32-bit arithmetic
      {{0xFFFFFFFFu, 0xFFFFFFFFu}, false},
  };
  for (const auto& c : cases) {
    // Accepted cases add buffers to the same trace, so a rejected one is compared with the count
    // just before it and not with zero.
    const std::size_t before = fake.readback_buffers();
    auto image = stillcap::read_image(fake.device, fake.queue, fake.texture, c.size,
                                      TextureFormat::Rgba8Unorm);
    const std::string what = std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
    if (c.ok) {
      EXPECT_TRUE(image) << what;
      continue;
    }
    ASSERT_FALSE(image) << what;
    EXPECT_EQ(image.error().kind(), Error::Kind::Size) << what;
    EXPECT_EQ(fake.readback_buffers(), before) << what;
  }
}

TEST(StillcapLayout, AnUnsupportedFormatFailsBeforeAnyGpuCallAndWritesNoFile) {
  FakeDevice fake;
  TempDir dir;
  // Creating the device and its texture may already have left calls in the trace. The total is
  // taken after that and compared at the end, so it covers the reads and the save alike.
  const std::size_t calls = fake.device.trace().calls().size();
  for (TextureFormat f : {TextureFormat::Rgba16Float, TextureFormat::R8Unorm, TextureFormat::Depth32Float}) {
    auto image = stillcap::read_image(fake.device, fake.queue, fake.texture, {4, 4}, f);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().kind(), Error::Kind::Format);
  }
  auto image = stillcap::read_image(fake.device, fake.queue, fake.texture, {4, 4}, TextureFormat::Rgba16Float);
  EXPECT_EQ(image.error().message(),
            "unsupported texture format Rgba16Float; use an 8-bit Rgba8 or Bgra8 format");

  const fs::path out = dir.path() / "never.png";
  // save_png returns an error or nothing, so a true value here means that it failed. read_image is
  // the other way round: true means there is an image.
  auto saved = stillcap::save_png(fake.device, fake.queue, fake.texture, {4, 4}, TextureFormat::Rgba16Float, out);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind(), Error::Kind::Format);
  // An empty folder rules out a leftover temporary as well as the PNG itself.
  EXPECT_TRUE(dir.names().empty());
  EXPECT_EQ(fake.device.trace().calls().size(), calls);
}

TEST_F(StillcapGl, OneRowOfAHundredTexelsReadsBackThroughA512ByteRow) {
  std::vector<Rgba> texels;
  for (int i = 0; i < 100; ++i) {
    // The casts wrap modulo 256: texel 50 is 50, 205, 94, 138. Red differs in every texel, so a
    // shifted or repeated one would show.
    texels.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 13)});
  }
  const gpu::Texture t = texture(100, 1, TextureFormat::Rgba8Unorm, texels);
  auto image = stillcap::read_image(device_, queue_, t, {100, 1}, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(image->width, 100u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->pixels, texels);
  const auto buffers = device_.trace().of(gpu::CallKind::CreateBuffer);
  // The texture upload must not appear as a buffer of its own, so the one entry is the read-back:
  // 400 bytes of texels padded to 512.
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].label, "stillcap_readback");
  EXPECT_EQ(buffers[0].size, 512u);
}

TEST_F(StillcapGl, RowsComeBackTopFirstWithThePaddingDropped) {
  // 3 x 4: 12 bytes of each 256-byte row are texels.
  std::vector<Rgba> texels;
  for (uint8_t y = 0; y < 4; ++y) {
    // Blue is 10 * y + x, so row 2, column 1 holds 21. No two texels are equal, and swapped rows
    // or columns would be caught.
    for (uint8_t x = 0; x < 3; ++x) texels.push_back({x, y, uint8_t(10 * y + x), 255});
  }
  const gpu::Texture t = texture(3, 4, TextureFormat::Rgba8Unorm, texels);
  auto image = stillcap::read_image(device_, queue_, t, {3, 4}, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(image) << image.error().message();
  // The padded row has room for 64 pixels, but the image keeps only the 3 real ones.
  EXPECT_EQ(image->stride, 3u);
  EXPECT_EQ(image->pixels, texels);
}

TEST_F(StillcapGl, EightBitFormatsReadBackAsRgbaWithoutColourConversion) {
  // Texel bytes 10, 20, 30, 40 in the format's own order.
  const struct {
    TextureFormat format;
    Rgba expected;
  } cases[] = {
      {TextureFormat::Rgba8Unorm, {10, 20, 30, 40}},
      {TextureFormat::Rgba8UnormSrgb, {10, 20, 30, 40}},
      {TextureFormat::Bgra8Unorm, {30, 20, 10, 40}},
      {TextureFormat::Bgra8UnormSrgb, {30, 20, 10, 40}},
  };
  for (const auto& c : cases) {
    // The same four bytes go up for every format. In a Bgra texture the first byte is blue, so 10
    // comes back in b and 30 in r. The Srgb formats expect the same numbers as the plain ones,
    // which shows that no transfer curve is applied.
    const gpu::Texture t = texture(5, 3, c.format, std::vector<Rgba>(15, Rgba{10, 20, 30, 40}));
    auto image = stillcap::read_image(device_, queue_, t, {5, 3}, c.format);
    ASSERT_TRUE(image) << gpu::format_name(c.format) << ": " << image.error().message();
    EXPECT_EQ(image->pixels, std::vector<Rgba>(15, c.expected)) << gpu::format_name(c.format);
  }
}

// ---- The headless context ---------------------------------------------------------------

class HeadlessContext : public ::testing::Test {
 protected:
  void SetUp() override {
    auto headless = stillcap::Headless::blocking();
    ASSERT_TRUE(headless) << headless.error().message();
    headless_ = *headless;
    // Collects device errors for TearDown. A test that expects an Error value therefore also
    // checks that the device itself reported nothing.
    headless_.device.set_error_handler([errors = errors_](gpu::ErrorKind, const std::string& message) {
      errors->push_back(message);
    });
  }
  void TearDown() override {
    for (const auto& e : *errors_) ADD_FAILURE() << "GPU error: " << e;
  }

  // The target cleared to `colour` by one render pass.
  void clear(const stillcap::Target& target, gpu::Color colour) {
    const gpu::CommandEncoder encoder = headless_.device.create_command_encoder({.label = "clear"});
    // The pass draws nothing: its load operation does the clearing, and end() closes the pass,
    // which must happen before the encoder is finished.
    encoder.begin_render_pass({.label = "clear",
                               .color_attachments = {{.view = target.view,
                                                      .load_op = gpu::LoadOp::Clear,
                                                      .clear_value = colour}}})
        .end();
    headless_.queue.submit(encoder.finish());
  }

  stillcap::Headless headless_;
  std::shared_ptr<std::vector<std::string>> errors_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(HeadlessContext, KeepsWebGpuDefaultLimitsButTheAdaptersTextureSizes) {
  // Buffer and binding limits are compared with fixed numbers, so a stronger adapter must not
  // raise them. Only the texture dimensions follow the adapter, which lets large images through.
  const gpu::Limits& limits = headless_.device.limits();
  const gpu::Limits adapter = headless_.adapter.limits();
  EXPECT_EQ(limits.max_buffer_size, 268435456u);
  EXPECT_EQ(limits.max_storage_buffer_binding_size, 134217728u);
  EXPECT_EQ(limits.max_uniform_buffer_binding_size, 65536u);
  EXPECT_EQ(limits.max_bind_groups, 4u);
  EXPECT_EQ(limits.max_color_attachments, 8u);
  EXPECT_EQ(limits.max_texture_dimension_1d, adapter.max_texture_dimension_1d);
  EXPECT_EQ(limits.max_texture_dimension_2d, adapter.max_texture_dimension_2d);
  EXPECT_EQ(limits.max_texture_dimension_3d, adapter.max_texture_dimension_3d);
  EXPECT_EQ(headless_.queue, headless_.device.queue());
}

TEST_F(HeadlessContext, ClearedTargetsReadBackInRgbaOrder) {
  // The colours use only 0 and 1, which become 0 and 255 with or without the sRGB curve, so the
  // expected bytes hold for both kinds of format. The case with alpha 0 keeps its blue at 255,
  // showing that colour is not multiplied by alpha.
  const struct {
    TextureFormat format;
    gpu::Color colour;
    Rgba expected;
  } cases[] = {
      {TextureFormat::Rgba8Unorm, {1, 0, 0, 1}, {255, 0, 0, 255}},
      {TextureFormat::Bgra8Unorm, {1, 0, 0, 1}, {255, 0, 0, 255}},
      {TextureFormat::Bgra8Unorm, {0, 0, 1, 0}, {0, 0, 255, 0}},
      {TextureFormat::Bgra8UnormSrgb, {0, 1, 0, 1}, {0, 255, 0, 255}},
  };
  for (const auto& c : cases) {
    auto target = headless_.target(7, 5, c.format);
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ(target->texture.label(), "stillcap_target");
    // An exact match: a usage flag added to targets must be added here too.
    EXPECT_EQ(target->texture.usage(), gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc);
    EXPECT_EQ(target->texture.mip_level_count(), 1u);
    clear(*target, c.colour);
    auto image = headless_.read_image(*target);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->pixels, std::vector<Rgba>(35, c.expected)) << gpu::format_name(c.format);
  }
}

TEST_F(HeadlessContext, TargetsOfNoOrOversizeAreErrors) {
  const uint32_t max = headless_.device.limits().max_texture_dimension_2d;
  // One step past the device's limit in either direction, and zero in either direction. Each must
  // return a Size error before the device complains, or TearDown fails the test.
  for (auto [w, h] : {std::pair{0u, 4u}, {4u, 0u}, {max + 1, 4u}, {4u, max + 1}}) {
    auto target = headless_.target(w, h, TextureFormat::Rgba8Unorm);
    ASSERT_FALSE(target) << w << "x" << h;
    EXPECT_EQ(target.error().kind(), Error::Kind::Size);
  }
}

// Sets an environment variable for the scope and restores the old value.
class ScopedEnv {
 public:
  // Keeps the name's pointer, not a copy, so the name must outlive the object; the tests pass
  // literals. The environment belongs to the whole process, so no other thread should use it
  // meanwhile.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may overwrite the storage that getenv points
    // to.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // An unset variable and one set to an empty text are different states, and the optional keeps
    // them apart: the first is removed again, the second restored.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HeadlessAdapter, AnAdapterNameThatNothingMatchesIsAnAdapterError) {
  ScopedEnv env("DOVR_GPU_ADAPTER", "no-such-adapter-anywhere");
  auto headless = stillcap::Headless::blocking();
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().kind(), Error::Kind::Adapter);
  const std::string text = headless.error().message();
  const std::string prefix = "no compatible GPU adapter found: ";
  // rfind from position 0 can match only at the start, so this asks whether the text begins with
  // the prefix. The search from position 1 then finds a second copy, as when an already worded
  // message is wrapped again.
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_EQ(text.find(prefix, 1), std::string::npos) << "prefix given twice: " << text;
}

TEST(HeadlessAdapter, TheAdapterNameMatchesAnyPartInAnyCase) {
  std::string name;
  {
    // The inner scope releases this first context before the second is opened; only the adapter's
    // name is kept.
    auto any = stillcap::Headless::blocking();
    ASSERT_TRUE(any) << any.error().message();
    name = any->adapter.info().name;
  }
  // Three characters are the fewest that leave something after both ends are cut off.
  ASSERT_GE(name.size(), 3u);
  // Drops the first and last characters, so a match on the whole name or on its start would not be
  // enough: "abcde" becomes "BCD" after the next step.
  std::string part = name.substr(1, name.size() - 2);
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes;
  // hence the inner cast.
  for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ScopedEnv env("DOVR_GPU_ADAPTER", part.c_str());
  auto chosen = stillcap::Headless::blocking();
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_EQ(chosen->adapter.info().name, name);
}

// ---- Errors -----------------------------------------------------------------------------

TEST(StillcapError, EachVariantShowsOneLine) {
  // Each case builds an Error from one payload type and fixes its full wording. The text after the
  // path in the Write case comes from the system's message for ENOSPC, so it follows the platform.
  const struct {
    Error error;
    const char* text;
  } cases[] = {
      {Error(Error::Adapter{"none here"}), "no compatible GPU adapter found: none here"},
      {Error(Error::Device{"lost"}), "failed to create device: lost"},
      {Error(Error::Poll{"timeout"}), "failed to poll device: timeout"},
      {Error(Error::Map{"receiving on a closed channel"}),
       "failed to map read-back buffer: receiving on a closed channel"},
      {Error(Error::Format{TextureFormat::Depth24PlusStencil8}),
       "unsupported texture format Depth24PlusStencil8; use an 8-bit Rgba8 or Bgra8 format"},
      {Error(Error::Write{"shots/a.png", std::error_code(ENOSPC, std::system_category())}),
       "failed to write shots/a.png: No space left on device"},
      {Error(Error::Png{"Invalid image width in IHDR"}), "png encoding failed: Invalid image width in IHDR"},
      {Error(Error::Size{0, 9, "the width and height must be at least 1"}),
       "unsupported image size 0x9: the width and height must be at least 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// ---- PNG files --------------------------------------------------------------------------

TEST_F(StillcapGl, ATwoByTwoPngHoldsOnlyHeaderDataAndEndAndDecodesToTheSameBytes) {
  // Alphas of 255, 128, 1 and 0 would expose any multiplying of colour by alpha. The last texel
  // must keep 12, 34, 56 although it is fully transparent.
  const std::vector<Rgba> texels = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 1}, {12, 34, 56, 0}};
  const gpu::Texture t = texture(2, 2, TextureFormat::Rgba8UnormSrgb, texels);
  TempDir dir;
  const fs::path out = dir.path() / "two.png";
  auto saved = stillcap::save_png(device_, queue_, t, {2, 2}, TextureFormat::Rgba8UnormSrgb, out);
  ASSERT_FALSE(saved) << saved->message();
  EXPECT_EQ(dir.names(), std::vector<std::string>{"two.png"});

  const std::vector<uint8_t> file = read_file(out);
  const std::vector<PngChunk> chunks = png_chunks(file);
  std::vector<std::string> types;
  std::vector<uint8_t> zdata;
  for (const auto& c : chunks) {
    // An encoder may split the picture over several IDAT chunks. Runs of one type count once, so
    // IHDR, IDAT, IDAT, IEND still gives three entries.
    if (types.empty() || types.back() != c.type) types.push_back(c.type);
    // The IDAT chunks together hold one zlib stream, so their data must be joined before it is
    // inflated.
    if (c.type == "IDAT") zdata.insert(zdata.end(), c.data.begin(), c.data.end());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  ASSERT_EQ(chunks.front().data.size(), 13u);
  const uint8_t* ihdr = chunks.front().data.data();
  EXPECT_EQ(be32(ihdr), 2u);
  EXPECT_EQ(be32(ihdr + 4), 2u);
  EXPECT_EQ(ihdr[8], 8);   // bit depth
  EXPECT_EQ(ihdr[9], 6);   // RGBA
  EXPECT_EQ(ihdr[12], 0);  // not interlaced

  // Each of the 2 rows is a filter byte and 2 * 4 bytes of pixels, 18 bytes in all, so the filter
  // bytes stand at 0 and 9.
  std::vector<uint8_t> raw(2 * (1 + 8));
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, zdata.data(), zdata.size()), Z_OK);
  ASSERT_EQ(raw_size, raw.size());
  // Filter type 1 is Sub, which stores each byte as its difference from the pixel to the left. A
  // change of the encoder's filter setting shows up here even though the decoded picture stays the
  // same.
  EXPECT_EQ(raw[0], 1) << "row 0 filter";
  EXPECT_EQ(raw[9], 1) << "row 1 filter";

  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> decoded = decode_rgba(out, &w, &h);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(decoded, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 1, 12, 34, 56, 0}));

  // The library checks above have already run, and a failure among them still counts when the rest
  // is skipped.
  if (std::string(DOVR_PNGCHECK).empty()) GTEST_SKIP() << "pngcheck is not installed (tools/setup installs it)";
  int status = 0;
  // The quotes keep a path with spaces in one piece, and 2>&1 brings error output into the report
  // that failures print.
  const std::string report = run_command(std::string(DOVR_PNGCHECK) + " -vv '" + out.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
  for (const char* other : {"sRGB", "gAMA", "pHYs", "tEXt", "iCCP", "zTXt", "iTXt", "tIME"}) {
    EXPECT_EQ(report.find(std::string("chunk ") + other), std::string::npos) << report;
  }
}

TEST(StillcapPng, ReplacingALargerFileLeavesExactlyTheNewPng) {
  TempDir dir;
  const fs::path out = dir.path() / "shot.png";
  {
    std::ofstream junk(out, std::ios::binary);
    // Far longer than the new PNG, so writing over it without cutting it off would leave a tail of
    // x.
    junk << std::string(100000, 'x');
  }
  stillcap::Image image{3, 2, 3, std::vector<Rgba>(6, Rgba{1, 2, 3, 4})};
  auto written = stillcap::write_png(image, out);
  ASSERT_FALSE(written) << written->message();
  const std::vector<uint8_t> file = read_file(out);
  const std::vector<PngChunk> chunks = png_chunks(file);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back().type, "IEND");
  // The signature plus 12 bytes and the data of each chunk must add up to the whole file. This
  // catches trailing bytes, which png_chunks passes over in silence.
  std::size_t length = 8;
  for (const auto& c : chunks) length += 12 + c.data.size();
  EXPECT_EQ(file.size(), length);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"shot.png"}) << "no temporary file is left";
}

TEST(StillcapPng, APathInAMissingFolderIsAWriteErrorNamingThePathAsGiven) {
  TempDir dir;
  const fs::path out = dir.path() / "missing" / "x.png";
  stillcap::Image image{1, 1, 1, {Rgba{9, 9, 9, 9}}};
  auto written = stillcap::write_png(image, out);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind(), Error::Kind::Write);
  // The message must carry the path the caller gave, not the name of a temporary file.
  EXPECT_EQ(written->message(), "failed to write " + out.string() + ": No such file or directory");
  // The missing folder must not be created on the way either.
  EXPECT_TRUE(dir.names().empty());
}

TEST(StillcapPng, AnEncoderFailureLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path out = dir.path() / "keep.png";
  {
    std::ofstream old(out, std::ios::binary);
    old << "old";
  }
  // libpng rejects a zero width.
  stillcap::Image image{0, 1, 0, {}};
  auto written = stillcap::write_png(image, out);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind(), Error::Kind::Png);
  // Only the prefix is compared, as the rest is libpng's own wording.
  EXPECT_EQ(written->message().rfind("png encoding failed: ", 0), 0u);
  // The old bytes survive only if the target is left alone until encoding has succeeded.
  EXPECT_EQ(read_file(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.png"});
}

// A picture larger than the encoder's buffer meets the full device while it is encoded: still
// the file's error, naming the path.
TEST(StillcapPng, AWriteFailingInsideTheEncoderNamesThePath) {
  std::vector<Rgba> noise(128 * 128);
  uint32_t x = 12345;
  for (Rgba& p : noise) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the noise is the same on every run.
    // The lowest bits of such a generator repeat quickly, so the colours come from bits 8 and up.
    x = x * 1664525u + 1013904223u;
    p = Rgba{static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 8), 255};
  }
  // The picture is 65536 bytes before compression, three quarters of them noise that hardly
  // shrinks, so output must be flushed while encoding is still going on.
  const stillcap::Image image{128, 128, 128, std::move(noise)};
  auto written = stillcap::write_png(image, "/dev/full");
  ASSERT_TRUE(written);
  // The write fails inside a libpng call, yet the kind must be Write and not Png, and the system's
  // reason must survive.
  EXPECT_EQ(written->kind(), Error::Kind::Write);
  EXPECT_EQ(written->message(), "failed to write /dev/full: No space left on device");
}

// The picture reaches its path whole whatever stands there: a temporary left by a killed run
// is removed (one of a writer still running stays), a link keeps pointing at its replaced file, a FIFO's reader
// gets the whole PNG and the FIFO stays, so does a pipe's behind /dev/fd, a full device fails with its error and stays a
// device, and a folder is refused by name.
TEST(StillcapPng, WritesWholeWhateverStandsAtThePath) {
  TempDir dir;
  stillcap::Image image{3, 2, 3, std::vector<Rgba>(6, Rgba{1, 2, 3, 4})};
  const fs::path plain = dir / "plain.png";
  // The two temporaries differ only in their process id: this one belongs to a process that is
  // gone, the next to this test, which is running. The unnamed stream closes at the end of the
  // statement, so the file is complete before write_png looks for it.
  std::ofstream(common::testing::temporary_of(plain, common::testing::gone_pid())) << "left by a killed run";
  const fs::path running = common::testing::temporary_of(plain, ::getpid());
  std::ofstream(running) << "still being written";
  auto written = stillcap::write_png(image, plain);
  ASSERT_FALSE(written) << written->message();
  // These bytes are the reference for the link, the FIFO and the pipe below, which must all
  // receive the same PNG.
  const std::vector<uint8_t> png = read_file(plain);
  EXPECT_EQ(common::testing::names_in(dir.path()), (std::set<std::string>{"plain.png", running.filename().string()}));

  std::ofstream(dir / "real.png") << "old";
  // The relative target is resolved from the link's own folder, not from the working directory.
  fs::create_symlink("real.png", dir / "link.png");
  written = stillcap::write_png(image, dir / "link.png");
  ASSERT_FALSE(written) << written->message();
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_EQ(read_file(dir / "real.png"), png);

  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> heard;
  // Opening a FIFO normally blocks until the other end is opened too, so the reader needs a thread
  // of its own.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    heard.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  written = stillcap::write_png(image, fifo);
  // The join must come before heard is read and before the ASSERT: leaving the test with a
  // joinable thread would end the process.
  reader.join();
  ASSERT_FALSE(written) << written->message();
  EXPECT_EQ(heard, png);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // /dev/stdout on a pipe: a link through /proc to a pipe with no name on disk.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::vector<uint8_t> piped;
  std::thread drain([&] {
    uint8_t buffer[4096];
    // read returns 0 only when no write end is open any more, so this loop runs until the test
    // closes its own.
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) piped.insert(piped.end(), buffer, buffer + n);
  });
  written = stillcap::write_png(image, "/dev/fd/" + std::to_string(ends[1]));
  ::close(ends[1]);
  // Joining before ends[1] was closed would wait forever, as drain would never see the end of its
  // input. The read end stays open until drain has finished with it.
  drain.join();
  ::close(ends[0]);
  ASSERT_FALSE(written) << written->message();
  EXPECT_EQ(piped, png);

  written = stillcap::write_png(image, "/dev/full");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind(), Error::Kind::Write);
  EXPECT_EQ(written->message(), "failed to write /dev/full: No space left on device");
  // Had the PNG been moved into place by a rename, the path would now be a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  const fs::path folder = dir / "folder.png";
  fs::create_directory(folder);
  written = stillcap::write_png(image, folder);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind(), Error::Kind::Write);
  // The folder appears twice: once as the path that failed and once inside the reason.
  EXPECT_EQ(written->message(), "failed to write " + folder.string() + ": " + folder.string() + " is a directory");
  EXPECT_TRUE(fs::is_directory(folder));
  // No temporary beside any of them.
  EXPECT_EQ(common::testing::names_in(dir.path()), (std::set<std::string>{"folder.png", "link.png", "pipe.png",
                                                                           "plain.png", running.filename().string(),
                                                                           "real.png"}));
}

}  // namespace

}  // namespace capture_test
