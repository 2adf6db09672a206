/*
 * Builds the GLSL text of the splat shaders from embedded files and makes modules from such text;
 * the two draw sources are put together from a shared part and their own stage, while the compute
 * source is used as embedded.
 */
#include "splats/render/shaders.h"

#include "common/embedded.h"

DOVR_EMBEDDED(splat_shared_shader)
DOVR_EMBEDDED(splat_instanced_draw_shader)
DOVR_EMBEDDED(splat_draw_shader)
DOVR_EMBEDDED(splat_compute_shader)

namespace splats::render {

namespace {

std::string_view text(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// The draw modules share the quad size and the fragment stage.
std::string with_shared(std::string_view stage) {
  // GLSL allows only white space and comments before #version, so it has to come ahead of both
  // embedded texts.
  std::string out = "#version 450 core\n";
  out += text(dovr_assets::splat_shared_shader, dovr_assets::splat_shared_shader_size);
  out += stage;
  return out;
}

}  // namespace

std::string instanced_draw_source() {
  return with_shared(text(dovr_assets::splat_instanced_draw_shader, dovr_assets::splat_instanced_draw_shader_size));
}

std::string draw_source() {
  return with_shared(text(dovr_assets::splat_draw_shader, dovr_assets::splat_draw_shader_size));
}

std::string compute_source() {
  return std::string(text(dovr_assets::splat_compute_shader, dovr_assets::splat_compute_shader_size));
}

gpu::ShaderModule shader_module(const gpu::Device& device, std::string label, std::string source) {
  return device.create_shader_module({.label = std::move(label), .source = std::move(source)});
}

}  // namespace splats::render
