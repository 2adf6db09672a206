/*
 * Holds the state behind the layer's public handles and the recorded form of its commands. Object
 * records point to one another with shared_ptr, so a bind group keeps its buffers and views alive,
 * a view its texture, and a texture its device. An encoder's work is kept as Command values in a
 * CommandList, and those values share ownership of what they name until the list is emptied. On
 * submission the list is replayed for the trace and for the fake backend's shadow bytes, or handed
 * to gl::execute, or both when a GL device is being traced. GL names are plain integers that start
 * at 0, so records that own one declare a destructor.
 */
#pragma once
// The layer's inside: object records, recorded commands and the GL backend's entry points.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gpu/gpu.h"

namespace gpu::detail {

uint64_t next_id();

struct GlContext;  // gl.cpp: an EGL or SDL OpenGL context

// The buffer is held weakly, so a waiting map request does not keep it alive; lock() gives null
// once the buffer is gone. The fence is a raw pointer, so erasing an entry does not free it.
struct PendingMap {
  std::weak_ptr<BufferImpl> buffer{};
  MapCallback callback{};
  void* fence = nullptr;  // GL read maps: signalled once the work submitted before is done
};

// Most other records hold the device by shared_ptr, so it outlives them. Its own references back
// to buffers and programs are weak, because strong ones would form a cycle and neither side would
// ever be destroyed.
struct DeviceImpl {
  uint64_t id = next_id();
  std::string label{};
  Backend backend = Backend::Gl;
  bool debug = false;
  bool tracing = false;
  Limits limits{};
  AdapterInfo info{};
  std::shared_ptr<GlContext> context{};
  Trace trace{};
  ErrorHandler handler{};
  uint64_t errors = 0;
  // Queue::submit increments this before using it, so the first submission has index 1 and 0 means
  // that nothing has been submitted yet.
  uint64_t submissions = 0;
  std::vector<PendingMap> pending_maps{};
  uint32_t blit_fbo = 0;  // surface presentation
  // Linked render programs by modules and entry points: pipelines that differ only in
  // fixed-function state share one program.
  std::map<std::string, std::weak_ptr<const uint32_t>> programs{};

  ~DeviceImpl();
  bool gl() const { return backend == Backend::Gl; }
  void error(ErrorKind kind, const std::string& message);
  // The test skips only the storing: the caller has already built the Call, label copies included,
  // by the time it runs. Code on a hot path that wants to avoid that cost has to test tracing
  // itself, as Queue::submit does.
  void record(Call call) {
    if (tracing) trace.add(std::move(call));
  }
};

struct BufferImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  uint32_t gl = 0;
  // Queue::write_buffer accepts only Unmapped, so a buffer is closed to queue writes from the
  // moment a map is pending, not just once its bytes are visible.
  enum class MapState { Unmapped, Pending, Mapped } map_state = MapState::Unmapped;
  MapMode map_mode = MapMode::Read;
  uint64_t map_offset = 0;
  uint64_t map_size = 0;
  std::vector<std::byte> mapped{};  // the mapped range's bytes while mapped
  std::byte* gl_mapped = nullptr;   // GL read maps: the driver's pointer instead
  // Replay and write_buffer copy straight into this vector by offset, so with the fake backend it
  // has to span all `size` bytes before either of them runs.
  std::vector<std::byte> shadow{};  // fake backend: the contents

  ~BufferImpl();
};

struct TextureImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  Extent3d size{};
  uint32_t mip_level_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  std::vector<TextureFormat> view_formats{};
  uint32_t gl = 0;
  bool surface = false;  // owned by a surface: not dropped into the trace

  ~TextureImpl();
};

// There is no device member here: the device is reached through the texture, which the view keeps
// alive.
struct TextureViewImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<TextureImpl> texture{};
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureViewDimension dimension = TextureViewDimension::D2;
  TextureAspect aspect = TextureAspect::All;
  uint32_t base_mip_level = 0;
  uint32_t mip_level_count = 1;
  uint32_t gl_view = 0;  // a GL texture view when this one differs from the texture

  uint32_t gl_name() const;
  ~TextureViewImpl();
};

