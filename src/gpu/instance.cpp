// Instances, adapters and device requests.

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

// ---- Instance and adapters --------------------------------------------------------------

namespace {

// Turns the machine's GPUs, and the windows opened on them, into adapters, picks one by the
// caller's options and opens a device on it. Headless adapters come from a probe run once per
// process. Window adapters come from the surfaces recorded in the instance, so a surface must be
// created before an adapter for it can be found. A device built from a window adapter shares that
// surface's context, while other real devices get a headless context of their own. The fake
// backend goes through the same calls without creating a context.
AdapterInfo fake_adapter_info() {
  return {.name = "Fake Adapter",
          .vendor = "Dovr",
          .driver = "recording fake",
          .device_type = DeviceType::Other,
          .backend = Backend::Fake};
}

// The probe's error text is kept beside its result, so a later caller can still learn why the list
// is empty. Pass null when the reason is not needed.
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

// Lower ranks sort first. With HighPerformance a discrete GPU gets 0 and an integrated one 1;
// LowPower swaps the two. Virtual and other devices follow at 2 and CPU devices at 3, whatever the
// preference.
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
  // The fake backend traces even when the descriptor leaves tracing off; request_device copies
  // this flag into the device.
  if (desc.backend == Backend::Fake) impl->desc.trace = true;
  return Instance(impl);
}

Backend Instance::backend() const { return impl_->desc.backend; }

std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> out;
  auto make = [&](AdapterInfo info, Limits limits) {
    auto a = std::make_shared<AdapterImpl>();
    a->instance = impl_;
    // The label has to be copied before the next line moves info away.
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
  // The instance holds surfaces weakly, so destroyed ones leave expired entries behind. They are
  // dropped first because the loop below uses each locked pointer without a null check.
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
    // An adapter tied to a window is offered only when the caller names a surface; otherwise the
    // choice stays among the adapters without one.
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
      // With no filter to blame, the saved probe error is the best explanation, and the generic
      // text covers a probe that reported none.
      headless_adapters(&why);
      if (why.empty()) why = "no adapter";
    }
    return Error{prefix + why};
  }
  if (options.power_preference != PowerPreference::None) {
    // The sort is stable, so adapters of equal rank stay in enumeration order, and with no
    // preference the first fitting adapter wins.
    std::stable_sort(fit.begin(), fit.end(), [&](const Adapter& a, const Adapter& b) {
      return power_rank(a.info().device_type, options.power_preference) <
             power_rank(b.info().device_type, options.power_preference);
    });
  }
  return fit.front();
}

Result<Adapter> Instance::adapter_from_env(const Surface* compatible_surface) const {
  const auto name = env("DOVR_GPU_ADAPTER");
  // An empty variable counts as unset, and both fall back to the options read from the
  // environment.
  if (!name || name->empty()) {
    RequestAdapterOptions options = RequestAdapterOptions::from_env();
    options.compatible_surface = compatible_surface;
    return request_adapter(options);
  }
  const std::string wanted = lower(*name);
  std::string seen;
  for (const auto& a : enumerate_adapters()) {
    if (!seen.empty()) seen += ", ";
    // Names are gathered before the filters run, so the error can list every adapter, including
    // those that matched by name but cannot present to the surface.
    seen += a.info().name;
    // A case-insensitive substring is enough: "fake" selects "Fake Adapter".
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
    // Only a real backend needs a window; the fake one accepts null.
    if (!window) return Error{"no window for the surface"};
    std::string error;
    s->context =
        gl::create_window_context(window, impl_->desc.debug, &s->info, &s->limits, &error);
    if (!s->context) return Error{error};
  }
  // Reached only once the context exists, so a failed surface never shows up as an adapter.
  impl_->surfaces.push_back(s);
  return Surface(s);
}

AdapterInfo Adapter::info() const { return impl_->info; }
Limits Adapter::limits() const { return impl_->limits; }

bool Adapter::is_surface_supported(const Surface& surface) const {
  if (!surface) return false;
  // Fake surfaces are recognised by having no context. A real adapter supports just the surface it
  // was enumerated from, so headless adapters support none.
  if (impl_->info.backend == Backend::Fake) return !surface.impl()->context;
  return impl_->surface.lock() == surface.impl();
}

namespace {

// The first limit of `required` beyond `available`, as text; empty when all fit.
std::string limit_beyond(const Limits& required, const Limits& available) {
#define DOVR_MAX_LIMIT(f) \
  if (required.f > available.f) return #f " " + std::to_string(required.f) + " exceeds the adapter's " + std::to_string(available.f);
// Alignments run the other way: a smaller value demands more. Requiring 64 from an adapter whose
// minimum is 256 fails, while requiring 256 from one that offers 64 passes.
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
  // The device carries the limits asked for, not the larger ones the adapter may have. Without a
  // request the defaults apply, and a real adapter must still meet them.
  d->limits = desc.required_limits.value_or(Limits{});
  // Returns before the limit check and context creation, so a fake device accepts any limits.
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

}  // namespace gpu
