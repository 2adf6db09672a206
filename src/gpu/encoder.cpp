// Command encoders and their render and compute passes.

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

// ---- Encoders ---------------------------------------------------------------------------

namespace {

// Reports through the device and sets no flag on the encoder, so reporting alone does not stop
// anything. A caller has to return afterwards without recording its command, and the encoder then
// goes on accepting later commands.
void encoder_error(EncoderImpl& e, const std::string& why) {
  e.device->error(ErrorKind::Validation, "command encoder " + quoted(e.label) + ": " + why);
}

// Commands outside passes need an open encoder without a running pass.
bool outside_pass(EncoderImpl& e, const char* what) {
  // The finished test comes first because finish() moves the command list out of the encoder. A
  // command let through after that would append to a list the encoder no longer owns.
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

// Guards the methods of both pass encoders. A null encoder means the pass object was ended, moved
// from, or came from a rejected begin call, and its commands are then dropped silently, since a
// refused begin has already reported its error.
bool in_pass(EncoderImpl* e, EncoderImpl::Pass pass, const char* what) {
  if (!e) return false;
  if (e->pass != pass) {
    encoder_error(*e, std::string(what) + " outside its pass");
    return false;
  }
  return true;
}

// Halves the size per level and clamps to 1, so a 10x6 texture is 2x1 at level 2 and 1x1 at level
// 3. Only 3D textures shrink in depth; for the others that field counts array layers, which stay
// the same at each level. The level must already be known to be in range, because a shift by 32 or
// more is undefined.
Extent3d mip_size(const TextureImpl& t, uint32_t level) {
  Extent3d s = t.size;
  s.width = std::max(1u, s.width >> level);
  s.height = std::max(1u, s.height >> level);
  if (t.dimension == TextureDimension::D3) {
    s.depth_or_array_layers = std::max(1u, s.depth_or_array_layers >> level);
  }
  return s;
}

}  // namespace

namespace detail {

// Checks a texture region of a copy; the texel size of the copied aspect, 0 when invalid.
uint32_t check_texture_region(EncoderImpl* e, DeviceImpl& d, const ImageCopyTexture& t,
                              Extent3d size, TextureUsage needed, const char* what) {
  // Errors go through the encoder when there is one and straight to the device otherwise, so the
  // check also serves callers that record nothing. The lambda returns 0, which lets each failing
  // test report and leave in one statement.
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
  // This has to precede the call to mip_size, which shifts by the level without checking it.
  if (t.mip_level >= tex.mip_level_count) return fail("mip level out of range");
  const Extent3d m = mip_size(tex, t.mip_level);
  // The sums are made in 64 bits because origin plus size can wrap in 32. An origin of 4294967295
  // with a width of 2 would otherwise come out as 1 and pass.
  if (uint64_t{t.origin.x} + size.width > m.width || uint64_t{t.origin.y} + size.height > m.height ||
      uint64_t{t.origin.z} + size.depth_or_array_layers > m.depth_or_array_layers) {
    return fail("region beyond texture " + quoted(tex.label));
  }
  const uint32_t texel = copy_texel_size(tex.format, t.aspect);
  // A texel size of 0 marks an aspect that cannot be copied. Rejecting it here keeps 0 free as
  // this function's failure value and guarantees callers a usable divisor for the layout checks.
  if (texel == 0) return fail("this aspect of " + std::string(format_name(tex.format)) + " cannot be copied");
  // Only x, y, width and height are tied to the full level. The z origin and the layer count stay
  // free, so single layers of a depth array can still be copied. An empty width or height fails
  // here too, as a level is at least 1x1.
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
  // The texel size must not be 0, since it is used as a divisor below; the copy functions return
  // before this point when check_texture_region gives 0. The two outputs are written only when the
  // result is true.
  const uint64_t row = uint64_t{size.width} * texel;
  // An empty copy touches no data, so neither its offset nor its strides are checked. Leaving
  // early also protects the size formula below, where a height or layer count of 0 minus 1 would
  // wrap around as an unsigned value.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) {
    *bytes_per_row = static_cast<uint32_t>(row);
    *rows_per_image = size.height;
    return true;
  }
  // With a single row there is no next row to step to, so the stride may be left out and defaults
  // to the tight row size. The same reasoning lets rows_per_image be omitted for a single image.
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
  // Only a stride that was given must be aligned. A single row without one keeps its tight size,
  // so 10 texels of 4 bytes record a stride of 40; whoever replays the command cannot count on a
  // multiple of 256.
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
  // The last row counts only its own bytes, not a full stride, so data may end right after the
  // final texel. For 100x50 texels of 4 bytes in 2 layers, with a stride of 512, 50 rows per image
  // and offset 0, this is 512*50*1 + 512*49 + 400 = 51088 bytes.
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

}  // namespace detail

// Opens a pass even when the descriptor is bad: the errors are reported, but the bracket is
// recorded with its attachments removed. Only a call after finish or inside another pass returns
// an empty encoder and records nothing.
RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) const {
  EncoderImpl& e = *impl_;
  if (!outside_pass(e, "begin_render_pass")) return {};
  CmdBeginRenderPass cmd;
  cmd.label = desc.label;
  bool ok = true;
  std::optional<Extent3d> size;
  // Checks one attachment and lowers the shared ok flag instead of leaving the function, so a
  // single call can report several faulty attachments. The depth argument says which kind of slot
  // the view is meant for.
  auto check_view = [&](const std::shared_ptr<TextureViewImpl>& v, bool depth) {
    if (!v) {
      encoder_error(e, "render pass " + quoted(desc.label) + ": an attachment has no view");
      ok = false;
      return;
    }
    const TextureImpl& t = *v->texture;
    // A format with either a depth or a stencil aspect belongs in the depth-stencil slot, and the
    // comparison below rejects a mismatch in both directions.
    const bool ds = has_depth(v->format) || has_stencil(v->format);
    if (!has(t.usage, TextureUsage::RenderAttachment) || ds != depth ||
        v->dimension != TextureViewDimension::D2 || v->mip_level_count != 1) {
      encoder_error(e, "render pass " + quoted(desc.label) + ": texture " + quoted(t.label) +
                           " cannot be this attachment");
      ok = false;
      return;
    }
    // The view's base level decides the size, not the texture's full size. A view of level 1 of a
    // 512x512 texture therefore fits beside a 256x256 attachment.
    const Extent3d s = mip_size(t, v->base_mip_level);
    // The first attachment that gets this far sets the size and later ones are compared with it.
    // Only width and height count; the layer count is ignored.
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
    // The entry is added even when its view was rejected or is null, so code reading cmd.colors
    // before it is cleared must test the view.
    cmd.colors.push_back({c.view.impl(), c.load_op, c.store_op, c.clear_value});
  }
  if (desc.depth_stencil_attachment) {
    const auto& ds = *desc.depth_stencil_attachment;
    check_view(ds.view.impl(), true);
    cmd.depth_stencil = DepthStencilAttachment{ds.view.impl(), ds.depth_ops, ds.stencil_ops};
    // The view may be null when a check has failed, so its format is read only while ok still
    // holds.
    if (ok) {
      e.pass_has_depth = has_depth(ds.view.impl()->format);
      e.pass_has_stencil = has_stencil(ds.view.impl()->format);
    }
  } else {
    e.pass_has_depth = e.pass_has_stencil = false;
  }
  // The size stays empty unless at least one attachment passed its checks, so this test must hold
  // before *size is read further down.
  if (!size) {
    encoder_error(e, "render pass " + quoted(desc.label) + ": no attachments");
    ok = false;
  }
  // From here on the encoder carries the state of the running pass, and the pass encoder's methods
  // check against it. The pipeline is reset so that one set in an earlier pass cannot satisfy a
  // draw in this one.
  e.pass = EncoderImpl::Pass::Render;
  e.pass_pipeline.reset();
  // An invalid pass makes set_pipeline skip its format comparison, which would otherwise add
  // follow-on errors about attachments that were already reported.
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
    // With a size of 0x0, a viewport or scissor rectangle that is not empty fails its bounds check
    // in this pass.
    e.pass_size = {0, 0, 1};
  } else {
    e.pass_size = *size;
  }
  e.list->commands.emplace_back(std::move(cmd));
  return RenderPassEncoder(impl_);
}

