/*
 * Gives GPU tests a headless device, copies GPU memory back to the CPU and runs shader text
 * through glslangValidator. Both read-backs take the same path: copy into a staging buffer,
 * submit, map, poll the device, take the bytes out, unmap. A failed map gives an empty vector, so
 * callers should check the size before indexing. Errors reported by the device gather in a list
 * shared with the test. The shader check needs no device and keeps its results for the life of the
 * process.
 */
#include "gpu/testing.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "common/test_dir.h"

namespace gpu::testing {

void shader_cache_for_tests() {
  // Tests leave the cache in $HOME alone: they stay independent of it. A cache folder that
  // the test run names (MESA_SHADER_CACHE_DIR, as tools/test does) is the run's own, and
  // serves every test of the run: each shader is compiled once, not once a process.
  if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

namespace {

// Runs during static initialisation, so the environment is set before main() starts. The comma
// expression turns a void call into an initialiser.
const bool kShaderCacheSet = (shader_cache_for_tests(), true);

}  // namespace

Result<Headless> headless(Backend backend) {
  Headless h;
  h.instance = Instance::create({.backend = backend, .debug = true});
  auto adapter = h.instance.request_adapter();
  if (!adapter) return Error{adapter.error()};
  h.adapter = *adapter;
  auto device = h.adapter.request_device();
  if (!device) return Error{device.error()};
  h.device = *device;
  h.queue = h.device.queue();
  h.errors = std::make_shared<std::vector<std::string>>();
  // The handler holds its own shared_ptr to the list, so the list stays valid when the Headless is
  // moved or dropped before the device's last error.
  h.device.set_error_handler([errors = h.errors](ErrorKind kind, const std::string& message) {
    errors->push_back(std::string(error_kind_name(kind)) + ": " + message);
  });
  return h;
}

std::vector<std::byte> read_buffer(const Device& device, const Buffer& buffer) {
  const uint64_t size = (buffer.size() + 3) / 4 * 4;
  Buffer staging = device.create_buffer(
      {.label = "read_buffer", .size = size, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder({.label = "read_buffer"});
  encoder.copy_buffer_to_buffer(buffer, 0, staging, 0, buffer.size() / 4 * 4);
  device.queue().submit(encoder.finish());
  bool mapped = false;
  // The callback writes to a local by reference. The test of `mapped` below relies on poll(true)
  // having run it by then.
  staging.map_async(MapMode::Read, 0, std::nullopt,
                    [&](std::optional<Error> error) { mapped = !error; });
  device.poll(true);
  if (!mapped) return {};
  auto range = staging.mapped_range();
  std::vector<std::byte> out(range.begin(), range.begin() + static_cast<std::ptrdiff_t>(buffer.size()));
  staging.unmap();
  return out;
}

std::vector<std::byte> read_texture(const Device& device, const Texture& texture,
                                    TextureAspect aspect, uint32_t mip_level) {
  const uint32_t texel = copy_texel_size(texture.format(), aspect);
  // Each mip level halves the size, but never below one texel: a 64x36 texture at level 6 is 1x1,
  // as 36 >> 6 would be 0.
  const uint32_t w = std::max(1u, texture.width() >> mip_level);
  const uint32_t h = std::max(1u, texture.height() >> mip_level);
  // Depth shrinks with the mip level for 3D textures alone; for the other dimensions one layer is
  // copied.
  const uint32_t d = texture.dimension() == TextureDimension::D3
                         ? std::max(1u, texture.depth_or_array_layers() >> mip_level)
                         : 1;
  const uint32_t row = w * texel;
  // Rows in the staging buffer start at multiples of the copy alignment. With an alignment of 256,
  // a row of 144 bytes would take 256 and one of 260 would take 512.
  const uint32_t padded = (row + kCopyBytesPerRowAlignment - 1) / kCopyBytesPerRowAlignment *
                          kCopyBytesPerRowAlignment;
  Buffer staging = device.create_buffer({.label = "read_texture",
                                         .size = uint64_t{padded} * h * d,
                                         .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder({.label = "read_texture"});
  encoder.copy_texture_to_buffer({.texture = texture, .mip_level = mip_level, .aspect = aspect},
                                 {.buffer = staging, .layout = {0, padded, h}}, {w, h, d});
  device.queue().submit(encoder.finish());
  bool mapped = false;
  staging.map_async(MapMode::Read, 0, std::nullopt,
                    [&](std::optional<Error> error) { mapped = !error; });
  device.poll(true);
  if (!mapped) return {};
  auto range = staging.mapped_range();
  std::vector<std::byte> out;
  out.reserve(std::size_t{row} * h * d);
  for (uint32_t z = 0; z < d; ++z) {
    for (uint32_t y = 0; y < h; ++y) {
      // Slices lie h padded rows apart, as the copy layout asked. Copying `row` bytes from each
      // padded start leaves the padding out of the result.
      const auto* start = range.data() + (std::size_t{z} * h + y) * padded;
      out.insert(out.end(), start, start + row);
    }
  }
  staging.unmap();
  return out;
}

std::string check_glsl(std::string_view source, ShaderStage stage, std::string_view entry_point) {
  const char* stage_flag = stage == ShaderStage::Vertex     ? "vert"
                           : stage == ShaderStage::Fragment ? "frag"
                                                            : "comp";
  // The checker takes a while to start: remember what it said about each text.
  static std::map<std::string, std::string> seen;
  // The key is made from the final text, so the same source with another entry point or stage is
  // checked anew. The map has no lock: call this from one thread at a time.
  const std::string text = glsl_stage_source(source, stage, entry_point);
  const std::string key = std::string(stage_flag) + '\n' + text;
  if (auto it = seen.find(key); it != seen.end()) return it->second;
  const common::testing::TestDir dir("dovr-glsl");
  const std::string path = (dir / "shader.glsl").string();
  // The temporary stream is destroyed at the end of this condition, which closes the file before
  // the validator opens it.
  if (!(std::ofstream(path, std::ios::binary) << text)) return "cannot write the shader text";
  // -l links the stage, which brings out a missing main, and -S names the stage because the .glsl
  // ending does not. 2>&1 brings stderr into the pipe too.
  const std::string command =
      std::string("'") + DOVR_GLSLANG_VALIDATOR + "' -l -S " + stage_flag + " '" + path + "' 2>&1";
  std::string output;
  // Stays -1 when popen fails, so that case ends in the "did not run" message and not in a pass.
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    status = pclose(pipe);
  }
  // An empty string means a pass, so whatever a successful run printed is dropped. The next line
  // keeps the reverse true: a failure without output still gets a text.
  if (status == 0) output.clear();
  if (status != 0 && output.empty()) output = "glslangValidator did not run (" + command + ")";
  seen.emplace(key, output);
  return output;
}

}  // namespace gpu::testing
