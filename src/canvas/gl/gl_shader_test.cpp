// The OpenGL renderer's GLSL ES programs: every variant of both tables passes the checker
// and compiles on both kinds of context; compile and link failures carry their logs.

#include <gtest/gtest.h>

#include "canvas/gl/gl_test_context.h"
#include "gpu/testing.h"

namespace canvas {
namespace gl_shader_test {
namespace {

using testing::Api;

struct Variant {
  uint8_t type;
  bool glyph;
};

// Repeats the entries of kGlyphTypes and kPlainTypes in opengl.cpp by hand, 6 with glyph support
// and 9 without, 15 variants in all. A type added to either table there has to be added here too,
// or no test builds it.
std::vector<Variant> variants() {
  std::vector<Variant> out;
  for (uint8_t t : {0, 1, 3, 5, 8, 9}) out.push_back({t, true});
  for (uint8_t t : {0, 1, 2, 3, 4, 5, 6, 8, 9}) out.push_back({t, false});
  return out;
}

TEST(GlShaders, EveryProgramVariantPassesTheChecker) {
  const std::string vertex = MainProgram::vertex_source();
  // rfind with position 0 can match only at the start, so a result of 0 means the source begins
  // with exactly this text. GLSL needs #version ahead of everything but comments and white space.
  EXPECT_EQ(vertex.rfind("#version 100\n#define EDGE_AA 1\n", 0), 0u);
  EXPECT_EQ(gpu::testing::check_glsl(vertex, gpu::ShaderStage::Vertex), "");
  for (const Variant& v : variants()) {
    const std::string fragment = MainProgram::fragment_source(v.type, v.glyph);
    const std::string head = "#version 100\n#define EDGE_AA 1\n#define SELECT_SHADER " +
                             std::to_string(v.type) + "\n" +
                             (v.glyph ? "#define ENABLE_GLYPH_TEXTURE\n" : "");
    EXPECT_EQ(fragment.rfind(head, 0), 0u) << int(v.type) << v.glyph;
    EXPECT_EQ(gpu::testing::check_glsl(fragment, gpu::ShaderStage::Fragment), "")
        << "type " << int(v.type) << " glyph " << v.glyph;
  }
}

class GlContexts : public ::testing::TestWithParam<Api> {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can use context_ without
  // checking it. TearDown still runs then, and resetting the empty pointers does nothing.
  void SetUp() override {
    std::string error;
    egl_ = testing::EglContext::make(GetParam(), &error);
    ASSERT_TRUE(egl_) << error;
    context_ = GlContext::make(egl_->is_opengles());
  }
  // Programs and shaders made in a test body are locals and are gone before this runs, so their GL
  // names are deleted while the EGL context is still current.
  void TearDown() override {
    context_.reset();
    egl_.reset();
  }
  std::unique_ptr<testing::EglContext> egl_;
  GlContextRef context_;
};

TEST_P(GlContexts, EveryProgramCompilesAndLinks) {
  for (const Variant& v : variants()) {
    Result<MainProgram> program = MainProgram::make(context_, v.type, v.glyph);
    ASSERT_TRUE(program) << int(v.type) << v.glyph << ": " << program.error().message();
    EXPECT_GE(program.value().frag, 0) << int(v.type) << v.glyph;
    EXPECT_GE(program.value().view_size, 0);
    // glyphtex must be found exactly in the glyph variants; in the others the lookup has to give
    // -1.
    EXPECT_EQ(program.value().glyphtex >= 0, v.glyph) << int(v.type);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GlContexts, CompileAndLinkFailuresCarryTheirLogs) {
  Result<Shader> broken = Shader::compile(context_, Shader::Stage::Fragment,
                                          "#version 100\nvoid main(void) { gl_FragColor = nope; }\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), ErrorKind::ShaderCompileFailed);
  EXPECT_EQ(broken.error().message().rfind("Fragment stage: ", 0), 0u) << broken.error().message();
  // "Fragment stage: " is 16 characters long, so a longer message proves that a compiler log
  // follows the prefix.
  EXPECT_GT(broken.error().message().size(), 16u);

  Result<Shader> vertex = Shader::compile(context_, Shader::Stage::Vertex, "#version 100\nsyntax error");
  ASSERT_FALSE(vertex);
  EXPECT_EQ(vertex.error().message().rfind("Vertex stage: ", 0), 0u);

  // A fragment stage reading a varying the vertex stage does not write cannot link.
  Result<Shader> vs = Shader::compile(context_, Shader::Stage::Vertex,
                                      "#version 100\nvoid main(void) { gl_Position = vec4(0.0); }\n");
  Result<Shader> fs = Shader::compile(
      context_, Shader::Stage::Fragment,
      "#version 100\nprecision highp float;\nvarying vec4 missing;\n"
      "void main(void) { gl_FragColor = missing; }\n");
  // Both stages must compile on their own, so that the failure below can come only from linking
  // them.
  ASSERT_TRUE(vs && fs);
  Result<Program> program = Program::link(context_, vs.value(), fs.value());
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error(), ErrorKind::ProgramLinkFailed);
  EXPECT_FALSE(program.error().message().empty());
}

// Runs each GlContexts test once per API, with Gl45 or Gles3 as the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Apis, GlContexts, ::testing::Values(Api::Gl45, Api::Gles3),
                         [](const auto& info) { return testing::api_name(info.param); });

}  // namespace
}  // namespace gl_shader_test
}  // namespace canvas
