// Handles, validation, recording and the fake backend; GL work is in gl.cpp.

#include "gpu/gpu.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/internal.h"

namespace gpu {

using namespace detail;

namespace detail {

uint64_t next_id() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

DeviceImpl::~DeviceImpl() {
  if (gl() && context) gl::release_device(*this);
}

void DeviceImpl::error(ErrorKind kind, const std::string& message) {
  ++errors;
  if (handler) {
    handler(kind, message);
  } else {
    std::fprintf(stderr, "gpu %s error: %s\n", std::string(error_kind_name(kind)).c_str(),
                 message.c_str());
  }
}

BufferImpl::~BufferImpl() {
  if (!device) return;
  device->record({.kind = CallKind::DropBuffer, .object = id, .label = label, .size = size});
  if (device->gl() && gl) gl::delete_object(*device, gl::kBuffer, gl);
}

TextureImpl::~TextureImpl() {
  if (!device) return;
  if (!surface) {
    device->record({.kind = CallKind::DropTexture,
                    .object = id,
                    .label = label,
                    .size = size.width,
                    .height = size.height});
  }
  if (device->gl() && gl) gl::delete_object(*device, gl::kTexture, gl);
}

uint32_t TextureViewImpl::gl_name() const { return gl_view ? gl_view : texture->gl; }

TextureViewImpl::~TextureViewImpl() {
  if (gl_view && texture && texture->device) {
    gl::delete_object(*texture->device, gl::kTexture, gl_view);
  }
}

SamplerImpl::~SamplerImpl() {
  if (device && device->gl() && gl) gl::delete_object(*device, gl::kSampler, gl);
}

RenderPipelineImpl::~RenderPipelineImpl() {
  if (!device || !device->gl()) return;
  if (program && !shared_program) gl::delete_object(*device, gl::kProgram, program);
  if (vao) gl::delete_object(*device, gl::kVertexArray, vao);
}

ComputePipelineImpl::~ComputePipelineImpl() {
  if (device && device->gl() && program) gl::delete_object(*device, gl::kProgram, program);
}

const BindGroupLayoutEntry* BindGroupLayoutImpl::find(uint32_t binding) const {
  for (const auto& e : entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}

}  // namespace detail

// ---- Small helpers ----------------------------------------------------------------------

void fail_result_access(const std::string& error) {
  std::fprintf(stderr, "gpu: value of a failed result taken: %s\n", error.c_str());
  std::abort();
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

template <class Flags>
uint64_t bits(Flags f) {
  return static_cast<uint64_t>(f);
}

std::string quoted(const std::string& label) { return "'" + label + "'"; }

// Formats that differ only in the sRGB encoding.
bool srgb_twins(TextureFormat a, TextureFormat b) {
  const auto linear = [](TextureFormat f) {
    if (f == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
    if (f == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
    return f;
  };
  return a != b && linear(a) == linear(b);
}

}  // namespace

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
  return i < std::size(names) ? names[i] : "?";
}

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
    return c.kind == kind && c.label == label;
  }));
}

// ---- Environment ------------------------------------------------------------------------

InstanceDescriptor InstanceDescriptor::from_env() {
  InstanceDescriptor desc;
  if (auto v = env("DOVR_GPU_BACKEND")) {
    const std::string b = lower(*v);
    if (b == "fake") desc.backend = Backend::Fake;
    if (b == "gl") desc.backend = Backend::Gl;
  }
  if (auto v = env("DOVR_GPU_DEBUG")) {
    const std::string d = lower(*v);
    desc.debug = d == "1" || d == "on" || d == "true" || d == "yes";
  }
  return desc;
}

RequestAdapterOptions RequestAdapterOptions::from_env() {
  RequestAdapterOptions options;
  if (auto v = env("DOVR_GPU_POWER")) {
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
  if (!entry_point.empty() && entry_point != "main") {
    defines += "#define " + std::string(entry_point) + " main\n";
  }
  // Keep the "#version" line first and the source's own line numbers in the log.
  std::size_t start = 0;
  while (start < source.size() && (source[start] == ' ' || source[start] == '\t' ||
                                   source[start] == '\n' || source[start] == '\r')) {
    ++start;
  }
  if (source.substr(start, 8) == "#version") {
    const std::size_t eol = source.find('\n', start);
    const std::size_t cut = eol == std::string_view::npos ? source.size() : eol + 1;
    int line = 1;
    for (std::size_t i = 0; i < cut; ++i) line += source[i] == '\n';
    std::string out(source.substr(0, cut));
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

// ---- Instance and adapters --------------------------------------------------------------

namespace {

AdapterInfo fake_adapter_info() {
  return {.name = "Fake Adapter",
          .vendor = "Dovr",
          .driver = "recording fake",
          .device_type = DeviceType::Other,
          .backend = Backend::Fake};
}

const std::vector<gl::HeadlessAdapter>& headless_adapters(std::string* error) {
  // The machine's GPUs do not change while the program runs: probe them once.
  static std::vector<gl::HeadlessAdapter> adapters;
  static std::string probe_error;
  static bool probed = false;
  if (!probed) {
    adapters = gl::probe_headless(&probe_error);
    probed = true;
  }
  if (error) *error = probe_error;
  return adapters;
}

int power_rank(DeviceType type, PowerPreference preference) {
  switch (type) {
    case DeviceType::DiscreteGpu: return preference == PowerPreference::LowPower ? 1 : 0;
    case DeviceType::IntegratedGpu: return preference == PowerPreference::HighPerformance ? 1 : 0;
    case DeviceType::VirtualGpu:
    case DeviceType::Other: return 2;
    case DeviceType::Cpu: return 3;
  }
  return 4;
}

}  // namespace

Instance Instance::create(const InstanceDescriptor& desc) {
  auto impl = std::make_shared<InstanceImpl>();
  impl->desc = desc;
  if (desc.backend == Backend::Fake) impl->desc.trace = true;
  return Instance(impl);
}

Backend Instance::backend() const { return impl_->desc.backend; }

std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> out;
  auto make = [&](AdapterInfo info, Limits limits) {
    auto a = std::make_shared<AdapterImpl>();
    a->instance = impl_;
    a->label = info.name;
    a->info = std::move(info);
    a->limits = limits;
    return a;
  };
  if (impl_->desc.backend == Backend::Fake) {
    out.emplace_back(make(fake_adapter_info(), Limits{}));
    return out;
  }
  for (const auto& h : headless_adapters(nullptr)) {
    auto a = make(h.info, h.limits);
    a->egl_platform = h.platform;
    a->egl_device = h.device;
    out.emplace_back(a);
  }
  auto& surfaces = impl_->surfaces;
  surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                [](const auto& w) { return w.expired(); }),
                 surfaces.end());
  for (const auto& w : surfaces) {
    auto s = w.lock();
    auto a = make(s->info, s->limits);
    a->surface = s;
    out.emplace_back(a);
  }
  return out;
}

Result<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  const std::string prefix = "no compatible GPU adapter found: ";
  std::vector<Adapter> adapters = enumerate_adapters();
  std::vector<Adapter> fit;
  for (const auto& a : adapters) {
    if (options.compatible_surface && !a.is_surface_supported(*options.compatible_surface)) {
      continue;
    }
    if (!options.compatible_surface && a.impl()->surface.lock()) continue;
    if (options.force_fallback_adapter && a.info().device_type != DeviceType::Cpu) continue;
    fit.push_back(a);
  }
  if (fit.empty()) {
    std::string why;
    if (options.compatible_surface) {
      why = "no adapter can present to the surface";
    } else if (options.force_fallback_adapter) {
      why = "no software adapter";
    } else {
      headless_adapters(&why);
      if (why.empty()) why = "no adapter";
    }
    return Error{prefix + why};
  }
  if (options.power_preference != PowerPreference::None) {
    std::stable_sort(fit.begin(), fit.end(), [&](const Adapter& a, const Adapter& b) {
      return power_rank(a.info().device_type, options.power_preference) <
             power_rank(b.info().device_type, options.power_preference);
    });
  }
  return fit.front();
}

Result<Adapter> Instance::adapter_from_env(const Surface* compatible_surface) const {
  const auto name = env("DOVR_GPU_ADAPTER");
  if (!name || name->empty()) {
    RequestAdapterOptions options = RequestAdapterOptions::from_env();
    options.compatible_surface = compatible_surface;
    return request_adapter(options);
  }
  const std::string wanted = lower(*name);
  std::string seen;
  for (const auto& a : enumerate_adapters()) {
    if (!seen.empty()) seen += ", ";
    seen += a.info().name;
    if (lower(a.info().name).find(wanted) == std::string::npos) continue;
    if (compatible_surface && !a.is_surface_supported(*compatible_surface)) continue;
    return a;
  }
  return Error{"no compatible GPU adapter found: no adapter named like '" + *name +
               "' (adapters: " + (seen.empty() ? "none" : seen) + ")"};
}

Result<Surface> Instance::create_surface(SDL_Window* window) const {
  auto s = std::make_shared<SurfaceImpl>();
  s->instance = impl_;
  s->window = window;
  if (impl_->desc.backend == Backend::Fake) {
    s->info = fake_adapter_info();
  } else {
    if (!window) return Error{"no window for the surface"};
    std::string error;
    s->context =
        gl::create_window_context(window, impl_->desc.debug, &s->info, &s->limits, &error);
    if (!s->context) return Error{error};
  }
  impl_->surfaces.push_back(s);
  return Surface(s);
}

