// The canvas shader text: every entry point passes the checker, and the parameter block's
// std140 layout is the 224-byte block the renderer uploads.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "canvas/gpu_pipelines.h"
#include "common/test_dir.h"
#include "gpu/testing.h"

namespace gpu_shader_test {

namespace {

// The checker's result is compared with an empty string, so a failing entry point prints the
// checker's own message in the test output.
TEST(CanvasShader, EveryEntryPointPassesTheChecker) {
  const std::string source = canvas::canvas_shader_source();
  EXPECT_EQ(gpu::testing::check_glsl(source, gpu::ShaderStage::Vertex, "vs_main"), "");
  EXPECT_EQ(gpu::testing::check_glsl(source, gpu::ShaderStage::Vertex, "vs_main_texture"), "");
  EXPECT_EQ(gpu::testing::check_glsl(source, gpu::ShaderStage::Fragment, "fs_main"), "");
  for (uint8_t type = 0; type < 10; ++type) {
    for (const bool glyph : {false, true}) {
      const char* entry = canvas::fragment_entry(type, glyph);
      // Twenty type and glyph combinations share this line, so the entry name is streamed to tell
      // which one failed.
      EXPECT_EQ(gpu::testing::check_glsl(source, gpu::ShaderStage::Fragment, entry), "") << entry;
    }
  }
}

TEST(CanvasShader, EachShaderTypeHasAFragmentEntry) {
  struct Case {
    uint8_t type;
    bool glyph;
    std::string entry;
  };
  for (const Case& c : {Case{0, false, "fs_fill_gradient"}, Case{0, true, "fs_fill_gradient_glyphs"},
                        Case{5, false, "fs_fill_color"}, Case{5, true, "fs_fill_color_glyphs"},
                        Case{2, true, "fs_stencil_glyphs"},
                        // Types that end before the glyph texture is read need no glyph entry.
                        Case{4, true, "fs_filter_image"}, Case{7, true, "fs_fill_color_unclipped"},
                        Case{9, false, "fs_fill_image_gradient_conic"},
                        // An unknown type is shaded from the parameters.
                        Case{10, false, "fs_main"}, Case{255, true, "fs_main"}}) {
    // The cast to int makes a failure print the type as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(canvas::fragment_entry(c.type, c.glyph), c.entry) << int(c.type) << ' ' << c.glyph;
  }
  // Every type's entries differ from each other's.
  std::map<std::string, int> owners;
  for (uint8_t type = 0; type < 10; ++type) {
    for (const bool glyph : {false, true}) {
      // emplace keeps the first owner of a name. A type may use one entry for both glyph values,
      // so a repeated name fails only when the stored type differs.
      const auto [it, fresh] = owners.emplace(canvas::fragment_entry(type, glyph), type);
      if (!fresh) EXPECT_EQ(it->second, type) << it->first;
    }
  }
}

// Member offsets of the fragment stage's uniform blocks, from glslangValidator's reflection.
std::map<std::string, int> uniform_offsets(const std::string& source) {
  const std::string text = gpu::glsl_stage_source(source, gpu::ShaderStage::Fragment, "fs_main");
  const common::testing::TestDir dir("dovr-canvas-glsl");
  const std::string path = (dir / "shader.frag").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  const bool written = static_cast<bool>(std::ofstream(path, std::ios::binary) << text);
  std::map<std::string, int> offsets;
  // Error output is merged into the pipe, where the loop below drops whatever does not look like a
  // member line.
  const std::string command = std::string("glslangValidator -l -q --reflect-all-block-variables -S frag '") +
                              path + "' 2>&1";
  // A failed write or a failed popen skips the block, and the empty map that results is what the
  // caller asserts on.
  if (FILE* pipe = written ? popen(command.c_str(), "r") : nullptr) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      char name[256];
      int offset = 0;
      // The width of 255 leaves room for the terminator in name. Both conversions must succeed:
      // "Params.radius: offset 152" stores 152 under "Params.radius", while a line lacking the
      // offset part is skipped.
      if (std::sscanf(line, "%255[^:]: offset %d", name, &offset) == 2) offsets[name] = offset;
    }
    pclose(pipe);
  }
  return offsets;
}

TEST(CanvasShader, ParameterBlockOffsetsMatchTheUploadedBlock) {
  const auto offsets = uniform_offsets(canvas::canvas_shader_source());
  const std::pair<const char*, int> expected[] = {
      {"Params.scissor_mat", 0},
      {"Params.paint_mat", 48},
      {"Params.inner_col", 96},
      {"Params.outer_col", 112},
      {"Params.scissor_ext", 128},
      {"Params.scissor_scale", 136},
      {"Params.extent", 144},
      {"Params.radius", 152},
      {"Params.feather", 156},
      {"Params.stroke_mult", 160},
      {"Params.stroke_thr", 164},
      {"Params.tex_type", 168},
      {"Params.shader_type", 172},
      {"Params.glyph_texture_type", 176},
      {"Params.image_blur_filter_sigma", 180},
      {"Params.image_blur_filter_direction", 184},
      {"Params.image_blur_filter_coeff", 192},
  };
  // Stops here when the tool gave no output, so the log holds one clear message instead of a
  // missing name from the table.
  ASSERT_FALSE(offsets.empty()) << "glslangValidator gave no reflection";
  for (const auto& [name, offset] : expected) {
    const auto it = offsets.find(name);
    // This has to be an ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(it, offsets.end()) << name;
    EXPECT_EQ(it->second, offset) << name;
  }
}

}  // namespace

}  // namespace gpu_shader_test
