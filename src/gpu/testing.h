#pragma once
// Test support: headless devices that collect their errors, texture read-back, and the
// glslangValidator check of shader text as the GL compiler receives it. A program that links
// this library runs with Mesa's on-disk shader cache off (MESA_SHADER_CACHE_DISABLE unless set),
// unless the run names a cache folder of its own (MESA_SHADER_CACHE_DIR).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu.h"

namespace gpu::testing {

// Mesa's on-disk shader cache for a test: the folder MESA_SHADER_CACHE_DIR names, else off.
void shader_cache_for_tests();

// A device on the first headless adapter (llvmpipe on a machine without a GPU), with GL
// debug output on. Every error the device reports is appended to `errors`.
struct Headless {
  Instance instance{};
  Adapter adapter{};
  Device device{};
  Queue queue{};
  std::shared_ptr<std::vector<std::string>> errors{};
};
Result<Headless> headless(Backend backend = Backend::Gl);

// The texels of one mip level (one aspect), tightly packed, row 0 first.
std::vector<std::byte> read_texture(const Device& device, const Texture& texture,
                                    TextureAspect aspect = TextureAspect::All,
                                    uint32_t mip_level = 0);
// The bytes of a buffer (it needs the copy-source usage).
std::vector<std::byte> read_buffer(const Device& device, const Buffer& buffer);

// Runs glslangValidator on glsl_stage_source(source, stage, entry_point): its messages
// when the text is rejected (or the checker cannot run), empty when it passes.
std::string check_glsl(std::string_view source, ShaderStage stage,
                       std::string_view entry_point = "main");

}  // namespace gpu::testing
