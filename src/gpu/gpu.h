#pragma once
// The GPU layer: a small wgpu-shaped API over OpenGL 4.5 core (EGL for headless devices,
// an SDL2 OpenGL context for windows), plus a recording fake backend that runs no GL.
//
// Objects are cheap handles with shared ownership, each made from a plain descriptor
// whose defaults are the common case. A default-constructed handle is empty (false).
// All calls come from one thread: the one that created the device.
//
// Conventions
// - Clip space: x right, y up, depth 0 (near) to 1 (far). Row 0 of every texture is the
//   top of the image: clip y = +1 lands on row 0, fragment coordinates start at the top
//   left, and write_texture / copies / read-back address row 0 first.
// - Front faces are decided in clip space: with FrontFace::Ccw a triangle whose vertices
//   run counter-clockwise with y up is front-facing, on a texture and on a window alike.
// - Fresh buffers and textures read as zero.
// - A command encoder records; its commands run at Queue::submit. Everything it names
//   stays alive until then, even if the caller dropped its handles.
// - Queue::write_buffer and write_texture take effect before any later submission.
//
// Shaders are GLSL 4.50 text. A module may hold several stages and entry points: when a
// pipeline compiles a stage, the layer inserts after the source's "#version" line (or
// prepends "#version 450 core") a line "#define DOVR_VERTEX 1" (DOVR_FRAGMENT,
// DOVR_COMPUTE) and, when the entry point is not "main", "#define <entry> main".
// Wrap stage-specific declarations in #ifdef DOVR_VERTEX ... #endif. The text actually
// compiled is glsl_stage_source() below; gpu/testing.h checks it with glslangValidator.
//
// Bind group g, binding b is GL binding point  8 * g + b  for every resource kind
// (g < 4, b < 8):
//   uniform buffer      layout(std140, binding = 8*g+b) uniform Block { ... };
//   storage buffer      layout(std430, binding = 8*g+b) buffer Block { ... };
//   texture             layout(binding = 8*g+b) uniform sampler2D / sampler3D name;
//                       (texture unit 8*g+b)
//   sampler             has no GLSL name: it is bound to the unit of the texture that
//                       names it (TextureBindingLayout::sampler, by default the sampler
//                       entry at binding b+1 of the same group, if there is one).
// Vertex attributes use layout(location = shader_location). gl_InstanceID counts from 0
// whatever the first instance; instance-stepped attributes do start at first_instance.
//
// Environment (read by InstanceDescriptor::from_env and adapter_from_env):
//   DOVR_GPU_BACKEND  gl (default) or fake
//   DOVR_GPU_ADAPTER  choose the adapter whose name (GL_RENDERER) contains this text,
//                     ignoring case
//   DOVR_GPU_POWER    low or high: the power preference when no adapter is named
//   DOVR_GPU_DEBUG    1, on, true or yes: GL debug context and debug output; every GL
//                     error reaches the device's error handler
// Values that are not understood count as unset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct SDL_Window;

namespace gpu {

namespace detail {
struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct ShaderModuleImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct RenderPipelineImpl;
struct ComputePipelineImpl;
struct EncoderImpl;
struct CommandList;
struct SurfaceImpl;
}  // namespace detail

// ---- Results ----------------------------------------------------------------------------

struct Error {
  std::string message{};
};

// A value or the text of what went wrong.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error.message)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *checked(); }
  const T& value() const& { return *checked(); }
  T&& value() && { return std::move(*checked()); }
  T* operator->() { return checked(); }
  const T* operator->() const { return checked(); }
  T& operator*() & { return *checked(); }
  const std::string& error() const { return error_; }

 private:
  T* checked() const;
  mutable std::optional<T> value_{};
  std::string error_{};
};

[[noreturn]] void fail_result_access(const std::string& error);

template <class T>
T* Result<T>::checked() const {
  if (!value_) fail_result_access(error_);
  return &*value_;
}

// ---- Flags ------------------------------------------------------------------------------

#define DOVR_GPU_FLAGS(T)                                                                     \
  constexpr T operator|(T a, T b) { return T(static_cast<uint32_t>(a) | static_cast<uint32_t>(b)); } \
  constexpr T operator&(T a, T b) { return T(static_cast<uint32_t>(a) & static_cast<uint32_t>(b)); } \
  constexpr T operator~(T a) { return T(~static_cast<uint32_t>(a)); }                          \
  constexpr T& operator|=(T& a, T b) { return a = a | b; }                                    \
  constexpr bool has(T set, T bits) { return (static_cast<uint32_t>(set) & static_cast<uint32_t>(bits)) == static_cast<uint32_t>(bits); }