AdapterInfo Adapter::info() const { return impl_->info; }
Limits Adapter::limits() const { return impl_->limits; }

bool Adapter::is_surface_supported(const Surface& surface) const {
  if (!surface) return false;
  if (impl_->info.backend == Backend::Fake) return !surface.impl()->context;
  return impl_->surface.lock() == surface.impl();
}

namespace {

// The first limit of `required` beyond `available`, as text; empty when all fit.
std::string limit_beyond(const Limits& required, const Limits& available) {
#define DOVR_MAX_LIMIT(f) \
  if (required.f > available.f) return #f " " + std::to_string(required.f) + " exceeds the adapter's " + std::to_string(available.f);
#define DOVR_MIN_LIMIT(f) \
  if (required.f < available.f) return #f " " + std::to_string(required.f) + " is below the adapter's " + std::to_string(available.f);
  DOVR_MAX_LIMIT(max_texture_dimension_1d)
  DOVR_MAX_LIMIT(max_texture_dimension_2d)
  DOVR_MAX_LIMIT(max_texture_dimension_3d)
  DOVR_MAX_LIMIT(max_texture_array_layers)
  DOVR_MAX_LIMIT(max_bind_groups)
  DOVR_MAX_LIMIT(max_bindings_per_bind_group)
  DOVR_MAX_LIMIT(max_dynamic_uniform_buffers_per_pipeline_layout)
  DOVR_MAX_LIMIT(max_dynamic_storage_buffers_per_pipeline_layout)
  DOVR_MAX_LIMIT(max_sampled_textures_per_shader_stage)
  DOVR_MAX_LIMIT(max_samplers_per_shader_stage)
  DOVR_MAX_LIMIT(max_storage_buffers_per_shader_stage)
  DOVR_MAX_LIMIT(max_uniform_buffers_per_shader_stage)
  DOVR_MAX_LIMIT(max_uniform_buffer_binding_size)
  DOVR_MAX_LIMIT(max_storage_buffer_binding_size)
  DOVR_MIN_LIMIT(min_uniform_buffer_offset_alignment)
  DOVR_MIN_LIMIT(min_storage_buffer_offset_alignment)
  DOVR_MAX_LIMIT(max_vertex_buffers)
  DOVR_MAX_LIMIT(max_buffer_size)
  DOVR_MAX_LIMIT(max_vertex_attributes)
  DOVR_MAX_LIMIT(max_vertex_buffer_array_stride)
  DOVR_MAX_LIMIT(max_color_attachments)
  DOVR_MAX_LIMIT(max_compute_workgroup_storage_size)
  DOVR_MAX_LIMIT(max_compute_invocations_per_workgroup)
  DOVR_MAX_LIMIT(max_compute_workgroup_size_x)
  DOVR_MAX_LIMIT(max_compute_workgroup_size_y)
  DOVR_MAX_LIMIT(max_compute_workgroup_size_z)
  DOVR_MAX_LIMIT(max_compute_workgroups_per_dimension)
#undef DOVR_MAX_LIMIT
#undef DOVR_MIN_LIMIT
  return {};
}

}  // namespace

Result<Device> Adapter::request_device(const DeviceDescriptor& desc) const {
  auto d = std::make_shared<DeviceImpl>();
  d->label = desc.label;
  d->backend = impl_->info.backend;
  d->info = impl_->info;
  d->debug = impl_->instance->desc.debug;
  d->tracing = impl_->instance->desc.trace;
  d->limits = desc.required_limits.value_or(Limits{});
  if (d->backend == Backend::Fake) return Device(d);
  if (std::string beyond = limit_beyond(d->limits, impl_->limits); !beyond.empty()) {
    return Error{beyond};
  }
  if (auto s = impl_->surface.lock()) {
    d->context = s->context;
  } else {
    std::string error;
    d->context = gl::create_headless_context(impl_->egl_platform, impl_->egl_device, d->debug,
                                             &error);
    if (!d->context) return Error{error};
  }
  gl::init_device(*d);
  return Device(d);
}

// ---- Device -----------------------------------------------------------------------------

Queue Device::queue() const { return Queue(impl_); }
Backend Device::backend() const { return impl_->backend; }
const Limits& Device::limits() const { return impl_->limits; }
AdapterInfo Device::adapter_info() const { return impl_->info; }
void Device::set_error_handler(ErrorHandler handler) const { impl_->handler = std::move(handler); }
uint64_t Device::error_count() const { return impl_->errors; }
Trace& Device::trace() const { return impl_->trace; }

namespace {

bool aligned(uint64_t value, uint64_t alignment) { return alignment == 0 || value % alignment == 0; }

Buffer make_buffer(const std::shared_ptr<DeviceImpl>& d, const std::string& label, uint64_t size,
                   BufferUsage usage, const std::byte* contents, uint64_t contents_size,
                   bool mapped_at_creation) {
  auto b = std::make_shared<BufferImpl>();
  b->label = label;
  b->size = size;
  b->usage = usage;
  if (size > d->limits.max_buffer_size) {
    d->error(ErrorKind::Validation, "buffer " + quoted(label) + ": size " + std::to_string(size) +
                                        " exceeds max_buffer_size");
    b->size = 0;
  } else if (has(usage, BufferUsage::MapRead) && has(usage, BufferUsage::MapWrite)) {
    d->error(ErrorKind::Validation, "buffer " + quoted(label) + ": map-read and map-write together");
  } else if ((has(usage, BufferUsage::MapRead) &&
              (usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst)) != BufferUsage::None) ||
             (has(usage, BufferUsage::MapWrite) &&
              (usage & ~(BufferUsage::MapWrite | BufferUsage::CopySrc)) != BufferUsage::None)) {
    d->error(ErrorKind::Validation, "buffer " + quoted(label) +
                                        ": map-read goes only with copy-destination, map-write "
                                        "only with copy-source");
  }
  if (mapped_at_creation && !aligned(size, kCopyBufferAlignment)) {
    d->error(ErrorKind::Validation, "buffer " + quoted(label) +
                                        ": mapped at creation needs a size that is a multiple of 4");
    mapped_at_creation = false;
  }
  b->device = d;
  if (d->gl()) {
    gl::create_buffer(*b, contents, contents_size);
  } else {
    b->shadow.assign(b->size, std::byte{0});
    if (contents) std::memcpy(b->shadow.data(), contents, std::min(contents_size, b->size));
  }
  if (mapped_at_creation) {
    b->map_state = BufferImpl::MapState::Mapped;
    b->map_mode = MapMode::Write;
    b->map_offset = 0;
    b->map_size = b->size;
    b->mapped.assign(b->size, std::byte{0});
  }
  d->record({.kind = CallKind::CreateBuffer,
             .object = b->id,
             .label = label,
             .size = b->size,
             .usage = bits(usage)});
  return Buffer(b);
}

}  // namespace

Buffer Device::create_buffer(const BufferDescriptor& desc) const {
  return make_buffer(impl_, desc.label, desc.size, desc.usage, nullptr, 0, desc.mapped_at_creation);
}

Buffer Device::create_buffer_init(const BufferInitDescriptor& desc) const {
  // Sizes round up to the copy alignment, as mapped-at-creation buffers must.
  const uint64_t size = (desc.contents.size() + 3) / 4 * 4;
  return make_buffer(impl_, desc.label, size, desc.usage, desc.contents.data(),
                     desc.contents.size(), false);
}

Texture Device::create_texture(const TextureDescriptor& desc) const {
  auto t = std::make_shared<TextureImpl>();
  t->label = desc.label;
  t->size = desc.size;
  t->mip_level_count = desc.mip_level_count;
  t->dimension = desc.dimension;
  t->format = desc.format;
  t->usage = desc.usage;
  t->view_formats = desc.view_formats;
  const auto fail = [&](const std::string& why) {
    impl_->error(ErrorKind::Validation, "texture " + quoted(desc.label) + ": " + why);
    t->size = {0, 0, 0};
    t->device = impl_;
    return Texture(t);
  };
  const Extent3d& s = desc.size;
  if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) return fail("empty size");
  if (desc.usage == TextureUsage::None) return fail("no usage");
  if (desc.sample_count != 1) return fail("multisampled textures are not supported");
  if (desc.dimension == TextureDimension::D2) {
    if (s.depth_or_array_layers != 1) return fail("array textures are not supported");
    if (s.width > impl_->limits.max_texture_dimension_2d ||
        s.height > impl_->limits.max_texture_dimension_2d) {
      return fail("size beyond max_texture_dimension_2d");
    }
  } else {
    const uint32_t m = impl_->limits.max_texture_dimension_3d;
    if (s.width > m || s.height > m || s.depth_or_array_layers > m) {
      return fail("size beyond max_texture_dimension_3d");
    }
    if (has_depth(desc.format) || has_stencil(desc.format)) return fail("3D depth or stencil");
    if (has(desc.usage, TextureUsage::RenderAttachment)) return fail("3D render attachment");
  }
  uint32_t levels = 1;
  for (uint32_t m = std::max({s.width, s.height, desc.dimension == TextureDimension::D3
                                                     ? s.depth_or_array_layers
                                                     : 1u});
       m > 1; m /= 2) {
    ++levels;
  }
  if (desc.mip_level_count == 0 || desc.mip_level_count > levels) return fail("bad mip level count");
  if (has(desc.usage, TextureUsage::StorageBinding)) return fail("storage textures are not supported");
  t->device = impl_;
  if (impl_->gl()) gl::create_texture(*t);
  impl_->record({.kind = CallKind::CreateTexture,
                 .object = t->id,
                 .label = desc.label,
                 .size = s.width,
                 .height = s.height,
                 .count = s.depth_or_array_layers,
                 .usage = bits(desc.usage)});
  return Texture(t);
}

TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
  auto v = std::make_shared<TextureViewImpl>();
  v->label = desc.label;
  v->texture = impl_;
  v->format = desc.format.value_or(impl_->format);
  v->dimension = desc.dimension.value_or(impl_->dimension == TextureDimension::D3
                                             ? TextureViewDimension::D3
                                             : TextureViewDimension::D2);
  v->aspect = desc.aspect;
  v->base_mip_level = desc.base_mip_level;
  DeviceImpl& d = *impl_->device;
  const uint32_t levels = impl_->mip_level_count;
  v->mip_level_count = desc.mip_level_count.value_or(
      desc.base_mip_level < levels ? levels - desc.base_mip_level : 0);
  bool ok = true;
  if (v->format != impl_->format &&
      (!srgb_twins(v->format, impl_->format) ||
       std::find(impl_->view_formats.begin(), impl_->view_formats.end(), v->format) ==
           impl_->view_formats.end())) {
    d.error(ErrorKind::Validation, "view of " + quoted(impl_->label) + ": format " +
                                       std::string(format_name(v->format)) +
                                       " is not among the texture's view formats");
    ok = false;
  }
  if (desc.base_mip_level >= levels || v->mip_level_count == 0 ||
      desc.base_mip_level + v->mip_level_count > levels) {
    d.error(ErrorKind::Validation, "view of " + quoted(impl_->label) + ": mip levels out of range");
    ok = false;
  }
  if ((v->dimension == TextureViewDimension::D3) != (impl_->dimension == TextureDimension::D3)) {
    d.error(ErrorKind::Validation, "view of " + quoted(impl_->label) + ": wrong dimension");
    ok = false;
  }
  if (!ok) {
    v->format = impl_->format;
    v->base_mip_level = 0;
    v->mip_level_count = levels;
  }
  if (d.gl() && impl_->gl) gl::create_view(*v);
  d.record({.kind = CallKind::CreateTextureView,
            .object = v->id,
            .label = desc.label,
            .size = impl_->id});
  return TextureView(v);
}

Extent3d Texture::size() const { return impl_->size; }
TextureFormat Texture::format() const { return impl_->format; }
TextureUsage Texture::usage() const { return impl_->usage; }
TextureDimension Texture::dimension() const { return impl_->dimension; }
uint32_t Texture::mip_level_count() const { return impl_->mip_level_count; }
Texture TextureView::texture() const { return Texture(impl_->texture); }
TextureFormat TextureView::format() const { return impl_->format; }

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
  auto s = std::make_shared<SamplerImpl>();
  s->label = desc.label;
  s->device = impl_;
  s->desc = desc;
  if (desc.anisotropy_clamp == 0 || desc.lod_min_clamp < 0 || desc.lod_max_clamp < desc.lod_min_clamp) {
    impl_->error(ErrorKind::Validation, "sampler " + quoted(desc.label) + ": bad clamps");
    s->desc.anisotropy_clamp = 1;
    s->desc.lod_min_clamp = 0;
    s->desc.lod_max_clamp = 32;
  }
  if (impl_->gl()) gl::create_sampler(*s);
  impl_->record({.kind = CallKind::CreateSampler, .object = s->id, .label = desc.label});
  return Sampler(s);
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
  auto m = std::make_shared<ShaderModuleImpl>();
  m->label = desc.label;
  m->device = impl_;
  m->source = desc.source;
  impl_->record({.kind = CallKind::CreateShaderModule,
                 .object = m->id,
                 .label = desc.label,
                 .size = desc.source.size()});
  return ShaderModule(m);
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
  auto l = std::make_shared<BindGroupLayoutImpl>();
  l->label = desc.label;
  l->device = impl_;
  l->entries = desc.entries;
  std::sort(l->entries.begin(), l->entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  const auto fail = [&](const std::string& why) {
    impl_->error(ErrorKind::Validation, "bind group layout " + quoted(desc.label) + ": " + why);
  };
  for (std::size_t i = 0; i < l->entries.size(); ++i) {
    const auto& e = l->entries[i];
    if (e.binding >= impl_->limits.max_bindings_per_bind_group) {
      fail("binding " + std::to_string(e.binding) + " is beyond the " +
           std::to_string(impl_->limits.max_bindings_per_bind_group) + " bindings of a group");
    }
    if (i > 0 && l->entries[i - 1].binding == e.binding) {
      fail("binding " + std::to_string(e.binding) + " appears twice");
    }
    if (const auto* t = std::get_if<TextureBindingLayout>(&e.type)) {
      if (t->sampler >= 0) {
        const auto* s = l->find(static_cast<uint32_t>(t->sampler));
        if (!s || !std::holds_alternative<SamplerBindingLayout>(s->type)) {
          fail("texture binding " + std::to_string(e.binding) + " names sampler binding " +
               std::to_string(t->sampler) + ", which is no sampler");
        }
      }
      if (t->multisampled) fail("multisampled textures are not supported");
    }
  }
  impl_->record({.kind = CallKind::CreateBindGroupLayout,
                 .object = l->id,
                 .label = desc.label,
                 .count = static_cast<uint32_t>(l->entries.size())});
  return BindGroupLayout(l);
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
  auto g = std::make_shared<BindGroupImpl>();
  g->label = desc.label;
  g->device = impl_;
  g->layout = desc.layout.impl();
  const auto fail = [&](const std::string& why) {
    impl_->error(ErrorKind::Validation, "bind group " + quoted(desc.label) + ": " + why);
    g->valid = false;
  };
  if (!g->layout) {
    fail("no layout");
    return BindGroup(g);
  }
  const auto& layout = *g->layout;
  if (desc.entries.size() != layout.entries.size()) {
    fail("the layout has " + std::to_string(layout.entries.size()) + " entries, the group " +
         std::to_string(desc.entries.size()));
  }
  for (const auto& le : layout.entries) {
    const BindGroupEntry* entry = nullptr;
    for (const auto& e : desc.entries) {
      if (e.binding == le.binding) entry = &e;
    }
    const std::string at = "binding " + std::to_string(le.binding) + ": ";
    if (!entry) {
      fail(at + "missing");
      continue;
    }
    BoundResource r;
    r.binding = le.binding;
    if (const auto* bl = std::get_if<BufferBindingLayout>(&le.type)) {
      const auto* bb = std::get_if<BufferBinding>(&entry->resource);
      if (!bb || !bb->buffer) {
        fail(at + "needs a buffer");
        continue;
      }
      const auto& buf = *bb->buffer.impl();
      const bool uniform = bl->type == BufferBindingType::Uniform;
      r.kind = BoundResource::Kind::Buffer;
      r.buffer = bb->buffer.impl();
      r.offset = bb->offset;
      r.buffer_type = bl->type;
      r.dynamic = bl->has_dynamic_offset;
      const uint64_t rest = bb->offset <= buf.size ? buf.size - bb->offset : 0;
      r.size = bb->size.value_or(rest);
      const uint64_t alignment = uniform ? impl_->limits.min_uniform_buffer_offset_alignment
                                         : impl_->limits.min_storage_buffer_offset_alignment;
      const uint64_t max_size = uniform ? impl_->limits.max_uniform_buffer_binding_size
                                        : impl_->limits.max_storage_buffer_binding_size;
      if (!has(buf.usage, uniform ? BufferUsage::Uniform : BufferUsage::Storage)) {
        fail(at + "buffer " + quoted(buf.label) + " lacks the " +
             (uniform ? "uniform" : "storage") + " usage");
      } else if (!aligned(bb->offset, alignment)) {
        fail(at + "offset " + std::to_string(bb->offset) + " is not a multiple of " +
             std::to_string(alignment));
      } else if (bb->offset > buf.size || r.size > rest || r.size == 0) {
        fail(at + "range beyond buffer " + quoted(buf.label));
      } else if (r.size < bl->min_binding_size) {
        fail(at + "size " + std::to_string(r.size) + " below the minimum binding size " +
             std::to_string(bl->min_binding_size));
      } else if (r.size > max_size) {
        fail(at + "size " + std::to_string(r.size) + " beyond the binding size limit");
      }
      if (r.dynamic) ++g->dynamic_count;
    } else if (std::holds_alternative<SamplerBindingLayout>(le.type)) {
      const auto* s = std::get_if<Sampler>(&entry->resource);
      if (!s || !*s) {
        fail(at + "needs a sampler");
        continue;
      }
      r.kind = BoundResource::Kind::Sampler;
      r.sampler = s->impl();
    } else {
      const auto& tl = std::get<TextureBindingLayout>(le.type);
      const auto* v = std::get_if<TextureView>(&entry->resource);
      if (!v || !*v) {
        fail(at + "needs a texture view");
        continue;
      }
      r.kind = BoundResource::Kind::Texture;
      r.view = v->impl();
      if (!has(r.view->texture->usage, TextureUsage::TextureBinding)) {
        fail(at + "texture " + quoted(r.view->texture->label) + " lacks the texture-binding usage");
      }
      if (r.view->dimension != tl.view_dimension) fail(at + "view dimension differs from the layout");
      int32_t sampler_binding = tl.sampler;
      if (sampler_binding == kAdjacentSampler) {
        const auto* next = layout.find(le.binding + 1);
        sampler_binding = next && std::holds_alternative<SamplerBindingLayout>(next->type)
                              ? static_cast<int32_t>(le.binding + 1)
                              : kNoSampler;
      }
      if (sampler_binding >= 0) {
        for (const auto& e : desc.entries) {
          if (e.binding == static_cast<uint32_t>(sampler_binding)) {
            if (const auto* s = std::get_if<Sampler>(&e.resource)) r.sampler = s->impl();
          }
        }
      }
    }
    g->resources.push_back(std::move(r));
  }
  impl_->record({.kind = CallKind::CreateBindGroup,
                 .object = g->id,
                 .label = desc.label,
                 .count = static_cast<uint32_t>(g->resources.size())});
  return BindGroup(g);
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
  auto l = std::make_shared<PipelineLayoutImpl>();
  l->label = desc.label;
  l->device = impl_;
  for (const auto& b : desc.bind_group_layouts) l->layouts.push_back(b.impl());
  if (l->layouts.size() > impl_->limits.max_bind_groups) {
    impl_->error(ErrorKind::Validation, "pipeline layout " + quoted(desc.label) + ": more than " +
                                            std::to_string(impl_->limits.max_bind_groups) +
                                            " bind groups");
    l->layouts.resize(impl_->limits.max_bind_groups);
  }
  impl_->record({.kind = CallKind::CreatePipelineLayout,
                 .object = l->id,
                 .label = desc.label,
                 .count = static_cast<uint32_t>(l->layouts.size())});
  return PipelineLayout(l);
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
  auto p = std::make_shared<RenderPipelineImpl>();
  p->label = desc.label;
  p->device = impl_;
  p->layout = desc.layout.impl();
  p->buffers = desc.vertex.buffers;
  p->primitive = desc.primitive;
  p->depth_stencil = desc.depth_stencil;
  p->multisample = desc.multisample;
  if (desc.fragment) p->targets = desc.fragment->targets;
  const auto fail = [&](const std::string& why) {
    impl_->error(ErrorKind::Validation, "render pipeline " + quoted(desc.label) + ": " + why);
    p->valid = false;
  };
  if (!desc.vertex.module) fail("no vertex shader module");
  if (desc.fragment && !desc.fragment->module) fail("no fragment shader module");
  if (desc.vertex.buffers.size() > impl_->limits.max_vertex_buffers) fail("too many vertex buffers");
  std::vector<uint32_t> locations;
  for (const auto& b : desc.vertex.buffers) {
    if (b.array_stride > impl_->limits.max_vertex_buffer_array_stride) fail("vertex stride too large");
    for (const auto& a : b.attributes) {
      if (b.array_stride && a.offset + vertex_format_size(a.format) > b.array_stride) {
        fail("attribute at location " + std::to_string(a.shader_location) + " overruns its stride");
      }
      if (a.shader_location >= impl_->limits.max_vertex_attributes) fail("attribute location too high");
      if (std::find(locations.begin(), locations.end(), a.shader_location) != locations.end()) {
        fail("location " + std::to_string(a.shader_location) + " used twice");
      }
      locations.push_back(a.shader_location);
    }
  }
  if (p->targets.size() > impl_->limits.max_color_attachments) fail("too many colour targets");
  for (const auto& t : p->targets) {
    if (has_depth(t.format) || has_stencil(t.format)) fail("a depth or stencil format as colour target");
  }
  if (desc.depth_stencil && !has_depth(desc.depth_stencil->format) &&
      !has_stencil(desc.depth_stencil->format)) {
    fail("depth-stencil state with a colour format");
  }
  if (desc.multisample.count != 1) fail("multisampling is not supported");
  if (desc.primitive.strip_index_format &&
      desc.primitive.topology != PrimitiveTopology::TriangleStrip &&
      desc.primitive.topology != PrimitiveTopology::LineStrip) {
    fail("strip index format for a list topology");
  }
  if (p->valid && impl_->gl()) gl::create_render_pipeline(*p, desc);
  impl_->record({.kind = CallKind::CreateRenderPipeline, .object = p->id, .label = desc.label});
  return RenderPipeline(p);
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& desc) const {
  auto p = std::make_shared<ComputePipelineImpl>();
  p->label = desc.label;
  p->device = impl_;
  p->layout = desc.layout.impl();
  if (!desc.module) {
    impl_->error(ErrorKind::Validation, "compute pipeline " + quoted(desc.label) + ": no module");
    p->valid = false;
  }
  if (p->valid && impl_->gl()) gl::create_compute_pipeline(*p, desc);
  impl_->record({.kind = CallKind::CreateComputePipeline, .object = p->id, .label = desc.label});
  return ComputePipeline(p);
}

CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& desc) const {
  auto e = std::make_shared<EncoderImpl>();
  e->label = desc.label;
  e->device = impl_;
  e->list = std::make_shared<CommandList>();
  e->list->device = impl_;
  e->list->label = desc.label;
  impl_->record({.kind = CallKind::CreateCommandEncoder, .object = e->id, .label = desc.label});
  return CommandEncoder(e);
}

std::optional<Error> Device::poll(bool wait) const {
  DeviceImpl& d = *impl_;
  if (d.gl() && wait) gl::finish(d);
  // Callbacks may map again: take the list first.
  std::vector<PendingMap> pending;
  pending.swap(d.pending_maps);
  for (auto& p : pending) {
    auto b = p.buffer.lock();
    if (!b) {
      if (p.callback) p.callback(Error{"the buffer was dropped before it was mapped"});
      continue;
    }
    if (b->map_state != BufferImpl::MapState::Pending) {
      if (p.callback) p.callback(Error{"the mapping was aborted by unmap"});
      continue;
    }
    b->mapped.assign(b->map_size, std::byte{0});
    if (d.gl()) {
      gl::read_buffer(*b, b->map_offset, b->map_size, b->mapped.data());
    } else if (b->map_size) {
      std::memcpy(b->mapped.data(), b->shadow.data() + b->map_offset, b->map_size);
    }
    b->map_state = BufferImpl::MapState::Mapped;
    d.record({.kind = CallKind::MapBuffer,
              .object = b->id,
              .label = b->label,
              .size = b->map_size,
              .offset = b->map_offset});
    if (p.callback) p.callback(std::nullopt);
  }
  return std::nullopt;
}

// ---- Buffers ----------------------------------------------------------------------------

uint64_t Buffer::size() const { return impl_->size; }
BufferUsage Buffer::usage() const { return impl_->usage; }
bool Buffer::is_mapped() const { return impl_->map_state == BufferImpl::MapState::Mapped; }

void Buffer::map_async(MapMode mode, uint64_t offset, std::optional<uint64_t> size,
                       MapCallback callback) const {
  BufferImpl& b = *impl_;
  DeviceImpl& d = *b.device;
  const uint64_t length = size.value_or(offset <= b.size ? b.size - offset : 0);
  std::string why;
  if (!has(b.usage, mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite)) {
    why = mode == MapMode::Read ? "lacks the map-read usage" : "lacks the map-write usage";
  } else if (b.map_state != BufferImpl::MapState::Unmapped) {
    why = "is already mapped or pending";
  } else if (offset % 8 != 0 || length % 4 != 0) {
    why = "needs an offset that is a multiple of 8 and a size that is a multiple of 4";
  } else if (offset > b.size || length > b.size - offset) {
    why = "range is beyond the buffer";
  }
  if (!why.empty()) {
    const std::string message = "map of buffer " + quoted(b.label) + ": " + why;
    d.error(ErrorKind::Validation, message);
    if (callback) callback(Error{message});
    return;
  }
  b.map_state = BufferImpl::MapState::Pending;
  b.map_mode = mode;
  b.map_offset = offset;
  b.map_size = length;
  d.pending_maps.push_back({impl_, std::move(callback)});
}

namespace {

std::optional<std::pair<uint64_t, uint64_t>> mapped_slice(BufferImpl& b, uint64_t offset,
                                                          std::optional<uint64_t> size) {
  const uint64_t end_of_map = b.map_offset + b.map_size;
  const uint64_t length = size.value_or(offset <= end_of_map ? end_of_map - offset : 0);
  if (b.map_state != BufferImpl::MapState::Mapped || offset < b.map_offset ||
      offset > end_of_map || length > end_of_map - offset) {
    b.device->error(ErrorKind::Validation,
                    "mapped range of buffer " + quoted(b.label) + ": not mapped there");
    return std::nullopt;
  }
  return std::make_pair(offset - b.map_offset, length);
}

}  // namespace

std::span<const std::byte> Buffer::mapped_range(uint64_t offset, std::optional<uint64_t> size) const {
  const auto slice = mapped_slice(*impl_, offset, size);
  if (!slice) return {};
  return std::span<const std::byte>(impl_->mapped).subspan(slice->first, slice->second);
}