struct SamplerImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  SamplerDescriptor desc{};
  uint32_t gl = 0;

  ~SamplerImpl();
};

struct ShaderModuleImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::string source{};
};

struct BindGroupLayoutImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::vector<BindGroupLayoutEntry> entries{};  // sorted by binding
  const BindGroupLayoutEntry* find(uint32_t binding) const;
};

// The kind decides which group of fields counts; the others stay at their defaults. Holding the
// resources by shared_ptr means that a recorded CmdSetBindGroup, which holds the group, also keeps
// everything bound through it alive.
struct BoundResource {
  uint32_t binding = 0;
  enum class Kind { Buffer, Sampler, Texture } kind = Kind::Buffer;
  // Buffers
  std::shared_ptr<BufferImpl> buffer{};
  uint64_t offset = 0;
  uint64_t size = 0;
  BufferBindingType buffer_type = BufferBindingType::Uniform;
  bool dynamic = false;
  // Textures, with the sampler they are sampled with (may be none)
  std::shared_ptr<TextureViewImpl> view{};
  std::shared_ptr<SamplerImpl> sampler{};
};

struct BindGroupImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::shared_ptr<BindGroupLayoutImpl> layout{};
  std::vector<BoundResource> resources{};  // sorted by binding
  uint32_t dynamic_count = 0;
  bool valid = true;
};

struct PipelineLayoutImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::vector<std::shared_ptr<BindGroupLayoutImpl>> layouts{};
};

struct RenderPipelineImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::shared_ptr<PipelineLayoutImpl> layout{};
  std::vector<VertexBufferLayout> buffers{};
  PrimitiveState primitive{};
  std::optional<DepthStencilState> depth_stencil{};
  std::vector<ColorTargetState> targets{};
  MultisampleState multisample{};
  uint32_t program = 0;
  // The device's program map holds only a weak_ptr to this, so the pipelines sharing a program own
  // it together. When the last of them goes, the map entry expires but stays in the map, so a
  // lookup has to check that lock() succeeds.
  std::shared_ptr<const uint32_t> shared_program{};  // owns `program` when set
  uint32_t vao = 0;
  bool valid = true;

  ~RenderPipelineImpl();
};

struct ComputePipelineImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::shared_ptr<PipelineLayoutImpl> layout{};
  uint32_t program = 0;
  bool valid = true;

  ~ComputePipelineImpl();
};

// ---- Recorded commands ----

struct ColorAttachment {
  std::shared_ptr<TextureViewImpl> view{};
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value{};
};

// Depth and stencil operations are optional separately, so an attachment can carry operations for
// one aspect and none for the other.
struct DepthStencilAttachment {
  std::shared_ptr<TextureViewImpl> view{};
  std::optional<DepthOperations> depth_ops{};
  std::optional<StencilOperations> stencil_ops{};
};

struct TextureCopy {
  std::shared_ptr<TextureImpl> texture{};
  uint32_t mip_level = 0;
  Origin3d origin{};
  TextureAspect aspect = TextureAspect::All;
};

// Describes how rows of texels lie in the buffer. With offset 256, bytes_per_row 256 and
// rows_per_image 4, row 2 of layer 1 starts at 256 + 256 * (1 * 4 + 2) = 1792.
struct BufferCopy {
  std::shared_ptr<BufferImpl> buffer{};
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};