enum class BufferUsage : uint32_t {
  None = 0,
  MapRead = 1 << 0,
  MapWrite = 1 << 1,
  CopySrc = 1 << 2,
  CopyDst = 1 << 3,
  Index = 1 << 4,
  Vertex = 1 << 5,
  Uniform = 1 << 6,
  Storage = 1 << 7,
  Indirect = 1 << 8,
};
DOVR_GPU_FLAGS(BufferUsage)

enum class TextureUsage : uint32_t {
  None = 0,
  CopySrc = 1 << 0,
  CopyDst = 1 << 1,
  TextureBinding = 1 << 2,
  StorageBinding = 1 << 3,
  RenderAttachment = 1 << 4,
};
DOVR_GPU_FLAGS(TextureUsage)

enum class ShaderStage : uint32_t {
  None = 0,
  Vertex = 1 << 0,
  Fragment = 1 << 1,
  Compute = 1 << 2,
  VertexFragment = Vertex | Fragment,
};
DOVR_GPU_FLAGS(ShaderStage)

enum class ColorWrite : uint32_t {
  None = 0,
  Red = 1 << 0,
  Green = 1 << 1,
  Blue = 1 << 2,
  Alpha = 1 << 3,
  Color = Red | Green | Blue,
  All = Red | Green | Blue | Alpha,
};
DOVR_GPU_FLAGS(ColorWrite)

#undef DOVR_GPU_FLAGS

// ---- Plain enums and small structs ------------------------------------------------------

enum class Backend { Gl, Fake };
enum class PowerPreference { None, LowPower, HighPerformance };
enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

enum class TextureFormat {
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  R8Unorm,
  Rgba16Float,
  Depth32Float,
  Stencil8,
  Depth24PlusStencil8,
};
// The format's name as written here, e.g. "Rgba16Float".
std::string_view format_name(TextureFormat format);
bool is_srgb(TextureFormat format);
bool has_depth(TextureFormat format);
bool has_stencil(TextureFormat format);
// Bytes per texel of a copy of the format's aspect (All: colour formats, Depth32Float and
// Stencil8; StencilOnly: 1; DepthOnly: Depth32Float 4); 0 where no copy exists.
enum class TextureAspect { All, StencilOnly, DepthOnly };
uint32_t copy_texel_size(TextureFormat format, TextureAspect aspect = TextureAspect::All);

enum class TextureDimension { D2, D3 };
enum class TextureViewDimension { D2, D3 };

enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode { Nearest, Linear };
enum class CompareFunction { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class PrimitiveTopology { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat { Uint16, Uint32 };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };

enum class StencilOperation {
  Keep,
  Zero,
  Replace,
  Invert,
  IncrementClamp,
  DecrementClamp,
  IncrementWrap,
  DecrementWrap,
};

enum class BlendFactor {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
  SrcAlphaSaturated,
  Constant,
  OneMinusConstant,
};
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };

enum class VertexFormat {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x3,
  Uint32x4,
  Sint32,
  Sint32x2,
  Sint32x3,
  Sint32x4,
  Uint8x4,
  Unorm8x4,
  Uint16x2,
  Uint16x4,
  Unorm16x2,
  Unorm16x4,
};
uint32_t vertex_format_size(VertexFormat format);

enum class VertexStepMode { Vertex, Instance };
enum class LoadOp { Clear, Load };
enum class StoreOp { Store, Discard };
enum class MapMode { Read, Write };
enum class PresentMode { Fifo, Immediate };
enum class CompositeAlphaMode { Auto, Opaque };

struct Extent3d {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
};

struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
};

// Byte alignment of bytes_per_row in buffer-texture copies.
inline constexpr uint32_t kCopyBytesPerRowAlignment = 256;
// Byte alignment of buffer offsets and sizes in writes, copies and clears.
inline constexpr uint64_t kCopyBufferAlignment = 4;

