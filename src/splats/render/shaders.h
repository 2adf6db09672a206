#pragma once
// The splat drawing shaders (GLSL 4.50) and the one way both paths make their modules.

#include <string>
#include <string_view>

#include "gpu/gpu.h"

namespace splats::render {

// "viggle splat instanced draw": entry points "vertex" and "fragment"; one projected splat
// per instance at locations 0 to 2.
std::string instanced_draw_source();
// "viggle splat draw": entry points "vertex" and "fragment"; projected records and sorted
// order entries from storage buffers 0 and 1 of group 0.
std::string draw_source();
// The compute module: entry points "project" and "sort".
std::string compute_source();

gpu::ShaderModule shader_module(const gpu::Device& device, std::string label, std::string source);

}  // namespace splats::render