// Needs no validity flag like that of a render pass, as there are no attachments to check. The
// returned object shares the encoder state, and its end() or destructor closes the pass so that
// the encoder accepts outside commands again.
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
  // Comparing the size with what is left after the offset avoids a sum that could wrap in 64 bits.
  // The offset test must come first, or the subtraction would wrap. In a 64-byte buffer, offset 48
  // leaves 16, so a size of 16 passes and 20 fails.
  if (source_offset > s.size || size > s.size - source_offset || destination_offset > d.size ||
      size > d.size - destination_offset) {
    return encoder_error(e, "copy_buffer_to_buffer " + quoted(s.label) + " to " + quoted(d.label) +
                                ": range beyond a buffer");
  }
  // This rejects the same buffer even when the two ranges do not overlap.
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
  // The region check has already reported its error when it returns 0, so the caller just leaves.
  // It also establishes that the texture exists and yields the texel size that the layout check
  // divides by.
  const uint32_t texel = check_texture_region(&e, *e.device, destination, size,
                                              TextureUsage::CopyDst, "copy_buffer_to_texture");
  if (!texel) return;
  if (!has(source.buffer.impl()->usage, BufferUsage::CopySrc)) {
    return encoder_error(e, "copy_buffer_to_texture: buffer lacks the copy-source usage");
  }
  uint32_t bpr = 0, rpi = 0;
  // Buffer copies ask for aligned rows by passing true. The strides with their defaults filled in
  // come back in bpr and rpi, and those are recorded rather than the caller's optional values.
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
  // Only success matters here, as no buffer layout has to be computed from the texel size. The
  // destination is not checked once the source has failed, so one call reports one region error at
  // most.
  if (!check_texture_region(&e, *e.device, source, size, TextureUsage::CopySrc, "copy_texture_to_texture") ||
      !check_texture_region(&e, *e.device, destination, size, TextureUsage::CopyDst,
                            "copy_texture_to_texture")) {
    return;
  }
  const TextureFormat a = source.texture.format();
  const TextureFormat b = destination.texture.format();
  // Both textures are known to exist by now, because the region checks reject a missing one.
  // Formats that differ are accepted only when srgb_twins pairs them.
  if (a != b && !srgb_twins(a, b)) return encoder_error(e, "copy_texture_to_texture: formats differ");
  // The whole texture is compared, so copying between two levels or layers of the same texture is
  // rejected as well.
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
  // Without a size the clear runs to the end of the buffer: offset 64 of 256 bytes gives 192. An
  // offset past the end yields 0 rather than a wrapped difference, and the range check below then
  // rejects it because of the offset itself.
  const uint64_t length = size.value_or(offset <= b.size ? b.size - offset : 0);
  if (!has(b.usage, BufferUsage::CopyDst)) {
    return encoder_error(e, "clear_buffer " + quoted(b.label) + ": lacks the copy-destination usage");
  }
  // The computed length must be a multiple of 4 too, so leaving out the size fails on a buffer
  // whose remainder is not, such as 6 bytes left after offset 4 of 10.
  if (!aligned(offset, 4) || !aligned(length, 4) || offset > b.size || length > b.size - offset) {
    return encoder_error(e, "clear_buffer " + quoted(b.label) + ": bad range");
  }
  e.list->commands.emplace_back(CmdClearBuffer{buffer.impl(), offset, length});
}