// The colour list may be empty for a pass that has only a depth-stencil attachment, so code
// reading colors[0] has to check first, as replay does.
struct CmdBeginRenderPass {
  std::string label{};
  std::vector<ColorAttachment> colors{};
  std::optional<DepthStencilAttachment> depth_stencil{};
};
struct CmdEndRenderPass {};
struct CmdBeginComputePass {
  std::string label{};
};
struct CmdEndComputePass {};
struct CmdSetRenderPipeline {
  std::shared_ptr<RenderPipelineImpl> pipeline{};
};
struct CmdSetComputePipeline {
  std::shared_ptr<ComputePipelineImpl> pipeline{};
};
struct CmdSetBindGroup {
  uint32_t index = 0;
  std::shared_ptr<BindGroupImpl> group{};
  // The command owns its copy of the offsets, so the same group can be set several times in one
  // list with different offsets.
  std::vector<uint32_t> offsets{};
};
struct CmdSetVertexBuffer {
  uint32_t slot = 0;
  std::shared_ptr<BufferImpl> buffer{};
  uint64_t offset = 0;
  uint64_t size = 0;
};
struct CmdSetIndexBuffer {
  std::shared_ptr<BufferImpl> buffer{};
  IndexFormat format = IndexFormat::Uint32;
  uint64_t offset = 0;
  uint64_t size = 0;
};
struct CmdSetViewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
struct CmdSetScissorRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct CmdSetStencilReference {
  uint32_t reference = 0;
};
struct CmdSetBlendConstant {
  Color color{};
};
struct CmdDraw {
  uint32_t vertex_count = 0, instance_count = 0, first_vertex = 0, first_instance = 0;
};
struct CmdDrawIndexed {
  uint32_t index_count = 0, instance_count = 0, first_index = 0;
  // Signed because it is added to each index that is fetched: index 5 with a base of -2 reads
  // vertex 3.
  int32_t base_vertex = 0;
  uint32_t first_instance = 0;
};
struct CmdDispatch {
  uint32_t x = 0, y = 0, z = 0;
};
struct CmdCopyBufferToBuffer {
  std::shared_ptr<BufferImpl> source{};
  uint64_t source_offset = 0;
  std::shared_ptr<BufferImpl> destination{};
  uint64_t destination_offset = 0;
  uint64_t size = 0;
};
struct CmdCopyBufferToTexture {
  BufferCopy source{};
  TextureCopy destination{};
  Extent3d size{};
};
struct CmdCopyTextureToBuffer {
  TextureCopy source{};
  BufferCopy destination{};
  Extent3d size{};
};
struct CmdCopyTextureToTexture {
  TextureCopy source{};
  TextureCopy destination{};
  Extent3d size{};
};
struct CmdClearBuffer {
  std::shared_ptr<BufferImpl> buffer{};
  uint64_t offset = 0;
  uint64_t size = 0;
};

using Command =
    std::variant<CmdBeginRenderPass, CmdEndRenderPass, CmdBeginComputePass, CmdEndComputePass,
                 CmdSetRenderPipeline, CmdSetComputePipeline, CmdSetBindGroup,
                 CmdSetVertexBuffer, CmdSetIndexBuffer, CmdSetViewport, CmdSetScissorRect,
                 CmdSetStencilReference, CmdSetBlendConstant, CmdDraw, CmdDrawIndexed,
                 CmdDispatch, CmdCopyBufferToBuffer, CmdCopyBufferToTexture,
                 CmdCopyTextureToBuffer, CmdCopyTextureToTexture, CmdClearBuffer>;

// Commands run in the order in which they are stored. Queue::submit sets `submitted` before it
// runs them and then empties the vector, so a list runs once at most; device and label remain for
// later error messages.
struct CommandList {
  std::shared_ptr<DeviceImpl> device{};
  std::string label{};
  std::vector<Command> commands{};
  bool submitted = false;
};

struct EncoderImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<DeviceImpl> device{};
  std::shared_ptr<CommandList> list{};
  // Tells which kind of pass is open, if any. The pass_ fields below describe that pass only, so
  // they have to be set anew for each one.
  enum class Pass { None, Render, Compute } pass = Pass::None;
  bool finished = false;
  // The running render pass: attachment size and formats, for validation.
  Extent3d pass_size{};
  bool pass_valid = false;
  std::vector<TextureFormat> pass_colors{};
  std::optional<TextureFormat> pass_depth_stencil{};
  bool pass_has_depth = false;
  bool pass_has_stencil = false;
  std::shared_ptr<RenderPipelineImpl> pass_pipeline{};
  std::shared_ptr<ComputePipelineImpl> pass_compute_pipeline{};
};

// ---- Instances, adapters, surfaces ----

struct InstanceImpl {
  uint64_t id = next_id();
  std::string label = "instance";
  InstanceDescriptor desc{};
  // Weak because every SurfaceImpl holds its instance by shared_ptr; strong pointers in both
  // directions would keep both alive forever. Expired entries can therefore turn up in this list.
  std::vector<std::weak_ptr<SurfaceImpl>> surfaces{};
};

