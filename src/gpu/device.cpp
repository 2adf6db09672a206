// Resource creation on a device, and buffer mapping.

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

// ---- Device -----------------------------------------------------------------------------

Queue Device::queue() const { return Queue(impl_); }
Backend Device::backend() const { return impl_->backend; }
const Limits& Device::limits() const { return impl_->limits; }
AdapterInfo Device::adapter_info() const { return impl_->info; }
// Kept in the shared `DeviceImpl`, not in this handle, so it applies to each `Device` that shares
// the implementation. That is also why the method can be const.
void Device::set_error_handler(ErrorHandler handler) const { impl_->handler = std::move(handler); }
uint64_t Device::error_count() const { return impl_->errors; }
Trace& Device::trace() const { return impl_->trace; }

namespace {

// Shared by both ways of creating a buffer. Bad input is reported through the device's error
// handling and a buffer still comes back, so callers never get an empty handle. `contents` may be
// null, and is read for at most `contents_size` bytes.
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
    // With size 0 no oversized storage is requested below, and later range checks on this buffer
    // refuse any non-empty range.
    b->size = 0;
  } else if (has(usage, BufferUsage::MapRead) && has(usage, BufferUsage::MapWrite)) {
    d->error(ErrorKind::Validation, "buffer " + quoted(label) + ": map-read and map-write together");
  } else if ((has(usage, BufferUsage::MapRead) &&
              (usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst)) != BufferUsage::None) ||
             (has(usage, BufferUsage::MapWrite) &&
              (usage & ~(BufferUsage::MapWrite | BufferUsage::CopySrc)) != BufferUsage::None)) {
    // Masking off the two permitted bits must leave nothing: map-read with copy-destination
    // passes, while map-read with uniform leaves the uniform bit and is reported.
    d->error(ErrorKind::Validation, "buffer " + quoted(label) +
                                        ": map-read goes only with copy-destination, map-write "
                                        "only with copy-source");
  }
  if (mapped_at_creation && !aligned(size, kCopyBufferAlignment)) {
    d->error(ErrorKind::Validation, "buffer " + quoted(label) +
                                        ": mapped at creation needs a size that is a multiple of 4");
    // The buffer is still made, but starts unmapped, so its mapped ranges come back empty.
    mapped_at_creation = false;
  }
  b->device = d;
  if (d->gl()) {
    gl::create_buffer(*b, contents, contents_size);
  } else {
    // Without GL the shadow vector is the buffer's storage. It starts zeroed, so bytes not covered
    // by `contents` read as zero.
    b->shadow.assign(b->size, std::byte{0});
    // The smaller of the two sizes counts, because an oversized buffer was cut to 0 above while
    // its contents kept their length.
    if (contents) std::memcpy(b->shadow.data(), contents, std::min(contents_size, b->size));
  }
  if (mapped_at_creation) {
    b->map_state = BufferImpl::MapState::Mapped;
    b->map_mode = MapMode::Write;
    b->map_offset = 0;
    b->map_size = b->size;
    // Writes go to this zeroed staging copy and reach the buffer in `unmap`, which writes the
    // whole of it back.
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
  // The real content length goes along with the rounded size, so the copy does not read past the
  // caller's data: 5 bytes make a buffer of 8, of which 5 are copied.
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
  // A refused texture has size 0 x 0 x 0, no GL object and no trace record. Its device is set all
  // the same, because `Texture::create_view` uses it to report errors.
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
  // Counts the levels of a full mip chain by halving the longest side until it reaches 1: 300 goes
  // 150, 75, 37, 18, 9, 4, 2, 1, which is eight halvings and so nine levels. Depth counts for 3D
  // textures only.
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
  // The general record fields are reused here: `size` holds the width and `count` the depth.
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
  // By default a view takes all levels from its base on. A base beyond the last level gives 0
  // instead of a wrapped unsigned difference, and the range check below then refuses it.
  v->mip_level_count = desc.mip_level_count.value_or(
      desc.base_mip_level < levels ? levels - desc.base_mip_level : 0);
  bool ok = true;
  // A different format needs two things: it must be the sRGB or linear twin of the texture's own,
  // and it must have been listed in the texture's view formats at creation.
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
  // Compares "is 3D" on both sides, so a 3D texture takes only 3D views and a 2D texture never
  // does.
  if ((v->dimension == TextureViewDimension::D3) != (impl_->dimension == TextureDimension::D3)) {
    d.error(ErrorKind::Validation, "view of " + quoted(impl_->label) + ": wrong dimension");
    ok = false;
  }
  // A refused view still comes back, with the texture's own format and its full mip range in place
  // of the values that failed. All the checks run first, so one call can report several errors.
  if (!ok) {
    v->format = impl_->format;
    v->base_mip_level = 0;
    v->mip_level_count = levels;
  }
  // A texture refused at creation has no GL object, so there is nothing to make a view of.
  if (d.gl() && impl_->gl) gl::create_view(*v);
  // `size` carries the id of the viewed texture, which ties the view to it in the trace.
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
    // If one clamp is bad all three are replaced, since the two level-of-detail limits make sense
    // only as a pair. The sampler stays usable.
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
  // Nothing is compiled here; the module keeps the source text, and GL work starts when a pipeline
  // is created from it.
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
  // Sorting puts equal bindings next to each other, which the duplicate check below relies on. It
  // also fixes the order in which `create_bind_group` walks the layout and stores its resources.
  std::sort(l->entries.begin(), l->entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  // Reports and goes on, so one call can name several faults; the layout is returned with its
  // entries as given.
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
      // A value of 0 or more names a sampler binding of this same layout. The look-up covers the
      // complete list, so the sampler may come before or after the texture.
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
  // Marks the group invalid but does not stop the checks, so faults in several bindings are
  // reported together.
  const auto fail = [&](const std::string& why) {
    impl_->error(ErrorKind::Validation, "bind group " + quoted(desc.label) + ": " + why);
    g->valid = false;
  };
  // Without a layout there is nothing to check the entries against, so the group returns at once,
  // invalid and without a trace record.
  if (!g->layout) {
    fail("no layout");
    return BindGroup(g);
  }
  const auto& layout = *g->layout;
  // The loop below walks the layout's bindings, so a surplus entry in the group would go unseen
  // there; this count is what catches it.
  if (desc.entries.size() != layout.entries.size()) {
    fail("the layout has " + std::to_string(layout.entries.size()) + " entries, the group " +
         std::to_string(desc.entries.size()));
  }
  for (const auto& le : layout.entries) {
    const BindGroupEntry* entry = nullptr;
    for (const auto& e : desc.entries) {
      // There is no break, so if a binding is given twice the last entry counts.
      if (e.binding == le.binding) entry = &e;
    }
    const std::string at = "binding " + std::to_string(le.binding) + ": ";
    if (!entry) {
      fail(at + "missing");
      // A binding that is missing or of the wrong kind is skipped, so `resources` can be shorter
      // than the layout in an invalid group.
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
      // Bytes from the offset to the end of the buffer, or 0 for an offset beyond it, so the
      // unsigned subtraction cannot wrap. This is also the bound size when none was given.
      const uint64_t rest = bb->offset <= buf.size ? buf.size - bb->offset : 0;
      r.size = bb->size.value_or(rest);
      const uint64_t alignment = uniform ? impl_->limits.min_uniform_buffer_offset_alignment
                                         : impl_->limits.min_storage_buffer_offset_alignment;
      const uint64_t max_size = uniform ? impl_->limits.max_uniform_buffer_binding_size
                                        : impl_->limits.max_storage_buffer_binding_size;
      // The checks form one chain, so a buffer binding reports its first fault and no more.
      if (!has(buf.usage, uniform ? BufferUsage::Uniform : BufferUsage::Storage)) {
        fail(at + "buffer " + quoted(buf.label) + " lacks the " +
             (uniform ? "uniform" : "storage") + " usage");
      } else if (!aligned(bb->offset, alignment)) {
        fail(at + "offset " + std::to_string(bb->offset) + " is not a multiple of " +
             std::to_string(alignment));
      } else if (bb->offset > buf.size || r.size > rest || r.size == 0) {
        // An empty range counts as a fault too: offset 256 in a buffer of 256 bytes leaves 0
        // bytes, which ends up here.
        fail(at + "range beyond buffer " + quoted(buf.label));
      } else if (r.size < bl->min_binding_size) {
        // The layout's minimum lets a shader's block size be checked at creation: with a minimum
        // of 64, a binding of 16 bytes is refused here and not at the draw.
        fail(at + "size " + std::to_string(r.size) + " below the minimum binding size " +
             std::to_string(bl->min_binding_size));
      } else if (r.size > max_size) {
        fail(at + "size " + std::to_string(r.size) + " beyond the binding size limit");
      }
      // Counts the bindings that take an extra offset when the group is set in a pass.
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
      // "Adjacent" stands for the sampler at the next binding number: a texture at 3 takes the one
      // at 4 if the layout has a sampler there, and none otherwise.
      if (sampler_binding == kAdjacentSampler) {
        const auto* next = layout.find(le.binding + 1);
        sampler_binding = next && std::holds_alternative<SamplerBindingLayout>(next->type)
                              ? static_cast<int32_t>(le.binding + 1)
                              : kNoSampler;
      }
      if (sampler_binding >= 0) {
        // The sampler is stored with the texture as well as in its own slot, so whoever binds the
        // texture finds its partner without looking through the layout again.
        for (const auto& e : desc.entries) {
          if (e.binding == static_cast<uint32_t>(sampler_binding)) {
            if (const auto* s = std::get_if<Sampler>(&e.resource)) r.sampler = s->impl();
          }
        }
      }
    }
    // Pushed in the layout's order, which is ascending by binding number, whatever order the
    // caller listed the entries in.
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
  // The position in this list is the group index that `set_bind_group` uses, so the order must be
  // kept.
  for (const auto& b : desc.bind_group_layouts) l->layouts.push_back(b.impl());
  if (l->layouts.size() > impl_->limits.max_bind_groups) {
    impl_->error(ErrorKind::Validation, "pipeline layout " + quoted(desc.label) + ": more than " +
                                            std::to_string(impl_->limits.max_bind_groups) +
                                            " bind groups");
    // Cut to the limit after the error, so the number of groups stays within what the device
    // allows; the first ones keep their index.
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
  // Without a fragment stage the target list stays empty, as in a depth-only pass.
  if (desc.fragment) p->targets = desc.fragment->targets;
  const auto fail = [&](const std::string& why) {
    impl_->error(ErrorKind::Validation, "render pipeline " + quoted(desc.label) + ": " + why);
    p->valid = false;
  };
  if (!desc.vertex.module) fail("no vertex shader module");
  if (desc.fragment && !desc.fragment->module) fail("no fragment shader module");
  if (desc.vertex.buffers.size() > impl_->limits.max_vertex_buffers) fail("too many vertex buffers");
  // Gathered over all vertex buffers, because shader locations are shared between them: the same
  // location in two different buffers is also a clash.
  std::vector<uint32_t> locations;
  for (const auto& b : desc.vertex.buffers) {
    if (b.array_stride > impl_->limits.max_vertex_buffer_array_stride) fail("vertex stride too large");
    for (const auto& a : b.attributes) {
      // A stride of 0 is exempt, as there is no next vertex to run into. With a stride of 16, an
      // 8-byte attribute at offset 12 would end at 20 and is refused.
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
  // A strip index format sets the index value that restarts a strip, so it has a meaning for
  // strips only.
  if (desc.primitive.strip_index_format &&
      desc.primitive.topology != PrimitiveTopology::TriangleStrip &&
      desc.primitive.topology != PrimitiveTopology::LineStrip) {
    fail("strip index format for a list topology");
  }
  // GL sees a description only after it has passed the checks above. An invalid pipeline is still
  // recorded and returned, with `valid` false.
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
  // As for render pipelines, GL is left out when the module is missing, while the trace record and
  // the handle are made in either case.
  if (p->valid && impl_->gl()) gl::create_compute_pipeline(*p, desc);
  impl_->record({.kind = CallKind::CreateComputePipeline, .object = p->id, .label = desc.label});
  return ComputePipeline(p);
}

CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& desc) const {
  auto e = std::make_shared<EncoderImpl>();
  e->label = desc.label;
  e->device = impl_;
  // The encoder starts with an empty command list of its own; no GL call is made here.
  e->list = std::make_shared<CommandList>();
  e->list->device = impl_;
  e->list->label = desc.label;
  impl_->record({.kind = CallKind::CreateCommandEncoder, .object = e->id, .label = desc.label});
  return CommandEncoder(e);
}

// Settles the mappings that `map_async` queued. A request ends in one of three ways: its callback
// gets no error, it gets an error, or the request stays queued because the GPU has not reached its
// fence. Callbacks run inside this call, so a program that never polls never gets its buffers
// mapped.
std::optional<Error> Device::poll(bool wait) const {
  DeviceImpl& d = *impl_;
  // After this the GPU has finished the submitted work, which is why the fence test below is
  // skipped when waiting.
  if (d.gl() && wait) gl::finish(d);
  // Callbacks may map again: take the list first.
  std::vector<PendingMap> pending, waiting;
  pending.swap(d.pending_maps);
  for (auto& p : pending) {
    // The queue does not keep a buffer alive. Locking it here gives null if the last handle is
    // gone, and otherwise holds the buffer until its callback has returned.
    auto b = p.buffer.lock();
    // Only a request that is still pending is worth waiting for. A dropped or unmapped buffer is
    // settled at once, whatever its fence says.
    if (b && b->map_state == BufferImpl::MapState::Pending && p.fence && !wait &&
        !gl::fence_passed(d, p.fence)) {
      waiting.push_back(std::move(p));  // the GPU is still on it
      continue;
    }
    // A request past this point is finished in one way or another, so its fence is released here
    // once, ahead of all the exits below. One that went back to waiting keeps its fence.
    if (p.fence) gl::delete_fence(d, p.fence);
    if (!b) {
      if (p.callback) p.callback(Error{"the buffer was dropped before it was mapped"});
      continue;
    }
    // `unmap` on a pending buffer only resets the state; its callback hears of it here.
    if (b->map_state != BufferImpl::MapState::Pending) {
      if (p.callback) p.callback(Error{"the mapping was aborted by unmap"});
      continue;
    }
    if (d.gl() && b->map_mode == MapMode::Read) {
      b->gl_mapped = gl::map_read(*b, b->map_offset, b->map_size);
      // A null pointer is a failure only when bytes were asked for; a mapping of length 0 has
      // nothing to point at. The state goes back to unmapped so the caller can try again.
      if (!b->gl_mapped && b->map_size) {
        b->map_state = BufferImpl::MapState::Unmapped;
        if (p.callback) p.callback(Error{"map of buffer " + quoted(b->label) + " failed"});
        continue;
      }
    } else {
      b->mapped.assign(b->map_size, std::byte{0});
      if (d.gl()) {
        // The present contents are fetched for a write mapping too. `unmap` writes the whole range
        // back, so bytes the caller leaves alone must already hold their old values.
        gl::read_buffer(*b, b->map_offset, b->map_size, b->mapped.data());
      } else if (b->map_size) {
        std::memcpy(b->mapped.data(), b->shadow.data() + b->map_offset, b->map_size);
      }
    }
    // The state is set before the callback runs, so the callback can use the mapped range or unmap
    // the buffer straight away.
    b->map_state = BufferImpl::MapState::Mapped;
    d.record({.kind = CallKind::MapBuffer,
              .object = b->id,
              .label = b->label,
              .size = b->map_size,
              .offset = b->map_offset});
    if (p.callback) p.callback(std::nullopt);
  }
  // Still in flight, ahead of any mapping a callback asked for.
  d.pending_maps.insert(d.pending_maps.begin(), std::make_move_iterator(waiting.begin()),
                        std::make_move_iterator(waiting.end()));
  return std::nullopt;
}

// ---- Buffers ----------------------------------------------------------------------------

uint64_t Buffer::size() const { return impl_->size; }
BufferUsage Buffer::usage() const { return impl_->usage; }
// False while a mapping is pending; it turns true in the `poll` that settles the request, or at
// creation for a buffer made mapped.
bool Buffer::is_mapped() const { return impl_->map_state == BufferImpl::MapState::Mapped; }

// Checks the request and queues it; the mapping itself happens in `Device::poll`. A refused
// request calls back at once, from inside this call, while an accepted one calls back from a later
// poll.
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
    // Written as a subtraction, after the offset has been checked, because `offset + length` could
    // overflow and seem to fit.
    why = "range is beyond the buffer";
  }
  if (!why.empty()) {
    const std::string message = "map of buffer " + quoted(b.label) + ": " + why;
    d.error(ErrorKind::Validation, message);
    if (callback) callback(Error{message});
    return;
  }
  // From here until `unmap`, a second request for the same buffer is refused.
  b.map_state = BufferImpl::MapState::Pending;
  b.map_mode = mode;
  b.map_offset = offset;
  b.map_size = length;
  // The fence marks the GPU work issued so far, so a read cannot see the buffer before earlier
  // copies into it are done. Writes and devices without GL have no fence, and the next poll
  // settles them.
  void* fence = d.gl() && mode == MapMode::Read ? gl::insert_fence(d) : nullptr;
  d.pending_maps.push_back({impl_, std::move(callback), fence});
}

namespace {

// Turns an offset counted from the start of the buffer into one counted from the start of the
// mapping, or reports an error. With 64 bytes mapped at 256, a request at 272 without a size gives
// offset 16 and length 48.
std::optional<std::pair<uint64_t, uint64_t>> mapped_slice(BufferImpl& b, uint64_t offset,
                                                          std::optional<uint64_t> size) {
  const uint64_t end_of_map = b.map_offset + b.map_size;
  const uint64_t length = size.value_or(offset <= end_of_map ? end_of_map - offset : 0);
  // The offset must lie inside the mapping before `end_of_map - offset` is used, or the unsigned
  // difference would wrap.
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
  // A GL read mapping points straight into GL's memory, and other mappings use the copy in
  // `mapped`. Both already start at the mapping's offset. The span is valid only until `unmap`.
  const std::byte* data = impl_->gl_mapped ? impl_->gl_mapped : impl_->mapped.data();
  return std::span<const std::byte>(data + slice->first, slice->second);
}

std::span<std::byte> Buffer::mapped_range_mut(uint64_t offset, std::optional<uint64_t> size) const {
  const auto slice = mapped_slice(*impl_, offset, size);
  if (!slice) return {};
  // A read mapping on GL leaves `mapped` empty, and `unmap` writes nothing back for reads, so a
  // writable span is given for write mappings alone.
  if (impl_->map_mode != MapMode::Write) {
    impl_->device->error(ErrorKind::Validation,
                         "buffer " + quoted(impl_->label) + " is mapped for reading only");
    return {};
  }
  return std::span<std::byte>(impl_->mapped).subspan(slice->first, slice->second);
}

// Ends a mapping, or cancels one that is still pending. Spans taken from the mapping must not be
// used afterwards.
void Buffer::unmap() const {
  BufferImpl& b = *impl_;
  DeviceImpl& d = *b.device;
  if (b.map_state == BufferImpl::MapState::Mapped && b.map_mode == MapMode::Write) {
    if (d.gl()) {
      // The whole mapped range is written back, touched or not, since nothing tracks which bytes
      // the caller changed.
      gl::write_buffer(b, b.map_offset, b.mapped.data(), b.map_size);
    } else if (b.map_size) {
      std::memcpy(b.shadow.data() + b.map_offset, b.mapped.data(), b.map_size);
    }
  }
  // Cancelling a pending request leaves no record here; the trace shows an unmap only for a buffer
  // that was mapped.
  if (b.map_state == BufferImpl::MapState::Mapped) {
    d.record({.kind = CallKind::UnmapBuffer, .object = b.id, .label = b.label});
  }
  if (b.gl_mapped) gl::unmap_read(b);
  // Cleared so that `mapped_range` does not pick the old GL pointer when the buffer is mapped
  // again.
  b.gl_mapped = nullptr;
  b.map_state = BufferImpl::MapState::Unmapped;
  b.mapped.clear();
  // `clear` alone would keep the capacity, and a large staging copy would stay allocated for the
  // life of the buffer.
  b.mapped.shrink_to_fit();
}

}  // namespace gpu