std::span<std::byte> Buffer::mapped_range_mut(uint64_t offset, std::optional<uint64_t> size) const {
  const auto slice = mapped_slice(*impl_, offset, size);
  if (!slice) return {};
  if (impl_->map_mode != MapMode::Write) {
    impl_->device->error(ErrorKind::Validation,
                         "buffer " + quoted(impl_->label) + " is mapped for reading only");
    return {};
  }
  return std::span<std::byte>(impl_->mapped).subspan(slice->first, slice->second);
}

void Buffer::unmap() const {
  BufferImpl& b = *impl_;
  DeviceImpl& d = *b.device;
  if (b.map_state == BufferImpl::MapState::Mapped && b.map_mode == MapMode::Write) {
    if (d.gl()) {
      gl::write_buffer(b, b.map_offset, b.mapped.data(), b.map_size);
    } else if (b.map_size) {
      std::memcpy(b.shadow.data() + b.map_offset, b.mapped.data(), b.map_size);
    }
  }
  if (b.map_state == BufferImpl::MapState::Mapped) {
    d.record({.kind = CallKind::UnmapBuffer, .object = b.id, .label = b.label});
  }
  b.map_state = BufferImpl::MapState::Unmapped;
  b.mapped.clear();
  b.mapped.shrink_to_fit();
}

// ---- Encoders ---------------------------------------------------------------------------

namespace {

void encoder_error(EncoderImpl& e, const std::string& why) {
  e.device->error(ErrorKind::Validation, "command encoder " + quoted(e.label) + ": " + why);
}

// Commands outside passes need an open encoder without a running pass.
bool outside_pass(EncoderImpl& e, const char* what) {
  if (e.finished) {
    encoder_error(e, std::string(what) + " after finish");
    return false;
  }
  if (e.pass != EncoderImpl::Pass::None) {
    encoder_error(e, std::string(what) + " while a pass is running");
    return false;
  }
  return true;
}

bool in_pass(EncoderImpl* e, EncoderImpl::Pass pass, const char* what) {
  if (!e) return false;
  if (e->pass != pass) {
    encoder_error(*e, std::string(what) + " outside its pass");
    return false;
  }
  return true;
}

Extent3d mip_size(const TextureImpl& t, uint32_t level) {
  Extent3d s = t.size;
  s.width = std::max(1u, s.width >> level);
  s.height = std::max(1u, s.height >> level);
  if (t.dimension == TextureDimension::D3) {
    s.depth_or_array_layers = std::max(1u, s.depth_or_array_layers >> level);
  }
  return s;
}

// Checks a texture region of a copy; the texel size of the copied aspect, 0 when invalid.
uint32_t check_texture_region(EncoderImpl* e, DeviceImpl& d, const ImageCopyTexture& t,
                              Extent3d size, TextureUsage needed, const char* what) {
  const auto fail = [&](const std::string& why) {
    const std::string message = std::string(what) + ": " + why;
    if (e) {
      encoder_error(*e, message);
    } else {
      d.error(ErrorKind::Validation, message);
    }
    return 0u;
  };
  if (!t.texture) return fail("no texture");
  const TextureImpl& tex = *t.texture.impl();
  if (!has(tex.usage, needed)) return fail("texture " + quoted(tex.label) + " lacks the usage");
  if (t.mip_level >= tex.mip_level_count) return fail("mip level out of range");
  const Extent3d m = mip_size(tex, t.mip_level);
  if (uint64_t{t.origin.x} + size.width > m.width || uint64_t{t.origin.y} + size.height > m.height ||
      uint64_t{t.origin.z} + size.depth_or_array_layers > m.depth_or_array_layers) {
    return fail("region beyond texture " + quoted(tex.label));
  }
  const uint32_t texel = copy_texel_size(tex.format, t.aspect);
  if (texel == 0) return fail("this aspect of " + std::string(format_name(tex.format)) + " cannot be copied");
  if ((has_depth(tex.format) || has_stencil(tex.format)) &&
      (t.origin.x || t.origin.y || size.width != m.width || size.height != m.height)) {
    return fail("depth and stencil copies take the whole level");
  }
  return texel;
}

// Checks the buffer side of a buffer-texture copy; fills in the row and image strides.
bool check_buffer_layout(const std::function<void(const std::string&)>& fail, uint64_t buffer_size,
                         const ImageDataLayout& layout, Extent3d size, uint32_t texel,
                         bool aligned_rows, uint32_t* bytes_per_row, uint32_t* rows_per_image) {
  const uint64_t row = uint64_t{size.width} * texel;
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) {
    *bytes_per_row = static_cast<uint32_t>(row);
    *rows_per_image = size.height;
    return true;
  }
  if (!layout.bytes_per_row && (size.height > 1 || size.depth_or_array_layers > 1)) {
    fail("bytes_per_row is needed for more than one row");
    return false;
  }
  if (!layout.rows_per_image && size.depth_or_array_layers > 1) {
    fail("rows_per_image is needed for more than one image");
    return false;
  }
  const uint64_t bpr = layout.bytes_per_row.value_or(static_cast<uint32_t>(row));
  const uint64_t rpi = layout.rows_per_image.value_or(size.height);
  if (bpr < row) {
    fail("bytes_per_row " + std::to_string(bpr) + " is less than a row of " + std::to_string(row));
    return false;
  }
  if (aligned_rows && layout.bytes_per_row && bpr % kCopyBytesPerRowAlignment != 0) {
    fail("bytes_per_row " + std::to_string(bpr) + " is not a multiple of 256");
    return false;
  }
  if (bpr % texel != 0) {
    fail("bytes_per_row is not a multiple of the texel size");
    return false;
  }
  if (rpi < size.height) {
    fail("rows_per_image is less than the copy's height");
    return false;
  }
  const uint64_t needed =
      layout.offset + bpr * rpi * (size.depth_or_array_layers - 1) + bpr * (size.height - 1) + row;
  if (needed > buffer_size) {
    fail("the copy needs " + std::to_string(needed) + " bytes, the data has " +
         std::to_string(buffer_size));
    return false;
  }
  if (layout.offset % texel != 0) {
    fail("the offset is not a multiple of the texel size");
    return false;
  }
  *bytes_per_row = static_cast<uint32_t>(bpr);
  *rows_per_image = static_cast<uint32_t>(rpi);
  return true;
}

TextureCopy texture_copy(const ImageCopyTexture& t) {
  return {t.texture.impl(), t.mip_level, t.origin, t.aspect};
}

}  // namespace

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "begin_render_pass")) return {};
  CmdBeginRenderPass cmd;
  cmd.label = desc.label;
  bool ok = true;
  std::optional<Extent3d> size;
  auto check_view = [&](const std::shared_ptr<TextureViewImpl>& v, bool depth) {
    if (!v) {
      encoder_error(e, "render pass " + quoted(desc.label) + ": an attachment has no view");
      ok = false;
      return;
    }
    const TextureImpl& t = *v->texture;
    const bool ds = has_depth(v->format) || has_stencil(v->format);
    if (!has(t.usage, TextureUsage::RenderAttachment) || ds != depth ||
        v->dimension != TextureViewDimension::D2 || v->mip_level_count != 1) {
      encoder_error(e, "render pass " + quoted(desc.label) + ": texture " + quoted(t.label) +
                           " cannot be this attachment");
      ok = false;
      return;
    }
    const Extent3d s = mip_size(t, v->base_mip_level);
    if (size && (size->width != s.width || size->height != s.height)) {
      encoder_error(e, "render pass " + quoted(desc.label) + ": attachments differ in size");
      ok = false;
    }
    size = s;
  };
  if (desc.color_attachments.size() > e.device->limits.max_color_attachments) {
    encoder_error(e, "render pass " + quoted(desc.label) + ": too many colour attachments");
    ok = false;
  }
  for (const auto& c : desc.color_attachments) {
    check_view(c.view.impl(), false);
    cmd.colors.push_back({c.view.impl(), c.load_op, c.store_op, c.clear_value});
  }
  if (desc.depth_stencil_attachment) {
    const auto& ds = *desc.depth_stencil_attachment;
    check_view(ds.view.impl(), true);
    cmd.depth_stencil = DepthStencilAttachment{ds.view.impl(), ds.depth_ops, ds.stencil_ops};
    if (ok) {
      e.pass_has_depth = has_depth(ds.view.impl()->format);
      e.pass_has_stencil = has_stencil(ds.view.impl()->format);
    }
  } else {
    e.pass_has_depth = e.pass_has_stencil = false;
  }
  if (!size) {
    encoder_error(e, "render pass " + quoted(desc.label) + ": no attachments");
    ok = false;
  }
  e.pass = EncoderImpl::Pass::Render;
  e.pass_pipeline.reset();
  e.pass_valid = ok;
  e.pass_colors.clear();
  for (const auto& c : cmd.colors) {
    if (c.view) e.pass_colors.push_back(c.view->format);
  }
  e.pass_depth_stencil.reset();
  if (cmd.depth_stencil && cmd.depth_stencil->view) e.pass_depth_stencil = cmd.depth_stencil->view->format;
  if (!ok) {
    // Keep the pass bracket so that its commands are checked, but draw nothing.
    cmd.colors.clear();
    cmd.depth_stencil.reset();
    e.pass_size = {0, 0, 1};
  } else {
    e.pass_size = *size;
  }
  e.list->commands.emplace_back(std::move(cmd));
  return RenderPassEncoder(impl_);
}

