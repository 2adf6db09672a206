// Handles, shared helpers, formats, the environment and shader text; GL work is in gl.cpp.

#include "gpu/gpu.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/helpers.h"
#include "gpu/internal.h"

namespace gpu {

using namespace detail;

namespace detail {

// Pre-increment makes the first id 1, which leaves 0 free to mean "no object" in the handles'
// id(). The counter is one atomic shared by every caller, so concurrent calls still get distinct
// values.
uint64_t next_id() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// The GL release needs both the GL backend and a context, so a device that never got a context is
// destroyed without touching GL.
DeviceImpl::~DeviceImpl() {
  if (gl() && context) gl::release_device(*this);
}

void DeviceImpl::error(ErrorKind kind, const std::string& message) {
  // Counted before the handler runs, so a handler that reads the counter already sees this error
  // included.
  ++errors;
  if (handler) {
    handler(kind, message);
  } else {
    // The name is a string_view, which carries no guarantee of a terminating null, hence the
    // std::string copy for %s. That temporary lives until the fprintf call has finished.
    std::fprintf(stderr, "gpu %s error: %s\n", std::string(error_kind_name(kind)).c_str(),
                 message.c_str());
  }
}

BufferImpl::~BufferImpl() {
  // Without a device there is nowhere to record the drop and no way to delete the object, so
  // everything below relies on this check.
  if (!device) return;
  // Recorded whatever the backend, so a trace shows buffer lifetimes even when there is no GL
  // object to delete.
  device->record({.kind = CallKind::DropBuffer, .object = id, .label = label, .size = size});
  if (device->gl() && gl) gl::delete_object(*device, gl::kBuffer, gl);
}

TextureImpl::~TextureImpl() {
  if (!device) return;
  // Surface textures leave no DropTexture entry in the trace. The GL deletion below is decided
  // separately, by whether a nonzero name is held.
  if (!surface) {
    device->record({.kind = CallKind::DropTexture,
                    .object = id,
                    .label = label,
                    .size = size.width,
                    .height = size.height});
  }
  if (device->gl() && gl) gl::delete_object(*device, gl::kTexture, gl);
}

// A zero gl_view means the view has no GL object of its own and uses the texture's name, so
// texture must be set in that case.
uint32_t TextureViewImpl::gl_name() const { return gl_view ? gl_view : texture->gl; }

TextureViewImpl::~TextureViewImpl() {
  // Only a name belonging to the view itself is deleted; a borrowed one stays with the texture.
  // The device is reached through the texture, which is still available because members are
  // destroyed after this body. GL texture views are texture objects, hence kTexture.
  if (gl_view && texture && texture->device) {
    gl::delete_object(*texture->device, gl::kTexture, gl_view);
  }
}

SamplerImpl::~SamplerImpl() {
  if (device && device->gl() && gl) gl::delete_object(*device, gl::kSampler, gl);
}

RenderPipelineImpl::~RenderPipelineImpl() {
  if (!device || !device->gl()) return;
  // A shared program is left alone because something else still uses it, while the vertex array
  // below is deleted in either case.
  if (program && !shared_program) gl::delete_object(*device, gl::kProgram, program);
  if (vao) gl::delete_object(*device, gl::kVertexArray, vao);
}

ComputePipelineImpl::~ComputePipelineImpl() {
  if (device && device->gl() && program) gl::delete_object(*device, gl::kProgram, program);
}

const BindGroupLayoutEntry* BindGroupLayoutImpl::find(uint32_t binding) const {
  // Linear search: with duplicate binding numbers the first entry wins. The result points into
  // entries, so it is invalidated by changes to that container, and it is null when nothing
  // matches.
  for (const auto& e : entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}

}  // namespace detail

// ---- Small helpers ----------------------------------------------------------------------

void fail_result_access(const std::string& error) {
  std::fprintf(stderr, "gpu: value of a failed result taken: %s\n", error.c_str());
  // Does not return, so callers cannot carry on with a value that was never produced.
  std::abort();
}

std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Depth32Float: return "Depth32Float";
    case TextureFormat::Stencil8: return "Stencil8";
    case TextureFormat::Depth24PlusStencil8: return "Depth24PlusStencil8";
  }
  return "?";
}

bool is_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

bool has_depth(TextureFormat format) {
  return format == TextureFormat::Depth32Float || format == TextureFormat::Depth24PlusStencil8;
}