// Device limits, named as in WebGPU; the defaults are WebGPU's default limits.
struct Limits {
  uint32_t max_texture_dimension_1d = 8192;
  uint32_t max_texture_dimension_2d = 8192;
  uint32_t max_texture_dimension_3d = 2048;
  uint32_t max_texture_array_layers = 1;
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 8;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  uint32_t max_sampled_textures_per_shader_stage = 16;
  uint32_t max_samplers_per_shader_stage = 16;
  uint32_t max_storage_buffers_per_shader_stage = 8;
  uint32_t max_uniform_buffers_per_shader_stage = 12;
  uint64_t max_uniform_buffer_binding_size = 65536;
  uint64_t max_storage_buffer_binding_size = 134217728;
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_vertex_buffers = 8;
  uint64_t max_buffer_size = 268435456;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  uint32_t max_color_attachments = 8;
  uint32_t max_compute_workgroup_storage_size = 16384;
  uint32_t max_compute_invocations_per_workgroup = 256;
  uint32_t max_compute_workgroup_size_x = 256;
  uint32_t max_compute_workgroup_size_y = 256;
  uint32_t max_compute_workgroup_size_z = 64;
  uint32_t max_compute_workgroups_per_dimension = 65535;
};

// ---- The fake backend's record -----------------------------------------------------------

enum class CallKind {
  CreateBuffer,
  CreateTexture,
  CreateTextureView,
  CreateSampler,
  CreateShaderModule,
  CreateBindGroupLayout,
  CreateBindGroup,
  CreatePipelineLayout,
  CreateRenderPipeline,
  CreateComputePipeline,
  CreateCommandEncoder,
  DropBuffer,
  DropTexture,
  WriteBuffer,
  WriteTexture,
  Submit,
  BeginRenderPass,
  EndRenderPass,
  BeginComputePass,
  EndComputePass,
  SetPipeline,
  SetBindGroup,
  SetVertexBuffer,
  SetIndexBuffer,
  SetViewport,
  SetScissorRect,
  SetStencilReference,
  SetBlendConstant,
  Draw,
  DrawIndexed,
  DispatchWorkgroups,
  CopyBufferToBuffer,
  CopyBufferToTexture,
  CopyTextureToBuffer,
  CopyTextureToTexture,
  ClearBuffer,
  MapBuffer,
  UnmapBuffer,
  ConfigureSurface,
  AcquireTexture,
  Present,
};
std::string_view call_kind_name(CallKind kind);

// One call as the device saw it. Creation, drop, write and surface calls are recorded when
// made; the commands of an encoder when they run, at submit. Fields not named are 0.
struct Call {
  CallKind kind = CallKind::CreateBuffer;
  uint64_t object = 0;   // id of the object created, dropped, written, set or copied to
  std::string label{};     // that object's label; for pass calls the pass's label
  uint64_t size = 0;     // buffer size; bytes written, copied or cleared; texture width
  uint64_t offset = 0;   // buffer offset of a write, copy, clear or binding
  uint32_t height = 0;   // texture height (CreateTexture, WriteTexture, copies)
  uint32_t slot = 0;     // bind group index, vertex buffer slot; Submit: command buffers
  // Draw: count = vertices, first = first vertex; DrawIndexed: count = indices,
  // first = first index; both: instances, first_instance, base_vertex.
  // DispatchWorkgroups: count, instances and first are x, y and z.
  uint32_t count = 0;
  uint32_t instances = 0;
  uint32_t first = 0;
  int32_t base_vertex = 0;
  uint32_t first_instance = 0;
  std::vector<uint32_t> dynamic_offsets{};  // SetBindGroup
  uint64_t usage = 0;                     // CreateBuffer, CreateTexture: the usage bits
};

class Trace {
 public:
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> of(CallKind kind) const;
  std::size_t count(CallKind kind) const;
  std::size_t count(CallKind kind, std::string_view label) const;
  void clear() { calls_.clear(); }
  void add(Call call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<Call> calls_{};
};

// ---- Descriptors ------------------------------------------------------------------------

struct InstanceDescriptor {
  Backend backend = Backend::Gl;
  bool debug = false;  // GL debug context and debug output
  bool trace = false;  // record every call in Device::trace() (always on for Fake)
  // DOVR_GPU_BACKEND and DOVR_GPU_DEBUG; trace off.
  static InstanceDescriptor from_env();
};

class Surface;

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;  // only software (Cpu) adapters qualify
  const Surface* compatible_surface = nullptr;
  // DOVR_GPU_POWER; no surface.
  static RequestAdapterOptions from_env();
};

