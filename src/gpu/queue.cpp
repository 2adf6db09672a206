// Submission, the fake backend's replay, buffer writes and surfaces.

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

// ---- Queue ------------------------------------------------------------------------------

namespace {

// The trace of one command as it runs, and the fake backend's buffer contents.
void replay(DeviceImpl& d, const Command& command) {
  // With GL the real work is done by gl::execute, so replay only traces. With the fake backend
  // this walk is the execution, and it has to touch the shadow bytes even when nothing is traced.
  const bool fake = !d.gl();
  // The visitor is instantiated once for each command type, and `if constexpr` drops the branches
  // that do not match, which is why each branch can use fields that the other types lack. The
  // chain has no final else, so a type newly added to Command compiles without a branch here and
  // is passed over silently.
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CmdBeginRenderPass>) {
          Call call{.kind = CallKind::BeginRenderPass, .label = c.label};
          // One attachment stands for the whole pass: the first colour, else the depth-stencil,
          // else none, in which case object and size keep their defaults.
          const TextureViewImpl* v = !c.colors.empty() ? c.colors[0].view.get()
                                     : c.depth_stencil ? c.depth_stencil->view.get()
                                                       : nullptr;
          if (v) {
            call.object = v->texture->id;
            // The view's base level gives the size actually drawn to: a 300-wide texture seen at
            // level 2 is 300 >> 2 = 75 wide. The lower bound of 1 matters for small or narrow
            // textures, where 5 >> 3 would give 0. The id recorded is that of the texture, not of
            // the view.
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
          // Both pipeline kinds share one call kind, so in the trace only the id, the label or the
          // enclosing pass tells them apart.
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
          // Only the fact that the viewport was set reaches the trace, not its rectangle or depth
          // range.
          d.record({.kind = CallKind::SetViewport});
        } else if constexpr (std::is_same_v<T, CmdSetScissorRect>) {
          d.record({.kind = CallKind::SetScissorRect, .size = c.width, .height = c.height});
        } else if constexpr (std::is_same_v<T, CmdSetStencilReference>) {
          // The reference value travels in the count field, since this call has no count of its
          // own.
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
          // The three workgroup counts borrow the draw fields: a dispatch of 8 by 4 by 1 shows up
          // as count 8, instances 4, first 1.
          d.record({.kind = CallKind::DispatchWorkgroups, .count = c.x, .instances = c.y, .first = c.z});
        } else if constexpr (std::is_same_v<T, CmdCopyBufferToBuffer>) {
          // The trace names only the destination of a copy; the source buffer and its offset are
          // not recorded.
          d.record({.kind = CallKind::CopyBufferToBuffer,
                    .object = c.destination->id,
                    .label = c.destination->label,
                    .size = c.size,
                    .offset = c.destination_offset});
          // The ranges are taken as they stand, so they have to fit both shadows by the time the
          // command is replayed. The size test also keeps memcpy away from the null pointer that
          // an empty vector's data() may return.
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
          // Textures have no bytes in the fake backend, so there this copy is traced but leaves
          // the destination buffer's shadow as it was.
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

// The list is filled with push_back because a braced initializer would copy the command buffer
// instead of moving it.
uint64_t Queue::submit(CommandBuffer command_buffer) const {
  std::vector<CommandBuffer> list;
  list.push_back(std::move(command_buffer));
  return submit(std::move(list));
}

// Each command buffer is checked on its own: a bad one is reported and skipped, and the others
// still run in the order given. The index is returned even when all of them were rejected, so it
// does not show that any work was done.
uint64_t Queue::submit(std::vector<CommandBuffer> command_buffers) const {
  DeviceImpl& d = *impl_;
  const uint64_t index = ++d.submissions;
  // Recorded ahead of the loop so that the trace shows the submission before its commands. The
  // slot holds the number of buffers passed in, including any that are rejected below.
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
    // Compares identity, not equality of settings. As this comes before the list is marked as
    // submitted, a buffer sent to the wrong device can still be submitted to its own.
    if (list.device.get() != &d) {
      d.error(ErrorKind::Validation, "submit: command buffer " + quoted(list.label) + " is of another device");
      continue;
    }
    list.submitted = true;
    // Replay is needed when there is a trace to write or when the fake backend has bytes to
    // update. A GL device without tracing needs neither, so it skips the walk and goes straight to
    // gl::execute.
    if (d.tracing) {
      for (const auto& c : list.commands) replay(d, c);
    } else if (!d.gl()) {
      for (const auto& c : list.commands) replay(d, c);
    }
    if (d.gl()) gl::execute(d, list);
    // The work is issued: the resources it names may go now.
    list.commands.clear();
    // clear() destroys the commands but keeps the vector's capacity; this asks for that memory
    // back too, since the caller may hold on to the spent command buffer.
    list.commands.shrink_to_fit();
  }
  return index;
}

// Takes effect at the call and is not recorded into a command list, so command buffers submitted
// later see the new bytes even if they were encoded earlier. The checks run in order, and the
// first failure is reported and leaves the buffer untouched.
void Queue::write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data) const {
  DeviceImpl& d = *impl_;
  if (!buffer) return d.error(ErrorKind::Validation, "write_buffer: no buffer");
  BufferImpl& b = *buffer.impl();
  const std::string what = "write_buffer " + quoted(b.label) + ": ";
  if (!has(b.usage, BufferUsage::CopyDst)) return d.error(ErrorKind::Validation, what + "lacks the copy-destination usage");
  if (!aligned(offset, kCopyBufferAlignment) || !aligned(data.size(), kCopyBufferAlignment)) {
    return d.error(ErrorKind::Validation, what + "offset and size must be multiples of 4");
  }
  // Written as a subtraction because offset + size could wrap around in 64 bits; the first test
  // ensures that b.size - offset cannot. For a 16-byte buffer at offset 12, 4 bytes pass and 8 are
  // refused, as only 4 remain.
  if (offset > b.size || data.size() > b.size - offset) {
    return d.error(ErrorKind::Validation, what + std::to_string(data.size()) + " bytes at " +
                                              std::to_string(offset) + " reach beyond its " +
                                              std::to_string(b.size));
  }
  if (b.map_state != BufferImpl::MapState::Unmapped) {
    return d.error(ErrorKind::Validation, what + "the buffer is mapped");
  }
  // Comes before the return for empty data, so a valid write of zero bytes still appears in the
  // trace.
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
  // The result is the texel size that the layout check needs; 0 means that the region was refused.
  const uint32_t texel =
      check_texture_region(nullptr, d, destination, size, TextureUsage::CopyDst, "write_texture");
  if (!texel) return;
  uint32_t bpr = 0, rpi = 0;
  // Besides checking that the data covers the region, this fills bpr and rpi, which are used from
  // here on in place of the caller's layout fields.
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
  // An empty region is valid and has been traced above, but there is nothing to upload. With the
  // fake backend even a full region ends here in effect, as no texels are stored.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  if (d.gl()) {
    ImageDataLayout full{layout.offset, bpr, rpi};
    gl::write_texture(texture_copy(destination), data.data(), full, size);
  }
}