bool has_stencil(TextureFormat format) {
  return format == TextureFormat::Stencil8 || format == TextureFormat::Depth24PlusStencil8;
}

// Bytes per texel for a buffer copy of one aspect, with 0 meaning that the combination has no copy
// size. Depth24PlusStencil8 gives 1 for StencilOnly but 0 for DepthOnly and for the whole texel,
// whereas Depth32Float gives 4 for DepthOnly.
uint32_t copy_texel_size(TextureFormat format, TextureAspect aspect) {
  if (aspect == TextureAspect::StencilOnly) return has_stencil(format) ? 1 : 0;
  if (aspect == TextureAspect::DepthOnly) return format == TextureFormat::Depth32Float ? 4 : 0;
  switch (format) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb: return 4;
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Depth32Float: return 4;
    case TextureFormat::Stencil8: return 1;
    case TextureFormat::Depth24PlusStencil8: return 0;
  }
  return 0;
}

// Size in bytes, component count times component width: Unorm8x4 is 4 x 1 = 4 and Float32x3 is 3 x
// 4 = 12. A value outside the enumerators yields 0.
uint32_t vertex_format_size(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Sint32:
    case VertexFormat::Uint8x4:
    case VertexFormat::Unorm8x4:
    case VertexFormat::Uint16x2:
    case VertexFormat::Unorm16x2: return 4;
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2:
    case VertexFormat::Sint32x2:
    case VertexFormat::Uint16x4:
    case VertexFormat::Unorm16x4: return 8;
    case VertexFormat::Float32x3:
    case VertexFormat::Uint32x3:
    case VertexFormat::Sint32x3: return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4:
    case VertexFormat::Sint32x4: return 16;
  }
  return 0;
}

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Validation: return "validation";
    case ErrorKind::OutOfMemory: return "out-of-memory";
    case ErrorKind::Gl: return "GL";
    case ErrorKind::Internal: return "internal";
  }
  return "?";
}

std::string_view call_kind_name(CallKind kind) {
  // Indexed by the enumerator's numeric value, so the order here must match CallKind exactly. An
  // enumerator inserted in only one of the two places shifts every later name without a compile
  // error.
  static constexpr std::string_view names[] = {
      "CreateBuffer",       "CreateTexture",        "CreateTextureView",
      "CreateSampler",      "CreateShaderModule",   "CreateBindGroupLayout",
      "CreateBindGroup",    "CreatePipelineLayout", "CreateRenderPipeline",
      "CreateComputePipeline", "CreateCommandEncoder", "DropBuffer",
      "DropTexture",        "WriteBuffer",          "WriteTexture",
      "Submit",             "BeginRenderPass",      "EndRenderPass",
      "BeginComputePass",   "EndComputePass",       "SetPipeline",
      "SetBindGroup",       "SetVertexBuffer",      "SetIndexBuffer",
      "SetViewport",        "SetScissorRect",       "SetStencilReference",
      "SetBlendConstant",   "Draw",                 "DrawIndexed",
      "DispatchWorkgroups", "CopyBufferToBuffer",   "CopyBufferToTexture",
      "CopyTextureToBuffer", "CopyTextureToTexture", "ClearBuffer",
      "MapBuffer",          "UnmapBuffer",          "ConfigureSurface",
      "AcquireTexture",     "Present"};
  const auto i = static_cast<std::size_t>(kind);
  // The bound check turns a kind beyond the table into "?" instead of reading past its end.
  return i < std::size(names) ? names[i] : "?";
}

// Returns copies in recorded order, so the result stays valid while the trace keeps growing.
std::vector<Call> Trace::of(CallKind kind) const {
  std::vector<Call> out;
  for (const auto& c : calls_) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

std::size_t Trace::count(CallKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.kind == kind; }));
}

std::size_t Trace::count(CallKind kind, std::string_view label) const {
  return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) {
    // The label must match exactly, including case.
    return c.kind == kind && c.label == label;
  }));
}

// ---- Environment ------------------------------------------------------------------------

InstanceDescriptor InstanceDescriptor::from_env() {
  InstanceDescriptor desc;
  // An unset variable or an unrecognised name keeps the descriptor's default backend.
  if (auto v = env("DOVR_GPU_BACKEND")) {
    const std::string b = lower(*v);
    if (b == "fake") desc.backend = Backend::Fake;
    if (b == "gl") desc.backend = Backend::Gl;
  }
  if (auto v = env("DOVR_GPU_DEBUG")) {
    const std::string d = lower(*v);
    // Unlike the backend, any value that is set decides the flag: "0" or a misspelling turns debug
    // off even if the default were on.
    desc.debug = d == "1" || d == "on" || d == "true" || d == "yes";
  }
  return desc;
}