struct AdapterInfo {
  std::string name{};    // GL_RENDERER
  std::string vendor{};  // GL_VENDOR
  std::string driver{};  // GL_VERSION
  DeviceType device_type = DeviceType::Other;
  Backend backend = Backend::Gl;
};

struct DeviceDescriptor {
  std::string label{};
  // The device's limits; none gives Limits{} (WebGPU's defaults). Limits beyond the
  // adapter's fail the request. The fake backend takes them as they are.
  std::optional<Limits> required_limits{};
};

struct BufferDescriptor {
  std::string label{};
  uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  bool mapped_at_creation = false;  // mapped for writing until unmap()
};

struct BufferInitDescriptor {
  std::string label{};
  std::span<const std::byte> contents{};
  BufferUsage usage = BufferUsage::None;
};

struct TextureDescriptor {
  std::string label{};
  Extent3d size{};
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  std::vector<TextureFormat> view_formats{};  // formats views may take besides format
};

struct TextureViewDescriptor {
  std::string label{};
  std::optional<TextureFormat> format{};              // none: the texture's
  std::optional<TextureViewDimension> dimension{};    // none: the texture's
  TextureAspect aspect = TextureAspect::All;
  uint32_t base_mip_level = 0;
  std::optional<uint32_t> mip_level_count{};          // none: the rest
};

struct SamplerDescriptor {
  std::string label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare{};
  uint16_t anisotropy_clamp = 1;
};

struct ShaderModuleDescriptor {
  std::string label{};
  std::string source{};  // GLSL 4.50, see the top of this header
};

enum class BufferBindingType { Uniform, Storage, ReadOnlyStorage };
enum class TextureSampleType { Float, UnfilterableFloat, Depth, Sint, Uint };
enum class SamplerBindingType { Filtering, NonFiltering, Comparison };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  uint64_t min_binding_size = 0;  // 0: no minimum
};

struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};

// Which sampler a texture is sampled with (see the top of this header).
inline constexpr int32_t kAdjacentSampler = -1;  // the sampler entry at binding + 1, if any
inline constexpr int32_t kNoSampler = -2;        // none: texelFetch only

struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
  int32_t sampler = kAdjacentSampler;  // or the binding number of a sampler entry
};

struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout> type{};
};

struct BindGroupLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

class Buffer;
class Texture;
class TextureView;
class Sampler;
class ShaderModule;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class RenderPipeline;
class ComputePipeline;
class CommandEncoder;
class CommandBuffer;
class Queue;
class Device;
class Adapter;
class Instance;

// ---- Handles ----------------------------------------------------------------------------
// Every handle: empty when default-constructed; == compares identity; id() is unique
// within the process (0 for an empty handle).

#define DOVR_GPU_HANDLE(Name, Impl)                                                         \
 public:                                                                                    \
  Name() = default;                                                                         \
  explicit Name(std::shared_ptr<detail::Impl> impl) : impl_(std::move(impl)) {}             \
  explicit operator bool() const { return impl_ != nullptr; }                               \
  friend bool operator==(const Name& a, const Name& b) { return a.impl_ == b.impl_; }       \
  const std::shared_ptr<detail::Impl>& impl() const { return impl_; }                       \
  uint64_t id() const;                                                                      \
  const std::string& label() const;                                                         \
                                                                                            \
 private:                                                                                   \
  std::shared_ptr<detail::Impl> impl_;                                                      \
                                                                                            \
 public:

// Called with the mapping's outcome: no error, or what went wrong.
using MapCallback = std::function<void(std::optional<Error> error)>;

class Buffer {
  DOVR_GPU_HANDLE(Buffer, BufferImpl)
  uint64_t size() const;
  BufferUsage usage() const;
  // Maps [offset, offset + size) (size none: to the end); the callback runs in a later
  // Device::poll (or with the error at once when the request is invalid).
  void map_async(MapMode mode, uint64_t offset, std::optional<uint64_t> size,
                 MapCallback callback) const;
  std::span<const std::byte> mapped_range(uint64_t offset = 0,
                                          std::optional<uint64_t> size = {}) const;
  std::span<std::byte> mapped_range_mut(uint64_t offset = 0,
                                        std::optional<uint64_t> size = {}) const;
  void unmap() const;
  bool is_mapped() const;
};