// ---- Surfaces ---------------------------------------------------------------------------

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  // The result for an unsupported adapter has empty lists, which is how default_configuration
  // recognises the case.
  if (!adapter || !adapter.is_surface_supported(*this)) return caps;
  // The order matters: default_configuration takes the first format and the first present mode,
  // here Rgba8UnormSrgb and Fifo. The formats and usages must stay in step with those that
  // configure accepts.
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
  // The size is copied unchecked; configure is what refuses a zero or too large one.
  config.width = width;
  config.height = height;
  return config;
}

// All checks come before the first assignment, so a refused call leaves the earlier configuration
// and texture in use.
void Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
  SurfaceImpl& s = *impl_;
  DeviceImpl& d = *device.impl();
  const auto fail = [&](const std::string& why) { d.error(ErrorKind::Validation, "surface configure: " + why); };
  // The first half refuses a mix of a GL device with a surface that has no context, or the
  // reverse. The second requires a GL device to share this very context, not merely to have one.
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
  // Masking drops any bit outside the allowed set, so a difference from the original means that
  // such a bit was present. An empty usage passes, and the texture below still gets its two fixed
  // usages.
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
    // Called only once the size, format, usage and device are filled in, because the texture
    // record is all that it is given.
    gl::create_texture(*t);
    gl::set_swap_interval(s, config.present_mode);
  }
  // Replaces the texture of an earlier configure; that one lives on for as long as a handle or a
  // recorded command still refers to it.
  s.texture = t;
  d.record({.kind = CallKind::ConfigureSurface,
            .object = s.id,
            .label = s.label,
            .size = config.width,
            .height = config.height});
}

// A missing configuration comes back as the result's Error and not through the device's handler,
// since there may be no device yet. After the check s.device can be used, because configure sets
// it together with config and texture.
Result<SurfaceTexture> Surface::current_texture() const {
  SurfaceImpl& s = *impl_;
  if (!s.config || !s.texture) return Error{"the surface is not configured"};
  s.device->record({.kind = CallKind::AcquireTexture, .object = s.texture->id, .label = s.label});
  SurfaceTexture out;
  out.texture = Texture(s.texture);
  out.surface = impl_;
  return out;
}

// Does nothing on an object without a surface, such as a default-constructed one.
void SurfaceTexture::present() {
  if (!surface || !surface->device) return;
  SurfaceImpl& s = *surface;
  s.device->record({.kind = CallKind::Present, .object = s.id, .label = s.label});
  if (s.device->gl()) gl::present(s);
  // Drops only this frame's reference. The surface holds its own, so the texture survives for the
  // next frame unless configure has replaced it in the meantime.
  texture = {};
}

}  // namespace gpu