ComputePassEncoder CommandEncoder::begin_compute_pass(const ComputePassDescriptor& desc) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "begin_compute_pass")) return {};
  e.pass = EncoderImpl::Pass::Compute;
  e.pass_compute_pipeline.reset();
  e.list->commands.emplace_back(CmdBeginComputePass{desc.label});
  return ComputePassEncoder(impl_);
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                                           const Buffer& destination, uint64_t destination_offset,
                                           uint64_t size) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "copy_buffer_to_buffer")) return;
  if (!source || !destination) return encoder_error(e, "copy_buffer_to_buffer: missing buffer");
  const BufferImpl& s = *source.impl();
  const BufferImpl& d = *destination.impl();
  if (!has(s.usage, BufferUsage::CopySrc) || !has(d.usage, BufferUsage::CopyDst)) {
    return encoder_error(e, "copy_buffer_to_buffer " + quoted(s.label) + " to " + quoted(d.label) +
                                ": needs copy-source and copy-destination usages");
  }
  if (!aligned(source_offset, 4) || !aligned(destination_offset, 4) || !aligned(size, 4)) {
    return encoder_error(e, "copy_buffer_to_buffer: offsets and size must be multiples of 4");
  }
  if (source_offset > s.size || size > s.size - source_offset || destination_offset > d.size ||
      size > d.size - destination_offset) {
    return encoder_error(e, "copy_buffer_to_buffer " + quoted(s.label) + " to " + quoted(d.label) +
                                ": range beyond a buffer");
  }
  if (source.impl() == destination.impl()) {
    return encoder_error(e, "copy_buffer_to_buffer: source and destination are the same buffer");
  }
  e.list->commands.emplace_back(CmdCopyBufferToBuffer{source.impl(), source_offset,
                                                      destination.impl(), destination_offset, size});
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& source,
                                            const ImageCopyTexture& destination,
                                            Extent3d size) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "copy_buffer_to_texture")) return;
  if (!source.buffer) return encoder_error(e, "copy_buffer_to_texture: no buffer");
  const uint32_t texel = check_texture_region(&e, *e.device, destination, size,
                                              TextureUsage::CopyDst, "copy_buffer_to_texture");
  if (!texel) return;
  if (!has(source.buffer.impl()->usage, BufferUsage::CopySrc)) {
    return encoder_error(e, "copy_buffer_to_texture: buffer lacks the copy-source usage");
  }
  uint32_t bpr = 0, rpi = 0;
  if (!check_buffer_layout([&](const std::string& why) { encoder_error(e, "copy_buffer_to_texture: " + why); },
                           source.buffer.size(), source.layout, size, texel, true, &bpr, &rpi)) {
    return;
  }
  e.list->commands.emplace_back(CmdCopyBufferToTexture{
      {source.buffer.impl(), source.layout.offset, bpr, rpi}, texture_copy(destination), size});
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source,
                                            const ImageCopyBuffer& destination,
                                            Extent3d size) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "copy_texture_to_buffer")) return;
  if (!destination.buffer) return encoder_error(e, "copy_texture_to_buffer: no buffer");
  const uint32_t texel = check_texture_region(&e, *e.device, source, size, TextureUsage::CopySrc,
                                              "copy_texture_to_buffer");
  if (!texel) return;
  if (!has(destination.buffer.impl()->usage, BufferUsage::CopyDst)) {
    return encoder_error(e, "copy_texture_to_buffer: buffer lacks the copy-destination usage");
  }
  uint32_t bpr = 0, rpi = 0;
  if (!check_buffer_layout([&](const std::string& why) { encoder_error(e, "copy_texture_to_buffer: " + why); },
                           destination.buffer.size(), destination.layout, size, texel, true, &bpr,
                           &rpi)) {
    return;
  }
  e.list->commands.emplace_back(CmdCopyTextureToBuffer{
      texture_copy(source), {destination.buffer.impl(), destination.layout.offset, bpr, rpi}, size});
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& source,
                                             const ImageCopyTexture& destination,
                                             Extent3d size) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "copy_texture_to_texture")) return;
  if (!check_texture_region(&e, *e.device, source, size, TextureUsage::CopySrc, "copy_texture_to_texture") ||
      !check_texture_region(&e, *e.device, destination, size, TextureUsage::CopyDst,
                            "copy_texture_to_texture")) {
    return;
  }
  const TextureFormat a = source.texture.format();
  const TextureFormat b = destination.texture.format();
  if (a != b && !srgb_twins(a, b)) return encoder_error(e, "copy_texture_to_texture: formats differ");
  if (source.texture == destination.texture) {
    return encoder_error(e, "copy_texture_to_texture: source and destination are the same texture");
  }
  e.list->commands.emplace_back(
      CmdCopyTextureToTexture{texture_copy(source), texture_copy(destination), size});
}

void CommandEncoder::clear_buffer(const Buffer& buffer, uint64_t offset,
                                  std::optional<uint64_t> size) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "clear_buffer")) return;
  if (!buffer) return encoder_error(e, "clear_buffer: no buffer");
  const BufferImpl& b = *buffer.impl();
  const uint64_t length = size.value_or(offset <= b.size ? b.size - offset : 0);
  if (!has(b.usage, BufferUsage::CopyDst)) {
    return encoder_error(e, "clear_buffer " + quoted(b.label) + ": lacks the copy-destination usage");
  }
  if (!aligned(offset, 4) || !aligned(length, 4) || offset > b.size || length > b.size - offset) {
    return encoder_error(e, "clear_buffer " + quoted(b.label) + ": bad range");
  }
  e.list->commands.emplace_back(CmdClearBuffer{buffer.impl(), offset, length});
}

CommandBuffer CommandEncoder::finish() const {
  EncoderImpl& e = *impl_;
  if (e.pass != EncoderImpl::Pass::None) encoder_error(e, "finish while a pass is running");
  if (e.finished) {
    encoder_error(e, "finished twice");
    return {};
  }
  e.finished = true;
  auto list = std::move(e.list);
  e.pass_pipeline.reset();
  e.pass_compute_pipeline.reset();
  return CommandBuffer(list);
}

// ---- Render passes ----

RenderPassEncoder::RenderPassEncoder(std::shared_ptr<EncoderImpl> encoder)
    : encoder_(std::move(encoder)) {}
RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&& other) noexcept
    : encoder_(std::move(other.encoder_)) {}
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&& other) noexcept {
  if (this != &other) {
    end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
RenderPassEncoder::~RenderPassEncoder() { end(); }

void RenderPassEncoder::end() {
  if (!encoder_) return;
  EncoderImpl& e = *encoder_;
  if (e.pass == EncoderImpl::Pass::Render) {
    e.list->commands.emplace_back(CmdEndRenderPass{});
    e.pass = EncoderImpl::Pass::None;
    e.pass_pipeline.reset();
  }
  encoder_.reset();
}

void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_pipeline")) return;
  EncoderImpl& e = *encoder_;
  if (!pipeline) return encoder_error(e, "set_pipeline: no pipeline");
  // The pipeline's targets must match the pass's attachments.
  const RenderPipelineImpl& p = *pipeline.impl();
  if (e.pass_valid) {
    bool match = e.pass_colors.size() == p.targets.size();
    for (std::size_t i = 0; match && i < p.targets.size(); ++i) {
      match = e.pass_colors[i] == p.targets[i].format;
    }
    if (p.depth_stencil && e.pass_depth_stencil != p.depth_stencil->format) match = false;
    if (!match) {
      return encoder_error(e, "set_pipeline " + quoted(p.label) +
                                  ": its target formats differ from the pass's attachments");
    }
  }
  e.pass_pipeline = pipeline.impl();
  e.list->commands.emplace_back(CmdSetRenderPipeline{pipeline.impl()});
}

namespace {

void record_set_bind_group(EncoderImpl& e, uint32_t index, const BindGroup& group,
                           std::span<const uint32_t> offsets) {
  if (index >= e.device->limits.max_bind_groups) {
    return encoder_error(e, "set_bind_group: index " + std::to_string(index) + " out of range");
  }
  if (!group) return encoder_error(e, "set_bind_group: no group");
  const BindGroupImpl& g = *group.impl();
  if (offsets.size() != g.dynamic_count) {
    return encoder_error(e, "set_bind_group " + quoted(g.label) + ": " +
                                std::to_string(offsets.size()) + " dynamic offsets for " +
                                std::to_string(g.dynamic_count) + " dynamic bindings");
  }
  std::size_t k = 0;
  for (const auto& r : g.resources) {
    if (r.kind != BoundResource::Kind::Buffer || !r.dynamic) continue;
    const uint64_t off = offsets[k++];
    const bool uniform = r.buffer_type == BufferBindingType::Uniform;
    const uint64_t alignment = uniform ? e.device->limits.min_uniform_buffer_offset_alignment
                                       : e.device->limits.min_storage_buffer_offset_alignment;
    if (!aligned(off, alignment)) {
      return encoder_error(e, "set_bind_group " + quoted(g.label) + ": dynamic offset " +
                                  std::to_string(off) + " is not a multiple of " +
                                  std::to_string(alignment));
    }
    if (r.offset + off + r.size > r.buffer->size) {
      return encoder_error(e, "set_bind_group " + quoted(g.label) + ": dynamic offset " +
                                  std::to_string(off) + " reaches beyond buffer " +
                                  quoted(r.buffer->label));
    }
  }
  e.list->commands.emplace_back(
      CmdSetBindGroup{index, group.impl(), std::vector<uint32_t>(offsets.begin(), offsets.end())});
}

}  // namespace

void RenderPassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                       std::span<const uint32_t> dynamic_offsets) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_bind_group")) return;
  record_set_bind_group(*encoder_, index, group, dynamic_offsets);
}

