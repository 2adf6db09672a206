// The shader text handed to GL, and the glslangValidator check of it.

#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/testing.h"

namespace shader_test {

namespace {

using gpu::ShaderStage;
using gpu::glsl_stage_source;

TEST(GpuShaderText, DefinesFollowTheVersionLineAndKeepLineNumbers) {
  const std::string out = glsl_stage_source("#version 450 core\nvoid vs_main() {}\n",
                                            ShaderStage::Vertex, "vs_main");
  EXPECT_EQ(out,
            "#version 450 core\n"
            "#define DOVR_VERTEX 1\n"
            "#define vs_main main\n"
            "#line 2\n"
            "void vs_main() {}\n");
}

TEST(GpuShaderText, SourceWithoutVersionGetsOne) {
  EXPECT_EQ(glsl_stage_source("void main() {}", ShaderStage::Compute, "main"),
            "#version 450 core\n#define DOVR_COMPUTE 1\n#line 1\nvoid main() {}");
  // Leading blank lines before the version line count.
  EXPECT_EQ(glsl_stage_source("\n\n#version 450\nx", ShaderStage::Fragment, "main"),
            "\n\n#version 450\n#define DOVR_FRAGMENT 1\n#line 4\nx");
}

// One module, three entry points: each stage compiles on its own.
constexpr const char* kTwoEntries = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(std140, binding = 0) uniform View { vec4 size; } view;
layout(location = 0) in vec3 vertex;
layout(location = 0) out vec2 fpos;
void vs_main() {
  fpos = vertex.xy;
  gl_Position = vec4(2.0 * vertex.x / view.size.x - 1.0, 1.0 - 2.0 * vertex.y / view.size.y, vertex.z, 1.0);
}
void vs_main_texture() {
  fpos = vertex.xy;
  gl_Position = vec4(2.0 * vertex.x / view.size.x - 1.0, 2.0 * vertex.y / view.size.y - 1.0, vertex.z, 1.0);
}
#endif
#ifdef DOVR_FRAGMENT
layout(location = 0) in vec2 fpos;
layout(location = 0) out vec4 color;
void fs_main() { color = vec4(fpos, 0.0, 1.0); }
#endif
)";

// Each call defines one stage macro, so the other stage's block drops out. The two vertex entries
// share a block: the named one becomes main and the other stays an ordinary unused function.
TEST(GpuShaderCheck, AcceptsEveryEntryOfAModule) {
  EXPECT_EQ(gpu::testing::check_glsl(kTwoEntries, ShaderStage::Vertex, "vs_main"), "");
  EXPECT_EQ(gpu::testing::check_glsl(kTwoEntries, ShaderStage::Vertex, "vs_main_texture"), "");
  EXPECT_EQ(gpu::testing::check_glsl(kTwoEntries, ShaderStage::Fragment, "fs_main"), "");
}

TEST(GpuShaderCheck, RejectsMissingEntriesAndBadText) {
  // No "main" when the entry point is not renamed.
  EXPECT_NE(gpu::testing::check_glsl(kTwoEntries, ShaderStage::Fragment, "main"), "");
  // The rename is for a name that the text does not contain, so the fragment stage again ends up
  // without a main.
  EXPECT_NE(gpu::testing::check_glsl(kTwoEntries, ShaderStage::Fragment, "no_such_entry"), "");
  const std::string bad = gpu::testing::check_glsl(
      "#version 450 core\nvoid main() {\n  float x = ;\n}\n", ShaderStage::Compute);
  EXPECT_NE(bad.find("ERROR"), std::string::npos) << bad;
  EXPECT_NE(bad.find(":3:"), std::string::npos) << bad;  // the source's own line
}

}  // namespace

}  // namespace shader_test