CommandBuffer CommandEncoder::finish() const {
  EncoderImpl& e = *impl_;
  if (e.pass != EncoderImpl::Pass::None) encoder_error(e, "finish while a pass is running");
  // A second call must stop here, because the first one moved the list away. It returns an empty
  // command buffer.
  if (e.finished) {
    encoder_error(e, "finished twice");
    return {};
  }
  // Setting this flag makes outside_pass refuse further commands, so the list handed to the
  // command buffer is not extended through this encoder's copy and begin methods.
  e.finished = true;
  auto list = std::move(e.list);
  e.pass_pipeline.reset();
  e.pass_compute_pipeline.reset();
  return CommandBuffer(list);
}

// ---- Render passes ----

RenderPassEncoder::RenderPassEncoder(std::shared_ptr<EncoderImpl> encoder)
    : encoder_(std::move(encoder)) {}
// The source is left without an encoder, so its destructor does nothing and the pass is closed
// once, by the object that now holds it.
RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&& other) noexcept
    : encoder_(std::move(other.encoder_)) {}
// Ends the pass held so far before taking over the other. In an assignment such as pass =
// encoder.begin_render_pass(desc), the right side runs first, while the old pass is still open,
// and is refused; call end() before starting the next pass on the same encoder. The self test
// keeps an object from ending its own pass.
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&& other) noexcept {
  if (this != &other) {
    end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
RenderPassEncoder::~RenderPassEncoder() { end(); }

// May be called repeatedly: the first call drops the encoder reference, and later calls, including
// the one from the destructor, return at once. Commands given to this object afterwards are
// ignored without an error.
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
    // The counts are compared first, and the loop runs only while match holds, so the index stays
    // within both lists. Formats must agree position by position: the same formats in another
    // order do not match.
    bool match = e.pass_colors.size() == p.targets.size();
    for (std::size_t i = 0; match && i < p.targets.size(); ++i) {
      match = e.pass_colors[i] == p.targets[i].format;
    }
    // The pass format is optional, and an empty one compares unequal, so a pipeline with
    // depth-stencil state is refused in a pass without such an attachment. The comparison is
    // skipped for a pipeline without that state.
    if (p.depth_stencil && e.pass_depth_stencil != p.depth_stencil->format) match = false;
    if (!match) {
      return encoder_error(e, "set_pipeline " + quoted(p.label) +
                                  ": its target formats differ from the pass's attachments");
    }
  }
  // Reached only after the checks pass, so a refused pipeline leaves the earlier one in effect for
  // later draws.
  e.pass_pipeline = pipeline.impl();
  e.list->commands.emplace_back(CmdSetRenderPipeline{pipeline.impl()});
}