class Texture {
  DOVR_GPU_HANDLE(Texture, TextureImpl)
  TextureView create_view(const TextureViewDescriptor& desc = {}) const;
  Extent3d size() const;
  uint32_t width() const { return size().width; }
  uint32_t height() const { return size().height; }
  uint32_t depth_or_array_layers() const { return size().depth_or_array_layers; }
  TextureFormat format() const;
  TextureUsage usage() const;
  TextureDimension dimension() const;
  uint32_t mip_level_count() const;
};

class TextureView {
  DOVR_GPU_HANDLE(TextureView, TextureViewImpl)
  Texture texture() const;
  TextureFormat format() const;
};

class Sampler {
  DOVR_GPU_HANDLE(Sampler, SamplerImpl)
};

class ShaderModule {
  DOVR_GPU_HANDLE(ShaderModule, ShaderModuleImpl)
};

class BindGroupLayout {
  DOVR_GPU_HANDLE(BindGroupLayout, BindGroupLayoutImpl)
};

class PipelineLayout {
  DOVR_GPU_HANDLE(PipelineLayout, PipelineLayoutImpl)
};

class RenderPipeline {
  DOVR_GPU_HANDLE(RenderPipeline, RenderPipelineImpl)
};

class ComputePipeline {
  DOVR_GPU_HANDLE(ComputePipeline, ComputePipelineImpl)
};

class BindGroup {
  DOVR_GPU_HANDLE(BindGroup, BindGroupImpl)
};

// ---- Descriptors that name handles -------------------------------------------------------

struct BufferBinding {
  Buffer buffer{};
  uint64_t offset = 0;
  std::optional<uint64_t> size{};  // none: to the end of the buffer
};

struct BindGroupEntry {
  uint32_t binding = 0;
  std::variant<BufferBinding, Sampler, TextureView> resource{};
};

struct BindGroupDescriptor {
  std::string label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

struct PipelineLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
};

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
};

struct VertexState {
  ShaderModule module{};
  std::string entry_point = "main";
  std::vector<VertexBufferLayout> buffers{};
};

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  std::optional<IndexFormat> strip_index_format{};
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct StencilFaceState {
  CompareFunction compare = CompareFunction::Always;
  StencilOperation fail_op = StencilOperation::Keep;
  StencilOperation depth_fail_op = StencilOperation::Keep;
  StencilOperation pass_op = StencilOperation::Keep;
};

struct DepthBiasState {
  int32_t constant = 0;
  float slope_scale = 0.0f;
  float clamp = 0.0f;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  StencilFaceState stencil_front{};
  StencilFaceState stencil_back{};
  uint32_t stencil_read_mask = 0xFFFFFFFF;
  uint32_t stencil_write_mask = 0xFFFFFFFF;
  DepthBiasState bias{};
};

struct MultisampleState {
  uint32_t count = 1;
  uint32_t mask = 0xFFFFFFFF;
  bool alpha_to_coverage_enabled = false;
};

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  // Source one, destination one minus source alpha, for colour and alpha.
  static constexpr BlendState premultiplied_alpha() {
    constexpr BlendComponent over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha,
                                  BlendOperation::Add};
    return {over, over};
  }
  // Colour: source alpha, one minus source alpha; alpha: as premultiplied_alpha.
  static constexpr BlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
  static constexpr BlendState replace() { return {}; }
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};  // none: the fragment replaces the target
  ColorWrite write_mask = ColorWrite::All;
};

struct FragmentState {
  ShaderModule module{};
  std::string entry_point = "main";
  std::vector<ColorTargetState> targets{};
};

struct RenderPipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};  // empty: no bind groups
  VertexState vertex{};
  PrimitiveState primitive{};
  std::optional<DepthStencilState> depth_stencil{};
  MultisampleState multisample{};
  std::optional<FragmentState> fragment{};
};

struct ComputePipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};
  ShaderModule module{};
  std::string entry_point = "main";
};

struct RenderPassColorAttachment {
  TextureView view{};
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value{};
};

struct DepthOperations {
  LoadOp load_op = LoadOp::Clear;
  float clear_value = 1.0f;
  StoreOp store_op = StoreOp::Store;
};

struct StencilOperations {
  LoadOp load_op = LoadOp::Clear;
  uint32_t clear_value = 0;
  StoreOp store_op = StoreOp::Store;
};