void RenderPassEncoder::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset,
                                          std::optional<uint64_t> size) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_vertex_buffer")) return;
  EncoderImpl& e = *encoder_;
  if (!buffer) return encoder_error(e, "set_vertex_buffer: no buffer");
  const BufferImpl& b = *buffer.impl();
  const uint64_t length = size.value_or(offset <= b.size ? b.size - offset : 0);
  if (slot >= e.device->limits.max_vertex_buffers) return encoder_error(e, "set_vertex_buffer: slot out of range");
  if (!has(b.usage, BufferUsage::Vertex)) {
    return encoder_error(e, "set_vertex_buffer: buffer " + quoted(b.label) + " lacks the vertex usage");
  }
  if (offset > b.size || length > b.size - offset || !aligned(offset, 4)) {
    return encoder_error(e, "set_vertex_buffer: bad range of buffer " + quoted(b.label));
  }
  e.list->commands.emplace_back(CmdSetVertexBuffer{slot, buffer.impl(), offset, length});
}

void RenderPassEncoder::set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset,
                                         std::optional<uint64_t> size) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_index_buffer")) return;
  EncoderImpl& e = *encoder_;
  if (!buffer) return encoder_error(e, "set_index_buffer: no buffer");
  const BufferImpl& b = *buffer.impl();
  const uint64_t length = size.value_or(offset <= b.size ? b.size - offset : 0);
  const uint64_t unit = format == IndexFormat::Uint16 ? 2 : 4;
  if (!has(b.usage, BufferUsage::Index)) {
    return encoder_error(e, "set_index_buffer: buffer " + quoted(b.label) + " lacks the index usage");
  }
  if (offset > b.size || length > b.size - offset || !aligned(offset, unit)) {
    return encoder_error(e, "set_index_buffer: bad range of buffer " + quoted(b.label));
  }
  e.list->commands.emplace_back(CmdSetIndexBuffer{buffer.impl(), format, offset, length});
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth,
                                     float max_depth) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_viewport")) return;
  EncoderImpl& e = *encoder_;
  if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= float(e.pass_size.width) &&
        y + height <= float(e.pass_size.height) && min_depth >= 0 && max_depth <= 1 &&
        min_depth <= max_depth)) {
    return encoder_error(e, "set_viewport: outside the attachments or bad depth range");
  }
  e.list->commands.emplace_back(CmdSetViewport{x, y, width, height, min_depth, max_depth});
}

void RenderPassEncoder::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_scissor_rect")) return;
  EncoderImpl& e = *encoder_;
  if (uint64_t{x} + width > e.pass_size.width || uint64_t{y} + height > e.pass_size.height) {
    return encoder_error(e, "set_scissor_rect: outside the attachments");
  }
  e.list->commands.emplace_back(CmdSetScissorRect{x, y, width, height});
}

void RenderPassEncoder::set_stencil_reference(uint32_t reference) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_stencil_reference")) return;
  encoder_->list->commands.emplace_back(CmdSetStencilReference{reference});
}

void RenderPassEncoder::set_blend_constant(Color color) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "set_blend_constant")) return;
  encoder_->list->commands.emplace_back(CmdSetBlendConstant{color});
}

void RenderPassEncoder::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "draw")) return;
  if (!encoder_->pass_pipeline) return encoder_error(*encoder_, "draw without a pipeline");
  encoder_->list->commands.emplace_back(
      CmdDraw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPassEncoder::draw_indexed(uint32_t index_count, uint32_t instance_count,
                                     uint32_t first_index, int32_t base_vertex,
                                     uint32_t first_instance) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Render, "draw_indexed")) return;
  if (!encoder_->pass_pipeline) return encoder_error(*encoder_, "draw_indexed without a pipeline");
  encoder_->list->commands.emplace_back(
      CmdDrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

// ---- Compute passes ----

ComputePassEncoder::ComputePassEncoder(std::shared_ptr<EncoderImpl> encoder)
    : encoder_(std::move(encoder)) {}
ComputePassEncoder::ComputePassEncoder(ComputePassEncoder&& other) noexcept
    : encoder_(std::move(other.encoder_)) {}
ComputePassEncoder& ComputePassEncoder::operator=(ComputePassEncoder&& other) noexcept {
  if (this != &other) {
    end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
ComputePassEncoder::~ComputePassEncoder() { end(); }

void ComputePassEncoder::end() {
  if (!encoder_) return;
  EncoderImpl& e = *encoder_;
  if (e.pass == EncoderImpl::Pass::Compute) {
    e.list->commands.emplace_back(CmdEndComputePass{});
    e.pass = EncoderImpl::Pass::None;
    e.pass_compute_pipeline.reset();
  }
  encoder_.reset();
}

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Compute, "set_pipeline")) return;
  if (!pipeline) return encoder_error(*encoder_, "set_pipeline: no pipeline");
  encoder_->pass_compute_pipeline = pipeline.impl();
  encoder_->list->commands.emplace_back(CmdSetComputePipeline{pipeline.impl()});
}

void ComputePassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                        std::span<const uint32_t> dynamic_offsets) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Compute, "set_bind_group")) return;
  record_set_bind_group(*encoder_, index, group, dynamic_offsets);
}

void ComputePassEncoder::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
  if (!in_pass(encoder_.get(), EncoderImpl::Pass::Compute, "dispatch_workgroups")) return;
  EncoderImpl& e = *encoder_;
  if (!e.pass_compute_pipeline) return encoder_error(e, "dispatch without a pipeline");
  const uint32_t m = e.device->limits.max_compute_workgroups_per_dimension;
  if (x > m || y > m || z > m) return encoder_error(e, "dispatch beyond max_compute_workgroups_per_dimension");
  e.list->commands.emplace_back(CmdDispatch{x, y, z});
}

// ---- Queue ------------------------------------------------------------------------------

namespace {

// The trace of one command as it runs, and the fake backend's buffer contents.
void replay(DeviceImpl& d, const Command& command) {
  const bool fake = !d.gl();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CmdBeginRenderPass>) {
          Call call{.kind = CallKind::BeginRenderPass, .label = c.label};
          const TextureViewImpl* v = !c.colors.empty() ? c.colors[0].view.get()
                                     : c.depth_stencil ? c.depth_stencil->view.get()
                                                       : nullptr;
          if (v) {
            call.object = v->texture->id;
            call.size = std::max(1u, v->texture->size.width >> v->base_mip_level);
            call.height = std::max(1u, v->texture->size.height >> v->base_mip_level);
          }
          call.count = static_cast<uint32_t>(c.colors.size());
          d.record(std::move(call));
        } else if constexpr (std::is_same_v<T, CmdEndRenderPass>) {
          d.record({.kind = CallKind::EndRenderPass});
        } else if constexpr (std::is_same_v<T, CmdBeginComputePass>) {
          d.record({.kind = CallKind::BeginComputePass, .label = c.label});
        } else if constexpr (std::is_same_v<T, CmdEndComputePass>) {
          d.record({.kind = CallKind::EndComputePass});
        } else if constexpr (std::is_same_v<T, CmdSetRenderPipeline> ||
                             std::is_same_v<T, CmdSetComputePipeline>) {
          d.record({.kind = CallKind::SetPipeline, .object = c.pipeline->id, .label = c.pipeline->label});
        } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
          d.record({.kind = CallKind::SetBindGroup,
                    .object = c.group->id,
                    .label = c.group->label,
                    .slot = c.index,
                    .dynamic_offsets = c.offsets});
        } else if constexpr (std::is_same_v<T, CmdSetVertexBuffer>) {
          d.record({.kind = CallKind::SetVertexBuffer,
                    .object = c.buffer->id,
                    .label = c.buffer->label,
                    .size = c.size,
                    .offset = c.offset,
                    .slot = c.slot});
        } else if constexpr (std::is_same_v<T, CmdSetIndexBuffer>) {
          d.record({.kind = CallKind::SetIndexBuffer,
                    .object = c.buffer->id,
                    .label = c.buffer->label,
                    .size = c.size,
                    .offset = c.offset});
        } else if constexpr (std::is_same_v<T, CmdSetViewport>) {
          d.record({.kind = CallKind::SetViewport});
        } else if constexpr (std::is_same_v<T, CmdSetScissorRect>) {
          d.record({.kind = CallKind::SetScissorRect, .size = c.width, .height = c.height});
        } else if constexpr (std::is_same_v<T, CmdSetStencilReference>) {
          d.record({.kind = CallKind::SetStencilReference, .count = c.reference});
        } else if constexpr (std::is_same_v<T, CmdSetBlendConstant>) {
          d.record({.kind = CallKind::SetBlendConstant});
        } else if constexpr (std::is_same_v<T, CmdDraw>) {
          d.record({.kind = CallKind::Draw,
                    .count = c.vertex_count,
                    .instances = c.instance_count,
                    .first = c.first_vertex,
                    .first_instance = c.first_instance});
        } else if constexpr (std::is_same_v<T, CmdDrawIndexed>) {
          d.record({.kind = CallKind::DrawIndexed,
                    .count = c.index_count,
                    .instances = c.instance_count,
                    .first = c.first_index,
                    .base_vertex = c.base_vertex,
                    .first_instance = c.first_instance});
        } else if constexpr (std::is_same_v<T, CmdDispatch>) {
          d.record({.kind = CallKind::DispatchWorkgroups, .count = c.x, .instances = c.y, .first = c.z});
        } else if constexpr (std::is_same_v<T, CmdCopyBufferToBuffer>) {
          d.record({.kind = CallKind::CopyBufferToBuffer,
                    .object = c.destination->id,
                    .label = c.destination->label,
                    .size = c.size,
                    .offset = c.destination_offset});
          if (fake && c.size) {
            std::memcpy(c.destination->shadow.data() + c.destination_offset,
                        c.source->shadow.data() + c.source_offset, c.size);
          }
        } else if constexpr (std::is_same_v<T, CmdCopyBufferToTexture>) {
          d.record({.kind = CallKind::CopyBufferToTexture,
                    .object = c.destination.texture->id,
                    .label = c.destination.texture->label,
                    .size = c.size.width,
                    .height = c.size.height});
        } else if constexpr (std::is_same_v<T, CmdCopyTextureToBuffer>) {
          d.record({.kind = CallKind::CopyTextureToBuffer,
                    .object = c.destination.buffer->id,
                    .label = c.destination.buffer->label,
                    .size = c.size.width,
                    .offset = c.destination.offset,
                    .height = c.size.height});
        } else if constexpr (std::is_same_v<T, CmdCopyTextureToTexture>) {
          d.record({.kind = CallKind::CopyTextureToTexture,
                    .object = c.destination.texture->id,
                    .label = c.destination.texture->label,
                    .size = c.size.width,
                    .height = c.size.height});
        } else if constexpr (std::is_same_v<T, CmdClearBuffer>) {
          d.record({.kind = CallKind::ClearBuffer,
                    .object = c.buffer->id,
                    .label = c.buffer->label,
                    .size = c.size,
                    .offset = c.offset});
          if (fake && c.size) std::memset(c.buffer->shadow.data() + c.offset, 0, c.size);
        }
      },
      command);
}

}  // namespace