struct AdapterImpl {
  uint64_t id = next_id();
  std::string label{};
  std::shared_ptr<InstanceImpl> instance{};
  AdapterInfo info{};
  Limits limits{};
  int egl_platform = 0;       // headless: the EGL platform
  void* egl_device = nullptr;  // headless on the device platform
  // Does not keep the surface alive: lock() gives null after the surface has gone, just as it does
  // when none was set.
  std::weak_ptr<SurfaceImpl> surface{};  // a surface's adapter
};

// Surface::configure sets config, device and texture, and until then they are empty, which is what
// current_texture and present test for. Once configured, the surface keeps its device alive. The
// context is shared with the device, and configure compares the two pointers to check that they
// belong together.
struct SurfaceImpl {
  uint64_t id = next_id();
  std::string label = "surface";
  std::shared_ptr<InstanceImpl> instance{};
  SDL_Window* window = nullptr;
  std::shared_ptr<GlContext> context{};  // GL: the window's context
  AdapterInfo info{};                    // of that context
  Limits limits{};
  std::optional<SurfaceConfiguration> config{};
  std::shared_ptr<DeviceImpl> device{};
  // One texture serves all frames: current_texture hands out this same one until the next
  // configure replaces it.
  std::shared_ptr<TextureImpl> texture{};
};

// ---- GL backend (gl.cpp) ----

namespace gl {

struct HeadlessAdapter {
  int platform = 0;
  void* device = nullptr;
  AdapterInfo info{};
  Limits limits{};
};

// The headless adapters, probed with a short-lived context each; error text when none.
std::vector<HeadlessAdapter> probe_headless(std::string* error);
std::shared_ptr<GlContext> create_headless_context(int platform, void* device, bool debug,
                                                   std::string* error);
std::shared_ptr<GlContext> create_window_context(SDL_Window* window, bool debug,
                                                 AdapterInfo* info, Limits* limits,
                                                 std::string* error);
void init_device(DeviceImpl& device);
void release_device(DeviceImpl& device);

void create_buffer(BufferImpl& buffer, const std::byte* contents, uint64_t contents_size);
void create_texture(TextureImpl& texture);
void create_view(TextureViewImpl& view);
void create_sampler(SamplerImpl& sampler);
void create_render_pipeline(RenderPipelineImpl& pipeline, const RenderPipelineDescriptor& desc);
void create_compute_pipeline(ComputePipelineImpl& pipeline,
                             const ComputePipelineDescriptor& desc);
// The kind is one of the ObjectKind values below; the enum is unscoped and converts to int, so
// kTexture arrives as 1.
void delete_object(DeviceImpl& device, int kind, uint32_t name);
enum ObjectKind { kBuffer, kTexture, kSampler, kProgram, kVertexArray, kFramebuffer };

void write_buffer(BufferImpl& buffer, uint64_t offset, const std::byte* data, uint64_t size);
void read_buffer(BufferImpl& buffer, uint64_t offset, uint64_t size, std::byte* out);
// Read maps without copying: a fence after the work submitted so far, then the driver's
// own mapping once it has passed.
void* insert_fence(DeviceImpl& device);
bool fence_passed(DeviceImpl& device, void* fence);  // never waits
void delete_fence(DeviceImpl& device, void* fence);
std::byte* map_read(BufferImpl& buffer, uint64_t offset, uint64_t size);
void unmap_read(BufferImpl& buffer);
// Queue::write_texture passes a layout whose row pitch and image height are already resolved, and
// it returns before this call when the size is empty in any dimension.
void write_texture(const TextureCopy& destination, const std::byte* data,
                   const ImageDataLayout& layout, Extent3d size);
// Queue::submit calls this after tracing the list and before clearing it, so the commands and the
// objects they name are still there throughout the call.
void execute(DeviceImpl& device, const CommandList& list);
void finish(DeviceImpl& device);
void present(SurfaceImpl& surface);
void set_swap_interval(SurfaceImpl& surface, PresentMode mode);
void check_errors(DeviceImpl& device, const char* where);

}  // namespace gl

}  // namespace gpu::detail