// An aspect without operations is read-only in the pass.
struct RenderPassDepthStencilAttachment {
  TextureView view{};
  std::optional<DepthOperations> depth_ops{};
  std::optional<StencilOperations> stencil_ops{};
};

struct RenderPassDescriptor {
  std::string label{};
  std::vector<RenderPassColorAttachment> color_attachments{};
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
};

struct ComputePassDescriptor {
  std::string label{};
};

struct CommandEncoderDescriptor {
  std::string label{};
};

struct ImageDataLayout {
  uint64_t offset = 0;
  std::optional<uint32_t> bytes_per_row{};   // needed when more than one row is copied
  std::optional<uint32_t> rows_per_image{};  // needed when more than one image is copied
};

struct ImageCopyBuffer {
  Buffer buffer{};
  ImageDataLayout layout{};
};

struct ImageCopyTexture {
  Texture texture{};
  uint32_t mip_level = 0;
  Origin3d origin{};
  TextureAspect aspect = TextureAspect::All;
};

// ---- Commands ---------------------------------------------------------------------------

// A finished, submittable list of commands.
class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::shared_ptr<detail::CommandList> list) : list_(std::move(list)) {}
  explicit operator bool() const { return list_ != nullptr; }
  const std::shared_ptr<detail::CommandList>& impl() const { return list_; }

 private:
  std::shared_ptr<detail::CommandList> list_{};
};

// Records into its encoder; ends at end() or when destroyed.
class RenderPassEncoder {
 public:
  RenderPassEncoder() = default;
  explicit RenderPassEncoder(std::shared_ptr<detail::EncoderImpl> encoder);
  RenderPassEncoder(RenderPassEncoder&& other) noexcept;
  RenderPassEncoder& operator=(RenderPassEncoder&& other) noexcept;
  ~RenderPassEncoder();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0,
                         std::optional<uint64_t> size = {});
  void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0,
                        std::optional<uint64_t> size = {});
  // Pixels from the top left; depth range within 0..1.
  void set_viewport(float x, float y, float width, float height, float min_depth,
                    float max_depth);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void set_stencil_reference(uint32_t reference);
  void set_blend_constant(Color color);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1,
                    uint32_t first_index = 0, int32_t base_vertex = 0,
                    uint32_t first_instance = 0);
  void end();

 private:
  std::shared_ptr<detail::EncoderImpl> encoder_{};
};

class ComputePassEncoder {
 public:
  ComputePassEncoder() = default;
  explicit ComputePassEncoder(std::shared_ptr<detail::EncoderImpl> encoder);
  ComputePassEncoder(ComputePassEncoder&& other) noexcept;
  ComputePassEncoder& operator=(ComputePassEncoder&& other) noexcept;
  ~ComputePassEncoder();

  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1);
  void end();

 private:
  std::shared_ptr<detail::EncoderImpl> encoder_{};
};

class CommandEncoder {
  DOVR_GPU_HANDLE(CommandEncoder, EncoderImpl)
  // One pass at a time; other commands wait until it has ended.
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& desc) const;
  ComputePassEncoder begin_compute_pass(const ComputePassDescriptor& desc = {}) const;
  void copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                             const Buffer& destination, uint64_t destination_offset,
                             uint64_t size) const;
  void copy_buffer_to_texture(const ImageCopyBuffer& source,
                              const ImageCopyTexture& destination, Extent3d size) const;
  void copy_texture_to_buffer(const ImageCopyTexture& source,
                              const ImageCopyBuffer& destination, Extent3d size) const;
  void copy_texture_to_texture(const ImageCopyTexture& source,
                               const ImageCopyTexture& destination, Extent3d size) const;
  void clear_buffer(const Buffer& buffer, uint64_t offset = 0,
                    std::optional<uint64_t> size = {}) const;
  // The encoder is spent afterwards.
  CommandBuffer finish() const;
};

class Queue {
  DOVR_GPU_HANDLE(Queue, DeviceImpl)
  // Runs the command buffers in order; each can be submitted once. Returns the
  // submission's index (1 for the first).
  uint64_t submit(std::vector<CommandBuffer> command_buffers) const;
  uint64_t submit(CommandBuffer command_buffer) const;
  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data) const;
  void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                     const ImageDataLayout& layout, Extent3d size) const;
};