uint64_t Queue::submit(CommandBuffer command_buffer) const {
  std::vector<CommandBuffer> list;
  list.push_back(std::move(command_buffer));
  return submit(std::move(list));
}

uint64_t Queue::submit(std::vector<CommandBuffer> command_buffers) const {
  DeviceImpl& d = *impl_;
  const uint64_t index = ++d.submissions;
  d.record({.kind = CallKind::Submit,
            .object = index,
            .slot = static_cast<uint32_t>(command_buffers.size())});
  for (auto& cb : command_buffers) {
    if (!cb) {
      d.error(ErrorKind::Validation, "submit: an empty command buffer");
      continue;
    }
    CommandList& list = *cb.impl();
    if (list.submitted) {
      d.error(ErrorKind::Validation, "submit: command buffer " + quoted(list.label) + " was submitted before");
      continue;
    }
    if (list.device.get() != &d) {
      d.error(ErrorKind::Validation, "submit: command buffer " + quoted(list.label) + " is of another device");
      continue;
    }
    list.submitted = true;
    if (d.tracing) {
      for (const auto& c : list.commands) replay(d, c);
    } else if (!d.gl()) {
      for (const auto& c : list.commands) replay(d, c);
    }
    if (d.gl()) gl::execute(d, list);
    // The work is issued: the resources it names may go now.
    list.commands.clear();
    list.commands.shrink_to_fit();
  }
  return index;
}

void Queue::write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data) const {
  DeviceImpl& d = *impl_;
  if (!buffer) return d.error(ErrorKind::Validation, "write_buffer: no buffer");
  BufferImpl& b = *buffer.impl();
  const std::string what = "write_buffer " + quoted(b.label) + ": ";
  if (!has(b.usage, BufferUsage::CopyDst)) return d.error(ErrorKind::Validation, what + "lacks the copy-destination usage");
  if (!aligned(offset, kCopyBufferAlignment) || !aligned(data.size(), kCopyBufferAlignment)) {
    return d.error(ErrorKind::Validation, what + "offset and size must be multiples of 4");
  }
  if (offset > b.size || data.size() > b.size - offset) {
    return d.error(ErrorKind::Validation, what + std::to_string(data.size()) + " bytes at " +
                                              std::to_string(offset) + " reach beyond its " +
                                              std::to_string(b.size));
  }
  if (b.map_state != BufferImpl::MapState::Unmapped) {
    return d.error(ErrorKind::Validation, what + "the buffer is mapped");
  }
  d.record({.kind = CallKind::WriteBuffer, .object = b.id, .label = b.label, .size = data.size(), .offset = offset});
  if (data.empty()) return;
  if (d.gl()) {
    gl::write_buffer(b, offset, data.data(), data.size());
  } else {
    std::memcpy(b.shadow.data() + offset, data.data(), data.size());
  }
}

void Queue::write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                          const ImageDataLayout& layout, Extent3d size) const {
  DeviceImpl& d = *impl_;
  const uint32_t texel =
      check_texture_region(nullptr, d, destination, size, TextureUsage::CopyDst, "write_texture");
  if (!texel) return;
  uint32_t bpr = 0, rpi = 0;
  if (!check_buffer_layout([&](const std::string& why) { d.error(ErrorKind::Validation, "write_texture: " + why); },
                           data.size(), layout, size, texel, false, &bpr, &rpi)) {
    return;
  }
  const TextureImpl& t = *destination.texture.impl();
  d.record({.kind = CallKind::WriteTexture,
            .object = t.id,
            .label = t.label,
            .size = size.width,
            .height = size.height});
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  if (d.gl()) {
    ImageDataLayout full{layout.offset, bpr, rpi};
    gl::write_texture(texture_copy(destination), data.data(), full, size);
  }
}

// ---- Surfaces ---------------------------------------------------------------------------

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  if (!adapter || !adapter.is_surface_supported(*this)) return caps;
  caps.formats = {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm,
                  TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm};
  caps.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
  caps.alpha_modes = {CompositeAlphaMode::Opaque};
  caps.usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst |
                TextureUsage::TextureBinding;
  return caps;
}

std::optional<SurfaceConfiguration> Surface::default_configuration(const Adapter& adapter,
                                                                   uint32_t width,
                                                                   uint32_t height) const {
  const SurfaceCapabilities caps = capabilities(adapter);
  if (caps.formats.empty() || caps.present_modes.empty()) return std::nullopt;
  SurfaceConfiguration config;
  config.usage = TextureUsage::RenderAttachment;
  config.format = caps.formats.front();
  config.present_mode = caps.present_modes.front();
  config.width = width;
  config.height = height;
  return config;
}

void Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
  SurfaceImpl& s = *impl_;
  DeviceImpl& d = *device.impl();
  const auto fail = [&](const std::string& why) { d.error(ErrorKind::Validation, "surface configure: " + why); };
  if (d.gl() != (s.context != nullptr) || (d.gl() && d.context != s.context)) {
    return fail("the device was not made from this surface's adapter");
  }
  if (config.width == 0 || config.height == 0) return fail("empty size");
  if (config.width > d.limits.max_texture_dimension_2d || config.height > d.limits.max_texture_dimension_2d) {
    return fail("size beyond max_texture_dimension_2d");
  }
  const TextureFormat f = config.format;
  if (f != TextureFormat::Rgba8Unorm && f != TextureFormat::Rgba8UnormSrgb &&
      f != TextureFormat::Bgra8Unorm && f != TextureFormat::Bgra8UnormSrgb) {
    return fail("format " + std::string(format_name(f)) + " is not supported");
  }
  const TextureUsage allowed = TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                               TextureUsage::CopyDst | TextureUsage::TextureBinding;
  if ((config.usage & allowed) != config.usage) return fail("unsupported usage");
  s.config = config;
  s.device = device.impl();
  auto t = std::make_shared<TextureImpl>();
  t->label = "surface texture";
  t->size = {config.width, config.height, 1};
  t->format = f;
  t->usage = config.usage | TextureUsage::RenderAttachment | TextureUsage::CopySrc;
  t->view_formats = config.view_formats;
  t->surface = true;
  t->device = device.impl();
  if (d.gl()) {
    gl::create_texture(*t);
    gl::set_swap_interval(s, config.present_mode);
  }
  s.texture = t;
  d.record({.kind = CallKind::ConfigureSurface,
            .object = s.id,
            .label = s.label,
            .size = config.width,
            .height = config.height});
}

Result<SurfaceTexture> Surface::current_texture() const {
  SurfaceImpl& s = *impl_;
  if (!s.config || !s.texture) return Error{"the surface is not configured"};
  s.device->record({.kind = CallKind::AcquireTexture, .object = s.texture->id, .label = s.label});
  SurfaceTexture out;
  out.texture = Texture(s.texture);
  out.surface = impl_;
  return out;
}

void SurfaceTexture::present() {
  if (!surface || !surface->device) return;
  SurfaceImpl& s = *surface;
  s.device->record({.kind = CallKind::Present, .object = s.id, .label = s.label});
  if (s.device->gl()) gl::present(s);
  texture = {};
}

}  // namespace gpu