RequestAdapterOptions RequestAdapterOptions::from_env() {
  RequestAdapterOptions options;
  if (auto v = env("DOVR_GPU_POWER")) {
    // Lowercased first, so "HIGH" and "high" are equal; other words leave the default preference.
    const std::string p = lower(*v);
    if (p == "low") options.power_preference = PowerPreference::LowPower;
    if (p == "high") options.power_preference = PowerPreference::HighPerformance;
  }
  return options;
}

// ---- Shader text ------------------------------------------------------------------------

std::string glsl_stage_source(std::string_view source, ShaderStage stage,
                              std::string_view entry_point) {
  std::string defines;
  switch (stage) {
    case ShaderStage::Vertex: defines = "#define DOVR_VERTEX 1\n"; break;
    case ShaderStage::Fragment: defines = "#define DOVR_FRAGMENT 1\n"; break;
    case ShaderStage::Compute: defines = "#define DOVR_COMPUTE 1\n"; break;
    default: break;
  }
  // The entry point is renamed by the preprocessor, since GLSL requires main: for "vs_main" the
  // line "#define vs_main main" turns void vs_main() into void main(). The macro replaces every
  // use of that identifier in the source.
  if (!entry_point.empty() && entry_point != "main") {
    defines += "#define " + std::string(entry_point) + " main\n";
  }
  // Keep the "#version" line first and the source's own line numbers in the log.
  std::size_t start = 0;
  // Leading whitespace is skipped only to find the directive; it is still copied to the output, so
  // line counts hold.
  while (start < source.size() && (source[start] == ' ' || source[start] == '\t' ||
                                   source[start] == '\n' || source[start] == '\r')) {
    ++start;
  }
  // GLSL wants #version ahead of everything but comments and whitespace, so the defines have to go
  // after that line, not at the top.
  if (source.substr(start, 8) == "#version") {
    const std::size_t eol = source.find('\n', start);
    const std::size_t cut = eol == std::string_view::npos ? source.size() : eol + 1;
    int line = 1;
    for (std::size_t i = 0; i < cut; ++i) line += source[i] == '\n';
    std::string out(source.substr(0, cut));
    // A source that ends on the #version line needs a newline added, or the first define would be
    // glued onto it.
    if (eol == std::string_view::npos) out += '\n';
    out += defines;
    out += "#line " + std::to_string(line) + "\n";
    out += source.substr(cut);
    return out;
  }
  return "#version 450 core\n" + defines + "#line 1\n" + std::string(source);
}

// ---- Handle basics ----------------------------------------------------------------------

#define DOVR_GPU_HANDLE_BASICS(Name)                                          \
  uint64_t Name::id() const { return impl_ ? impl_->id : 0; }                 \
  const std::string& Name::label() const {                                    \
    static const std::string empty;                                           \
    return impl_ ? impl_->label : empty;                                      \
  }

// Each use needs an impl_ with id and label members. An empty handle reports id 0 and a static
// empty string, so label() can return a reference either way; for a non-empty handle that
// reference lasts only as long as the impl.
DOVR_GPU_HANDLE_BASICS(Buffer)
DOVR_GPU_HANDLE_BASICS(Texture)
DOVR_GPU_HANDLE_BASICS(TextureView)
DOVR_GPU_HANDLE_BASICS(Sampler)
DOVR_GPU_HANDLE_BASICS(ShaderModule)
DOVR_GPU_HANDLE_BASICS(BindGroupLayout)
DOVR_GPU_HANDLE_BASICS(BindGroup)
DOVR_GPU_HANDLE_BASICS(PipelineLayout)
DOVR_GPU_HANDLE_BASICS(RenderPipeline)
DOVR_GPU_HANDLE_BASICS(ComputePipeline)
DOVR_GPU_HANDLE_BASICS(CommandEncoder)
DOVR_GPU_HANDLE_BASICS(Queue)
DOVR_GPU_HANDLE_BASICS(Device)
DOVR_GPU_HANDLE_BASICS(Adapter)
DOVR_GPU_HANDLE_BASICS(Surface)
DOVR_GPU_HANDLE_BASICS(Instance)

#undef DOVR_GPU_HANDLE_BASICS

}  // namespace gpu