enum class ErrorKind { Validation, OutOfMemory, Gl, Internal };
std::string_view error_kind_name(ErrorKind kind);
using ErrorHandler = std::function<void(ErrorKind kind, const std::string& message)>;

class Device {
  DOVR_GPU_HANDLE(Device, DeviceImpl)
  Queue queue() const;
  Backend backend() const;
  const Limits& limits() const;
  AdapterInfo adapter_info() const;

  Buffer create_buffer(const BufferDescriptor& desc) const;
  Buffer create_buffer_init(const BufferInitDescriptor& desc) const;
  Texture create_texture(const TextureDescriptor& desc) const;
  Sampler create_sampler(const SamplerDescriptor& desc = {}) const;
  ShaderModule create_shader_module(const ShaderModuleDescriptor& desc) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const;
  BindGroup create_bind_group(const BindGroupDescriptor& desc) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc) const;
  ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& desc) const;
  CommandEncoder create_command_encoder(const CommandEncoderDescriptor& desc = {}) const;

  // Finishes pending maps (running their callbacks); with wait, after all submitted work
  // is done.
  std::optional<Error> poll(bool wait = true) const;

  // Validation failures, GL errors and GL debug errors go here; the default prints one
  // line per error on standard error. An invalid call does nothing else (an invalid
  // create gives a handle that draws nothing).
  void set_error_handler(ErrorHandler handler) const;
  // Errors reported since creation.
  uint64_t error_count() const;

  // Every call, when the instance traces (always with the fake backend).
  Trace& trace() const;
};

class Adapter {
  DOVR_GPU_HANDLE(Adapter, AdapterImpl)
  AdapterInfo info() const;
  Limits limits() const;
  bool is_surface_supported(const Surface& surface) const;
  Result<Device> request_device(const DeviceDescriptor& desc = {}) const;
};

struct SurfaceConfiguration {
  TextureUsage usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t width = 1;
  uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats{};
  uint32_t desired_maximum_frame_latency = 2;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats{};  // empty when the adapter cannot present here
  std::vector<PresentMode> present_modes{};
  std::vector<CompositeAlphaMode> alpha_modes{};
  TextureUsage usages = TextureUsage::None;
};

class SurfaceTexture {
 public:
  Texture texture{};
  bool suboptimal = false;
  // Shows the texture in the window (one flipped blit and a buffer swap).
  void present();

  std::shared_ptr<detail::SurfaceImpl> surface{};
};

class Surface {
  DOVR_GPU_HANDLE(Surface, SurfaceImpl)
  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  // Render-attachment usage, the first format and present mode; none when the adapter
  // cannot present to this surface.
  std::optional<SurfaceConfiguration> default_configuration(const Adapter& adapter,
                                                            uint32_t width,
                                                            uint32_t height) const;
  void configure(const Device& device, const SurfaceConfiguration& config) const;
  // The texture to draw the next frame into; the same size and format as configured.
  Result<SurfaceTexture> current_texture() const;
};

class Instance {
  DOVR_GPU_HANDLE(Instance, InstanceImpl)
  static Instance create(const InstanceDescriptor& desc = {});
  // The headless adapters, then one for each surface made by this instance.
  std::vector<Adapter> enumerate_adapters() const;
  // Error text: "no compatible GPU adapter found: ...".
  Result<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;
  // The adapter the environment asks for: with DOVR_GPU_ADAPTER the first enumerated
  // adapter whose name contains it (ignoring case) and that can present to the surface
  // when one is given; otherwise request_adapter with DOVR_GPU_POWER.
  Result<Adapter> adapter_from_env(const Surface* compatible_surface = nullptr) const;
  // A surface for an SDL window made with SDL_WINDOW_OPENGL. The GL backend makes the
  // window's OpenGL 4.5 core context here; its adapter is the one that can present to it.
  Result<Surface> create_surface(SDL_Window* window) const;
  Backend backend() const;
};

#undef DOVR_GPU_HANDLE

// The text handed to the GL compiler for one stage of a module (see the top).
std::string glsl_stage_source(std::string_view source, ShaderStage stage,
                              std::string_view entry_point);

// Byte view of a trivially copyable value or array, for write_buffer and friends.
template <class T>
std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}
template <class T>
std::span<const std::byte> bytes_of(std::span<T> values) {
  return std::as_bytes(values);
}
template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
  return std::as_bytes(std::span<const T>(values));
}

}  // namespace gpu