namespace {

// Shared by render and compute passes, whose methods check the pass kind first. All offsets are
// checked before anything is recorded, so one bad offset leaves the earlier binding of that index
// in place.
void record_set_bind_group(EncoderImpl& e, uint32_t index, const BindGroup& group,
                           std::span<const uint32_t> offsets) {
  if (index >= e.device->limits.max_bind_groups) {
    return encoder_error(e, "set_bind_group: index " + std::to_string(index) + " out of range");
  }
  if (!group) return encoder_error(e, "set_bind_group: no group");
  const BindGroupImpl& g = *group.impl();
  // The loop below reads one offset per dynamic buffer without a bounds check, so it relies on
  // this comparison and on dynamic_count agreeing with the group's resources.
  if (offsets.size() != g.dynamic_count) {
    return encoder_error(e, "set_bind_group " + quoted(g.label) + ": " +
                                std::to_string(offsets.size()) + " dynamic offsets for " +
                                std::to_string(g.dynamic_count) + " dynamic bindings");
  }
  std::size_t k = 0;
  for (const auto& r : g.resources) {
    // Offsets are matched to dynamic buffers in the order of g.resources. Other resources are
    // skipped without using one up, so the second offset belongs to the second dynamic buffer,
    // wherever it stands in the group.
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
    // The dynamic offset is added to the binding's own offset. A binding at 0 with size 256 in a
    // 1024-byte buffer accepts 768, which ends exactly at 1024, and rejects 1024, which would end
    // at 1280.
    if (r.offset + off + r.size > r.buffer->size) {
      return encoder_error(e, "set_bind_group " + quoted(g.label) + ": dynamic offset " +
                                  std::to_string(off) + " reaches beyond buffer " +
                                  quoted(r.buffer->label));
    }
  }
  // The offsets are copied into the command because a span does not own its data, and the caller's
  // array may be gone when the list is replayed.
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
  // As in clear_buffer, a missing size means the rest of the buffer, and an offset past the end
  // gives 0 and is refused below. An offset equal to the buffer size is accepted and binds an
  // empty range.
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
  // The offset must fall on a whole index: 6 is valid for 16-bit indices but not for 32-bit ones.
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
  // Written as the negation of the valid case so that NaN is refused: comparisons with NaN are
  // false, which makes the whole condition fail. Testing for each bad case instead would let NaN
  // through.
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
  // Widening x and y before adding keeps a large width from wrapping around to a small sum that
  // looks valid.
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
  // The pipeline is cleared at the start and end of each pass and set only by a successful
  // set_pipeline, so each pass has to set its own before drawing. The counts are recorded as
  // given.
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
    // Closes the pass this object still holds before its reference is replaced; otherwise the
    // encoder would stay in the compute state and refuse commands outside passes.
    end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
ComputePassEncoder::~ComputePassEncoder() { end(); }

void ComputePassEncoder::end() {
  if (!encoder_) return;
  EncoderImpl& e = *encoder_;
  // The end command is added only while the encoder is in a compute pass, which keeps begin and
  // end commands paired in the list.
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
  // Unlike a render pipeline, this one has no attachment formats to match, so being present is
  // enough. The stored reference is what dispatch_workgroups tests.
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
  // The limit applies to each dimension separately, not to their product. Counts of 0 pass and are
  // recorded.
  if (x > m || y > m || z > m) return encoder_error(e, "dispatch beyond max_compute_workgroups_per_dimension");
  e.list->commands.emplace_back(CmdDispatch{x, y, z});
}

}  // namespace gpu
