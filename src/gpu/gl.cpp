// The OpenGL 4.5 core backend: contexts (EGL surfaceless, SDL windows), objects and the
// replay of recorded commands.

#include <epoxy/egl.h>
#include <epoxy/gl.h>


#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/huge_heap.h"
#include "common/sdllib.h"
#include "gpu/internal.h"

namespace gpu::detail {

// ---- Contexts ---------------------------------------------------------------------------

namespace {

// Owns an initialised EGL display and terminates it on destruction. open_display stores a
// reference in a map that is never freed, so a display that came through there stays alive even
// when no context uses it any longer.
struct EglDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  ~EglDisplay() {
    if (display != EGL_NO_DISPLAY) eglTerminate(display);
  }
};

}  // namespace

// One GL context of either kind. A window context has `sdl` and `window` set, a headless one has
// `egl` and `egl_display`. make_current and the destructor test `sdl` first to tell them apart.
// The two extension flags are filled in after creation, while the context is current.
struct GlContext {
  std::shared_ptr<EglDisplay> egl_display;
  EGLContext egl = EGL_NO_CONTEXT;
  SDL_Window* window = nullptr;
  SDL_GLContext sdl = nullptr;
  bool polygon_offset_clamp = false;
  bool anisotropic = false;
  DeviceImpl* device = nullptr;  // receives debug output

  ~GlContext();
};

namespace gl {
namespace {

// What this thread last bound through make_current, so that repeated calls cost one comparison. It
// has to match the real binding: code that binds or releases a context directly must also reset
// it, or the next make_current returns without binding.
thread_local GlContext* current = nullptr;

// Binds the context to the calling thread unless the cache says it is there already. Nearly every
// entry point here starts with this call, because GL object names mean something only in the
// context that made them.
void make_current(GlContext& c) {
  if (current == &c) return;
  if (c.sdl) {
    sdllib::sdl().SDL_GL_MakeCurrent(c.window, c.sdl);
  } else {
    eglMakeCurrent(c.egl_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl);
  }
  current = &c;
}

void make_current(DeviceImpl& d) { make_current(*d.context); }

// Looks a name up in the space-separated list of client extensions, which EGL reports for
// EGL_NO_DISPLAY. List and name are both padded with spaces so that only whole words match; a name
// that is merely the start of a longer one is not found. An EGL without such a list returns null,
// which counts as "not offered".
bool has_client_extension(const char* name) {
  const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!ext) return false;
  const std::string all = std::string(" ") + ext + " ";
  return all.find(std::string(" ") + name + " ") != std::string::npos;
}

// Must be called straight after the call that failed, since eglGetError reports the most recent
// EGL call on this thread and resets the code. An error of 0x3008, for example, gives
// "eglInitialize failed (EGL error 0x3008)".
std::string egl_error_text(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

std::shared_ptr<EglDisplay> open_display(int platform, void* device, std::string* error) {
  // A display stays initialised for the rest of the process: terminating it unloads the
  // driver, and a driver loaded again for the next device costs as much as the first.
  static auto* displays = new std::map<std::pair<int, void*>, std::shared_ptr<EglDisplay>>();
  // The reference creates an empty entry for a new key. The entry is filled in after eglInitialize
  // has succeeded, so a failed attempt leaves it null and a later call tries again instead of
  // returning a broken display.
  auto& slot = (*displays)[{platform, device}];
  if (slot) return slot;
  // The device platform takes the EGLDeviceEXT itself as the native display; the other platform
  // used here, surfaceless, has no native handle and takes the default.
  void* native = platform == EGL_PLATFORM_DEVICE_EXT ? device : EGL_DEFAULT_DISPLAY;
  EGLDisplay display = eglGetPlatformDisplayEXT(static_cast<EGLenum>(platform), native, nullptr);
  if (display == EGL_NO_DISPLAY) {
    *error = egl_error_text("eglGetPlatformDisplayEXT");
    return nullptr;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    *error = egl_error_text("eglInitialize");
    return nullptr;
  }
  auto d = std::make_shared<EglDisplay>();
  d->display = display;
  slot = d;
  return d;
}

// Mesa's software vertex pipeline takes and frees megabytes of vertex storage in every draw.
// With glibc's adaptive limits that memory sometimes goes back to the kernel at each free,
// and the page faults of taking it again then cost several times the frame; fixed limits
// keep it in the heap.
void keep_freed_memory() { common::raise_heap_limits(std::size_t{64} << 20, std::size_t{256} << 20); }

// Makes a 4.5 core context without any surface and leaves it current on the calling thread. On
// failure it returns null with the reason in *error. The caller still has to check the version and
// read the extension flags.
std::shared_ptr<GlContext> egl_context(int platform, void* device, bool debug, std::string* error) {
  keep_freed_memory();
  auto display = open_display(platform, device, error);
  if (!display) return nullptr;
  // The bound API is per-thread state and starts out as OpenGL ES, so it must be set before
  // eglCreateContext or the attributes below would be applied to the wrong API.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = egl_error_text("eglBindAPI");
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_DEBUG,
                               debug ? EGL_TRUE : EGL_FALSE,
                               EGL_NONE};
  EGLConfig config = EGL_NO_CONFIG_KHR;
  // With the no-config extension the context needs no EGLConfig at all. Otherwise one is chosen
  // with a surface type of 0, because the default for that attribute asks for window support,
  // which a headless display may not have.
  if (!epoxy_has_egl_extension(display->display, "EGL_KHR_no_config_context")) {
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(display->display, want, &config, 1, &n) || n < 1) {
      *error = egl_error_text("eglChooseConfig");
      return nullptr;
    }
  }
  EGLContext ctx = eglCreateContext(display->display, config, EGL_NO_CONTEXT, attributes);
  if (ctx == EGL_NO_CONTEXT) {
    *error = egl_error_text("eglCreateContext for OpenGL 4.5 core");
    return nullptr;
  }
  auto c = std::make_shared<GlContext>();
  c->egl_display = std::move(display);
  c->egl = ctx;
  // Clears the cache so that the next line really binds. Another thread may have destroyed a
  // GlContext that this thread still remembers, and the new object could have been given the same
  // address; make_current would then take it for already bound.
  current = nullptr;
  make_current(*c);
  return c;
}

// Needs a current context, as glGetString returns null without one; a null string becomes an empty
// one. The device type is worked out from the renderer name.
AdapterInfo query_info() {
  AdapterInfo info;
  const auto text = [](GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return std::string(s ? s : "");
  };
  info.name = text(GL_RENDERER);
  info.vendor = text(GL_VENDOR);
  info.driver = text(GL_VERSION);
  info.backend = Backend::Gl;
  std::string n = info.name;
  // Lower-cased through unsigned char, since std::tolower is undefined for negative values and a
  // plain char may be signed.
  for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto in = [&](const char* w) { return n.find(w) != std::string::npos; };
  // The order of the tests matters. A virtual GPU can carry the host GPU's name in its own, so
  // "virgl (Intel ...)" must be caught as VirtualGpu before the "intel" test sees it. A name that
  // matches nothing keeps the default type of AdapterInfo.
  if (in("llvmpipe") || in("softpipe") || in("swrast") || in("swiftshader") || in("software")) {
    info.device_type = DeviceType::Cpu;
  } else if (in("virgl") || in("svga") || in("virtio")) {
    info.device_type = DeviceType::VirtualGpu;
  } else if (in("intel")) {
    info.device_type = DeviceType::IntegratedGpu;
  } else if (in("nvidia") || in("geforce") || in("quadro")) {
    info.device_type = DeviceType::DiscreteGpu;
  }
  return info;
}

// Reads one integer limit. A query that GL rejects leaves v at 0, and a negative answer is turned
// into 0 too, so the unsigned result cannot wrap to a huge limit.
uint32_t get_u32(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v < 0 ? 0 : static_cast<uint32_t>(v);
}

uint32_t get_indexed(GLenum name, GLuint index) {
  GLint v = 0;
  glGetIntegeri_v(name, index, &v);
  return v < 0 ? 0 : static_cast<uint32_t>(v);
}

// Fills the limits from the current context. Where a limit holds for any shader stage, the
// smallest of the vertex, fragment and compute values is taken, so that a layout within the limit
// fits whichever stage uses it.
Limits query_limits() {
  Limits l;
  const uint32_t tex = get_u32(GL_MAX_TEXTURE_SIZE);
  l.max_texture_dimension_1d = tex;
  l.max_texture_dimension_2d = tex;
  l.max_texture_dimension_3d = get_u32(GL_MAX_3D_TEXTURE_SIZE);
  // create_texture allocates no layers for a 2D texture and create_view covers a single layer, so
  // array textures are not offered.
  l.max_texture_array_layers = 1;
  // Binding point 8 * group + binding must exist for every kind.
  const uint32_t points = std::min({get_u32(GL_MAX_UNIFORM_BUFFER_BINDINGS),
                                    get_u32(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS),
                                    get_u32(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)});
  l.max_bindings_per_bind_group = 8;
  // set_bind_group gives each group eight consecutive binding points. With 84 uniform, 16 storage
  // and 96 texture points the smallest is 16, so 16 / 8 = 2 groups fit; 32 points or more give the
  // cap of 4. Changing the 8 means changing the point formula there as well.
  l.max_bind_groups = std::min(4u, points / 8);
  l.max_uniform_buffers_per_shader_stage =
      std::min({get_u32(GL_MAX_VERTEX_UNIFORM_BLOCKS), get_u32(GL_MAX_FRAGMENT_UNIFORM_BLOCKS),
                get_u32(GL_MAX_COMPUTE_UNIFORM_BLOCKS)});
  l.max_storage_buffers_per_shader_stage = std::min(
      {get_u32(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS), get_u32(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS),
       get_u32(GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS)});
  l.max_sampled_textures_per_shader_stage =
      std::min({get_u32(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS), get_u32(GL_MAX_TEXTURE_IMAGE_UNITS),
                get_u32(GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS)});
  l.max_samplers_per_shader_stage = l.max_sampled_textures_per_shader_stage;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_uniform_buffer_binding_size = get_u32(GL_MAX_UNIFORM_BLOCK_SIZE);
  GLint64 ssbo = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &ssbo);
  l.max_storage_buffer_binding_size = ssbo < 0 ? 0 : static_cast<uint64_t>(ssbo);
  // 256 at least, so that offsets and strides are the same on every machine.
  l.min_uniform_buffer_offset_alignment = std::max(256u, get_u32(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  l.min_storage_buffer_offset_alignment =
      std::max(256u, get_u32(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT));
  // The cap of 16 is also the size of Replay::vertex, which is indexed by slot. Raising one
  // without the other would let a slot run past that array.
  l.max_vertex_buffers = std::min(16u, get_u32(GL_MAX_VERTEX_ATTRIB_BINDINGS));
  l.max_buffer_size = uint64_t{1} << 30;
  l.max_vertex_attributes = std::min(32u, get_u32(GL_MAX_VERTEX_ATTRIBS));
  l.max_vertex_buffer_array_stride = get_u32(GL_MAX_VERTEX_ATTRIB_STRIDE);
  // A colour attachment is of use only if it also gets a draw buffer, since begin_render_pass maps
  // attachment i to draw buffer i; hence the smaller of the two limits.
  l.max_color_attachments = std::min(get_u32(GL_MAX_COLOR_ATTACHMENTS), get_u32(GL_MAX_DRAW_BUFFERS));
  l.max_compute_workgroup_storage_size = get_u32(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE);
  l.max_compute_invocations_per_workgroup = get_u32(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
  l.max_compute_workgroup_size_x = get_indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0);
  l.max_compute_workgroup_size_y = get_indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 1);
  l.max_compute_workgroup_size_z = get_indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2);
  l.max_compute_workgroups_per_dimension =
      std::min({get_indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0),
                get_indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1),
                get_indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 2)});
  return l;
}

bool usable_version() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 4 || (major == 4 && minor >= 5);
}

}  // namespace
}  // namespace gl

// Releases the context from this thread before deleting it, because a context that is still
// current is not really destroyed until it is released. The cache is cleared on this thread alone,
// as `current` is thread-local. The display is still valid here, since members are destroyed after
// the body has run.
GlContext::~GlContext() {
  if (gl::current == this) gl::current = nullptr;
  if (sdl) {
    if (sdllib::sdl().SDL_GL_GetCurrentContext() == sdl) sdllib::sdl().SDL_GL_MakeCurrent(window, nullptr);
    sdllib::sdl().SDL_GL_DeleteContext(sdl);
  } else if (egl != EGL_NO_CONTEXT) {
    if (eglGetCurrentContext() == egl) {
      eglMakeCurrent(egl_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(egl_display->display, egl);
  }
}

namespace gl {

namespace {

// The probe's context of each adapter found, kept for the first device made on it:
// making a context costs as much as drawing a small frame.
struct ProbedContext {
  int platform = 0;
  void* device = nullptr;
  std::shared_ptr<GlContext> context;
};
// The list is allocated once and never freed, so the contexts left in it are not destroyed by
// static destructors at exit, when EGL or the driver may already be shutting down. Access it with
// probed_mutex held.
std::vector<ProbedContext>& probed_contexts() {
  static auto* contexts = new std::vector<ProbedContext>();
  return *contexts;
}
std::mutex& probed_mutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// Tells whether the EGL device is Mesa's software renderer. Padding with spaces matches the whole
// extension name, and a device without an extension string counts as hardware.
bool software_device(EGLDeviceEXT device) {
  const char* ext = eglQueryDeviceStringEXT(device, EGL_EXTENSIONS);
  return ext && (std::string(" ") + ext + " ").find(" EGL_MESA_device_software ") != std::string::npos;
}

}  // namespace

// Tries the surfaceless platform first, then the enumerated devices, and returns the adapters that
// offer GL 4.5. *error keeps the first failure met and is cleared again if at least one adapter
// was found, so it is non-empty exactly when the result is empty.
std::vector<HeadlessAdapter> probe_headless(std::string* error) {
  std::vector<HeadlessAdapter> out;
  error->clear();
  if (!has_client_extension("EGL_EXT_platform_base")) {
    *error = "EGL has no platform extension (EGL_EXT_platform_base)";
    return out;
  }
  // Makes a context, queries it and, if the adapter is new, puts the context aside for
  // create_headless_context. On the early returns `c` goes out of scope and its destructor
  // releases and deletes the context.
  const auto probe = [&](int platform, void* device) {
    std::string why;
    auto c = egl_context(platform, device, false, &why);
    if (!c) {
      if (error->empty()) *error = why;
      return;
    }
    if (!usable_version()) {
      if (error->empty()) *error = "the EGL device offers no OpenGL 4.5 core";
      return;
    }
    HeadlessAdapter a{platform, device, query_info(), query_limits()};
    // One GPU can be reachable through both platforms. The first find wins, so the surfaceless
    // entry is kept over the same renderer listed as a device.
    for (const auto& b : out) {
      if (b.info.name == a.info.name) return;  // the same GPU on another platform
    }
    out.push_back(std::move(a));
    // Released, so that any thread can take it up.
    eglMakeCurrent(c->egl_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // The line above released the context without going through make_current, so the cache has to
    // be reset by hand. Otherwise this thread would later take the context for bound and issue GL
    // calls with none current.
    current = nullptr;
    const std::lock_guard<std::mutex> lock(probed_mutex());
    probed_contexts().push_back({platform, device, std::move(c)});
  };
  if (has_client_extension("EGL_MESA_platform_surfaceless")) {
    probe(EGL_PLATFORM_SURFACELESS_MESA, nullptr);
  }
  if (has_client_extension("EGL_EXT_device_enumeration") &&
      has_client_extension("EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[16];
    EGLint n = 0;
    // Mesa's software device is the renderer an adapter of type Cpu already found.
    const bool have_software = std::any_of(out.begin(), out.end(), [](const HeadlessAdapter& a) {
      return a.info.device_type == DeviceType::Cpu;
    });
    // At most 16 devices are written to the array, and n is the number actually returned, so the
    // loop stays inside it.
    if (eglQueryDevicesEXT(16, devices, &n)) {
      for (EGLint i = 0; i < n; ++i) {
        if (have_software && software_device(devices[i])) continue;
        probe(EGL_PLATFORM_DEVICE_EXT, devices[i]);
      }
    }
  }
  if (!out.empty()) error->clear();
  if (out.empty() && error->empty()) *error = "EGL offers neither the surfaceless nor the device platform";
  return out;
}

// Returns a context that is current on the calling thread with its extension flags set, or null
// with *error filled in. For a device without debug output it first looks for a context left over
// from the probe and makes a new one if there is none.
std::shared_ptr<GlContext> create_headless_context(int platform, void* device, bool debug,
                                                   std::string* error) {
  std::shared_ptr<GlContext> c;
  // The probe's context has no debug output, so a debug device makes its own.
  if (!debug) {
    const std::lock_guard<std::mutex> lock(probed_mutex());
    auto& probed = probed_contexts();
    const auto spare = std::find_if(probed.begin(), probed.end(), [&](const ProbedContext& p) {
      return p.platform == platform && p.device == device;
    });
    if (spare != probed.end()) {
      // The context is moved out and its entry erased under the lock, so one probed context goes
      // to one device. A second device on the same adapter finds nothing and gets a context of its
      // own.
      c = std::move(spare->context);
      probed.erase(spare);
    }
  }
  if (c) {
    make_current(*c);
  } else {
    c = egl_context(platform, device, debug, error);
  }
  if (c) {
    // These lookups read the extension list of the current context, so they must come after the
    // binding above. set_render_pipeline and create_sampler read the flags before using calls that
    // exist only with the extensions.
    c->polygon_offset_clamp = epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp");
    c->anisotropic = epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                     epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
  }
  return c;
}

// Makes a context for an existing SDL window and fills *info and *limits on success. All failures
// return null with the reason in *error and leave the two outputs untouched. The window is not
// owned: GlContext keeps the bare pointer, so the window has to outlive the context.
std::shared_ptr<GlContext> create_window_context(SDL_Window* window, bool debug, AdapterInfo* info,
                                                 Limits* limits, std::string* error) {
  if (!(sdllib::sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    *error = "the window was not made with SDL_WINDOW_OPENGL";
    return nullptr;
  }
  // These drivers make contexts that libepoxy cannot see; its next lookup would abort.
  const char* driver = sdllib::sdl().SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    *error = std::string("the video driver '") + driver + "' has no display for an OpenGL window";
    return nullptr;
  }
  keep_freed_memory();
  // SDL reads these attributes when it creates the context, so they must be set before
  // SDL_GL_CreateContext. They are global to SDL and stay in force for contexts made later.
  sdllib::sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  sdllib::sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  sdllib::sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  sdllib::sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  sdllib::sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext sdl = sdllib::sdl().SDL_GL_CreateContext(window);
  if (!sdl) {
    *error = std::string("cannot make an OpenGL 4.5 core context for the window: ") + sdllib::sdl().SDL_GetError();
    return nullptr;
  }
  auto c = std::make_shared<GlContext>();
  c->window = window;
  c->sdl = sdl;
  // Forces the bind on the next line, as in egl_context. SDL has made the new context current by
  // itself, which the cache knows nothing about.
  current = nullptr;
  make_current(*c);
  // From here on `c` owns the SDL context, so returning null lets the GlContext destructor release
  // and delete it.
  if (!usable_version()) {
    *error = "the window's OpenGL context is older than 4.5";
    return nullptr;
  }
  c->polygon_offset_clamp = epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp");
  c->anisotropic = epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
  *info = query_info();
  *limits = query_limits();
  return c;
}

namespace {

// Called by GL with the GlContext given in init_device, not with the device. The device is looked
// up at the time of the call, so messages that arrive after release_device has cleared the pointer
// are dropped. Errors, undefined behaviour and messages of high severity are passed on;
// performance hints and notes are not.
void GLAPIENTRY debug_message(GLenum source, GLenum type, GLuint id, GLenum severity,
                              GLsizei length, const GLchar* message, const void* user) {
  (void)id;
  // Compile logs reach the error handler with the pipeline that failed.
  if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
  (void)length;
  const auto* c = static_cast<const GlContext*>(user);
  if (!c || !c->device) return;
  const bool bad = type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR ||
                   severity == GL_DEBUG_SEVERITY_HIGH;
  if (bad) c->device->error(ErrorKind::Gl, message ? message : "(no text)");
}

const char* gl_error_name(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM: return "invalid enum";
    case GL_INVALID_VALUE: return "invalid value";
    case GL_INVALID_OPERATION: return "invalid operation";
    case GL_OUT_OF_MEMORY: return "out of memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "invalid framebuffer operation";
    default: return "unknown error";
  }
}

}  // namespace

// Empties GL's error flags, which glGetError hands out one per call, and reports them under the
// name in `where`. On a debug device the flags are still drained, so they do not build up. The
// bound of 16 stops the loop if the driver keeps returning an error, as a lost context may do.
void check_errors(DeviceImpl& d, const char* where) {
  for (int i = 0; i < 16; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    if (d.debug) continue;  // debug output has reported it
    d.error(e == GL_OUT_OF_MEMORY ? ErrorKind::OutOfMemory : ErrorKind::Gl,
            std::string("GL ") + gl_error_name(e) + " in " + where);
  }
}

// Sets the context state that the rest of the backend takes for granted and does not set again for
// each pass. It must run once on a new device before objects are made or commands replayed.
void init_device(DeviceImpl& d) {
  make_current(d);
  d.context->device = &d;
  if (d.debug) {
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes GL run debug_message on the calling thread, inside the call that
    // caused the message. The report therefore reaches the device's error handler before that call
    // returns.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debug_message, d.context.get());
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  }
  // Clip y up lands on row 0, depth 0..1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Shader output is encoded to sRGB when the attachment has an sRGB format; other formats are not
  // affected. present switches this off for its blit and must switch it on again.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  check_errors(d, "device set-up");
}

// Deletes the framebuffer that present made and detaches the device from its context, so that late
// debug messages do not reach a dead device. The pointer is cleared only if it is still this
// device's own. d.context must still be set.
void release_device(DeviceImpl& d) {
  if (d.blit_fbo) delete_object(d, kFramebuffer, d.blit_fbo);
  d.blit_fbo = 0;
  if (d.context->device == &d) d.context->device = nullptr;
}

// ---- Formats ----

namespace {

struct FormatGl {
  GLenum internal;
  GLenum format;
  GLenum type;
};

// Gives the storage format and the client-side format and type for a texture format.
// create_texture and create_view use the first, uploads and readbacks the other two.
FormatGl format_gl(TextureFormat f, TextureAspect aspect = TextureAspect::All) {
  // Copies of the stencil part alone move one byte per texel whatever the texture's format is, so
  // this is answered before the switch. The callers that pass an aspect use just the format and
  // type of the result.
  if (aspect == TextureAspect::StencilOnly) return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE};
  switch (f) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // GL has no BGRA storage format here, so the texture is held as RGBA8 and the byte order lives
    // in the transfer format. GL swaps red and blue on upload and on readback, and shaders see the
    // channels in their usual places.
    case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TextureFormat::Stencil8: return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE};
    case TextureFormat::Depth24PlusStencil8:
      return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// Textures of every dimension but D3 are held as GL_TEXTURE_2D. glTextureView and
// glCopyImageSubData need the target the texture was created with, so those calls must get it from
// here too.
GLenum texture_target(TextureDimension d) {
  return d == TextureDimension::D3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

// The switch has no default, so a compiler with enum warnings on can point out a new enumerator
// that is missing. The return below it catches values outside the enum. The other mappings here
// are built the same way.
GLenum compare_gl(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

GLenum stencil_op_gl(StencilOperation op) {
  switch (op) {
    case StencilOperation::Keep: return GL_KEEP;
    case StencilOperation::Zero: return GL_ZERO;
    case StencilOperation::Replace: return GL_REPLACE;
    case StencilOperation::Invert: return GL_INVERT;
    // GL_INCR and GL_DECR stop at the ends of the range, while the _WRAP forms run over: with 8
    // bits, incrementing 255 gives 255 here and 0 with GL_INCR_WRAP.
    case StencilOperation::IncrementClamp: return GL_INCR;
    case StencilOperation::DecrementClamp: return GL_DECR;
    case StencilOperation::IncrementWrap: return GL_INCR_WRAP;
    case StencilOperation::DecrementWrap: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

GLenum blend_factor_gl(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum blend_op_gl(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum topology_gl(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
  }
  return GL_TRIANGLES;
}

GLenum address_gl(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

// The upper-left clip origin mirrors window y, which would reverse the winding; GL 4.5
// negates the facing area under GL_UPPER_LEFT to match, so "counter-clockwise in clip
// space" stays GL_CCW. This is the one place to change should a driver differ (the culling
// tests on a texture and on a window would show it).
GLenum front_face_gl(FrontFace f) { return f == FrontFace::Ccw ? GL_CCW : GL_CW; }

}  // namespace

// ---- Objects ----

namespace {

// Names the object for debuggers and GL messages (debug devices only).
void label(DeviceImpl& d, GLenum kind, GLuint name, const std::string& text) {
  // Passing the length lets a long label be cut to 255 bytes, which stays below the 256 that GL
  // guarantees as the least maximum label length. A name of 0 is skipped, which
  // create_compute_pipeline relies on when linking has failed.
  if (d.debug && name && !text.empty()) {
    glObjectLabel(kind, name, static_cast<GLsizei>(std::min<std::size_t>(text.size(), 255)), text.data());
  }
}

}  // namespace

// Deletes one GL object, with `kind` choosing the call. Name 0 means the object was never made and
// is ignored, as is a device whose context has gone. The context is bound first because the same
// number may name a different object in another one.
void delete_object(DeviceImpl& d, int kind, uint32_t name) {
  if (!d.context || !name) return;
  make_current(d);
  const GLuint n = name;
  switch (kind) {
    case kBuffer: glDeleteBuffers(1, &n); break;
    case kTexture: glDeleteTextures(1, &n); break;
    case kSampler: glDeleteSamplers(1, &n); break;
    case kProgram: glDeleteProgram(n); break;
    case kVertexArray: glDeleteVertexArrays(1, &n); break;
    case kFramebuffer: glDeleteFramebuffers(1, &n); break;
    default: break;
  }
}

void create_buffer(BufferImpl& b, const std::byte* contents, uint64_t contents_size) {
  DeviceImpl& d = *b.device;
  make_current(d);
  GLuint name = 0;
  glCreateBuffers(1, &name);
  b.gl = name;
  // GL refuses storage of size 0, so the least is 4 bytes; other sizes are rounded up to a
  // multiple of 4. A size of 0 gives 4, a size of 10 gives (10 + 3) / 4 * 4 = 12.
  // copy_texture_to_buffer repeats this formula and must stay in step with it.
  const uint64_t allocation = std::max<uint64_t>(4, (b.size + 3) / 4 * 4);
  // The storage is immutable, so later uses have to be declared now. Without the dynamic bit
  // glNamedBufferSubData in write_buffer would fail, and without the map bit so would map_read.
  const GLbitfield flags =
      GL_DYNAMIC_STORAGE_BIT | ((b.usage & BufferUsage::MapRead) != BufferUsage::None ? GL_MAP_READ_BIT : 0);
  glNamedBufferStorage(name, static_cast<GLsizeiptr>(allocation), nullptr, flags);
  label(d, GL_BUFFER, name, b.label);
  // Only the bytes the contents do not cover are cleared.
  const uint64_t written = contents ? std::min(contents_size, b.size) : 0;
  if (written > 0) {
    glNamedBufferSubData(name, 0, static_cast<GLsizeiptr>(written), contents);
  }
  // Covers both the uninitialised part of the buffer and the padding. With a size of 10 and 10
  // bytes of contents, bytes 10 and 11 are cleared. The one-byte format GL_R8 allows any start
  // offset, and null data means zero.
  if (written < allocation) {
    glClearNamedBufferSubData(name, GL_R8, static_cast<GLintptr>(written),
                              static_cast<GLsizeiptr>(allocation - written), GL_RED,
                              GL_UNSIGNED_BYTE, nullptr);
  }
  check_errors(d, "create_buffer");
}

// Allocates immutable storage for all mip levels, which glTextureView needs later on, and clears
// it. Depth is passed on for 3D textures only.
void create_texture(TextureImpl& t) {
  DeviceImpl& d = *t.device;
  make_current(d);
  const GLenum target = texture_target(t.dimension);
  const FormatGl f = format_gl(t.format);
  GLuint name = 0;
  glCreateTextures(target, 1, &name);
  t.gl = name;
  const auto levels = static_cast<GLsizei>(t.mip_level_count);
  const auto w = static_cast<GLsizei>(t.size.width);
  const auto h = static_cast<GLsizei>(t.size.height);
  if (target == GL_TEXTURE_3D) {
    glTextureStorage3D(name, levels, f.internal, w, h, static_cast<GLsizei>(t.size.depth_or_array_layers));
  } else {
    glTextureStorage2D(name, levels, f.internal, w, h);
  }
  // The filters stored in the texture count when it is bound without a sampler object, as
  // set_bind_group does for a texture without a sampler. Nearest filtering then reads plain texels
  // of the base level and needs no mip chain.
  glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, levels - 1);
  label(d, GL_TEXTURE, name, t.label);
  // Fresh textures read as zero.
  for (GLint level = 0; level < levels; ++level) {
    glClearTexImage(name, level, f.format, f.type, nullptr);
  }
  check_errors(d, "create_texture");
}

void create_view(TextureViewImpl& v) {
  const TextureImpl& t = *v.texture;
  // A view that covers all mip levels in the texture's own format needs no GL object. gl_view is
  // not set in that case, and begin_render_pass looks at it to decide which mip numbering applies.
  if (v.format == t.format && v.base_mip_level == 0 && v.mip_level_count == t.mip_level_count) return;
  DeviceImpl& d = *t.device;
  make_current(d);
  GLuint name = 0;
  // glTextureView wants a name that has been reserved but has no target yet, so this must be
  // glGenTextures; a name from glCreateTextures already has a target and would be refused.
  glGenTextures(1, &name);
  // Levels are counted afresh inside the view: with a base level of 2, level 0 of the view is
  // level 2 of the texture. The last two arguments select the first layer and one layer.
  glTextureView(name, texture_target(t.dimension), t.gl, format_gl(v.format).internal,
                v.base_mip_level, v.mip_level_count, 0, 1);
  v.gl_view = name;
  check_errors(d, "create_view");
}

void create_sampler(SamplerImpl& s) {
  DeviceImpl& d = *s.device;
  make_current(d);
  GLuint name = 0;
  glCreateSamplers(1, &name);
  s.gl = name;
  const SamplerDescriptor& desc = s.desc;
  label(d, GL_SAMPLER, name, s.label);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(address_gl(desc.address_mode_u)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(address_gl(desc.address_mode_v)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(address_gl(desc.address_mode_w)));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                      desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  const bool lin = desc.min_filter == FilterMode::Linear;
  const bool mip_lin = desc.mipmap_filter == FilterMode::Linear;
  // GL packs the filter within a level and the filter between levels into one value. In the names
  // the first word is the one within a level, so linear minification with nearest mipmapping
  // becomes GL_LINEAR_MIPMAP_NEAREST.
  const GLint min = lin ? (mip_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                        : (mip_lin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
  // With a compare function set, sampling returns the result of comparing a reference value with
  // the stored depth. Without one the compare mode keeps its default of none, and sampling returns
  // the texel itself.
  if (desc.compare) {
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare_gl(*desc.compare)));
  }
  // The parameter exists only with the extension and would raise an invalid-enum error without it,
  // so the request is then dropped and filtering stays isotropic.
  if (desc.anisotropy_clamp > 1 && d.context->anisotropic) {
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, desc.anisotropy_clamp);
  }
  check_errors(d, "create_sampler");
}

namespace {

const char* stage_name(ShaderStage s) {
  switch (s) {
    case ShaderStage::Vertex: return "vertex";
    case ShaderStage::Fragment: return "fragment";
    case ShaderStage::Compute: return "compute";
    default: return "?";
  }
}

// A compiled shader object, or 0 with the log in *error.
GLuint compile(const ShaderModuleImpl& module, ShaderStage stage, const std::string& entry,
               std::string* error) {
  // Any stage other than vertex or fragment is compiled as a compute shader.
  const GLenum type = stage == ShaderStage::Vertex     ? GL_VERTEX_SHADER
                      : stage == ShaderStage::Fragment ? GL_FRAGMENT_SHADER
                                                       : GL_COMPUTE_SHADER;
  // The module's source is turned into GLSL for one stage and one entry point, so a module with
  // several entry points is compiled once for each one used. The string has to live until
  // glShaderSource has copied it.
  const std::string text = glsl_stage_source(module.source, stage, entry);
  GLuint shader = glCreateShader(type);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminating zero and may be 0 when there is no log, hence
    // at least one byte. The resize then cuts the string at the first zero, so the message does
    // not end in stray NULs.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    *error = std::string(stage_name(stage)) + " entry '" + entry + "' of module '" + module.label +
             "' does not compile:\n" + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Links the shaders into a program, or returns 0 with the log in *error. It takes over the shader
// objects and deletes them whether or not linking succeeds, so callers must not use or delete them
// afterwards.
GLuint link(std::initializer_list<GLuint> shaders, std::string* error) {
  GLuint program = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(program, s);
  glLinkProgram(program);
  for (GLuint s : shaders) {
    glDetachShader(program, s);
    glDeleteShader(s);
  }
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    *error = "the program does not link:\n" + log;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// How GL has to read one vertex attribute. `integer` decides which format call
// create_render_pipeline uses, and `normalized` matters only when `integer` is false.
struct AttributeGl {
  GLint components;
  GLenum type;
  bool integer;
  bool normalized;
};

AttributeGl attribute_gl(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return {1, GL_FLOAT, false, false};
    case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false};
    case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false};
    case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false};
    case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Uint32x3: return {3, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, true, false};
    case VertexFormat::Sint32: return {1, GL_INT, true, false};
    case VertexFormat::Sint32x2: return {2, GL_INT, true, false};
    case VertexFormat::Sint32x3: return {3, GL_INT, true, false};
    case VertexFormat::Sint32x4: return {4, GL_INT, true, false};
    case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, true, false};
    // Same bytes as Uint8x4 but read as a fraction: 255 reaches the shader as 1.0 here and as the
    // integer 255 there.
    case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, false, true};
    case VertexFormat::Uint16x2: return {2, GL_UNSIGNED_SHORT, true, false};
    case VertexFormat::Uint16x4: return {4, GL_UNSIGNED_SHORT, true, false};
    case VertexFormat::Unorm16x2: return {2, GL_UNSIGNED_SHORT, false, true};
    case VertexFormat::Unorm16x4: return {4, GL_UNSIGNED_SHORT, false, true};
  }
  return {4, GL_FLOAT, false, false};
}

}  // namespace

// Builds the program and the vertex array of a pipeline. If compiling or linking fails, the error
// is reported and the pipeline is marked invalid; replay then skips its state and its draws. The
// remaining state, such as blending and depth, is applied by Replay::set_render_pipeline.
void create_render_pipeline(RenderPipelineImpl& p, const RenderPipelineDescriptor& desc) {
  DeviceImpl& d = *p.device;
  make_current(d);
  // The key is made of module ids and entry points, for example "3 vs_main 5 fs_main". Pipelines
  // that differ in other state alone therefore share one linked program. Whatever else comes to
  // affect the generated GLSL has to go into the key as well.
  std::string key = std::to_string(desc.vertex.module.impl()->id) + ' ' + desc.vertex.entry_point;
  if (desc.fragment) {
    key += ' ' + std::to_string(desc.fragment->module.impl()->id) + ' ' +
           desc.fragment->entry_point;
  }
  // A missing key and a program whose last pipeline has gone both give null here, and both lead to
  // a new compile. The entry is then overwritten below.
  if (auto shared = d.programs[key].lock()) {
    p.shared_program = std::move(shared);
    p.program = *p.shared_program;
  } else {
    std::string error;
    GLuint vs =
        compile(*desc.vertex.module.impl(), ShaderStage::Vertex, desc.vertex.entry_point, &error);
    GLuint fs = 0;
    if (vs && desc.fragment) {
      fs = compile(*desc.fragment->module.impl(), ShaderStage::Fragment,
                   desc.fragment->entry_point, &error);
      // The vertex shader is already compiled at this point and link will not be reached to delete
      // it, so it is deleted here. Setting vs to 0 also keeps the link step from running with half
      // a program.
      if (!fs) {
        glDeleteShader(vs);
        vs = 0;
      }
    }
    if (vs) p.program = fs ? link({vs, fs}, &error) : link({vs}, &error);
    if (!p.program) {
      d.error(ErrorKind::Validation, "render pipeline '" + p.label + "': " + error);
      p.valid = false;
      return;
    }
    label(d, GL_PROGRAM, p.program, p.label);
    // The last pipeline that uses the program deletes it; that pipeline still holds the
    // device, and the device's cache holds only a weak reference, so no cycle forms.
    p.shared_program = std::shared_ptr<const uint32_t>(
        new uint32_t(p.program),
        [device = std::weak_ptr<DeviceImpl>(p.device)](const uint32_t* name) {
          if (auto live = device.lock()) delete_object(*live, kProgram, *name);
          delete name;
        });
    d.programs[key] = p.shared_program;
  }
  GLuint vao = 0;
  // The vertex array holds the attribute formats, which are fixed for a pipeline. The buffers
  // themselves change from draw to draw and are attached by draw_ready, under the same slot
  // numbers.
  glCreateVertexArrays(1, &vao);
  p.vao = vao;
  for (std::size_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
    const auto& b = desc.vertex.buffers[slot];
    for (const auto& a : b.attributes) {
      const AttributeGl g = attribute_gl(a.format);
      glEnableVertexArrayAttrib(vao, a.shader_location);
      if (g.integer) {
        glVertexArrayAttribIFormat(vao, a.shader_location, g.components, g.type,
                                   static_cast<GLuint>(a.offset));
      } else {
        glVertexArrayAttribFormat(vao, a.shader_location, g.components, g.type,
                                  g.normalized ? GL_TRUE : GL_FALSE, static_cast<GLuint>(a.offset));
      }
      glVertexArrayAttribBinding(vao, a.shader_location, static_cast<GLuint>(slot));
    }
    // A divisor of 1 moves to the next element once per instance, 0 once per vertex. It is set per
    // slot, so all attributes of a buffer advance together.
    glVertexArrayBindingDivisor(vao, static_cast<GLuint>(slot),
                                b.step_mode == VertexStepMode::Instance ? 1 : 0);
  }
  check_errors(d, "create_render_pipeline");
}

// Compute programs are not shared through the device's cache; each pipeline links its own. A
// failure is reported with the log and leaves the pipeline invalid, which makes dispatch skip it.
void create_compute_pipeline(ComputePipelineImpl& p, const ComputePipelineDescriptor& desc) {
  DeviceImpl& d = *p.device;
  make_current(d);
  std::string error;
  GLuint cs = compile(*desc.module.impl(), ShaderStage::Compute, desc.entry_point, &error);
  if (cs) p.program = link({cs}, &error);
  label(d, GL_PROGRAM, p.program, p.label);
  if (!p.program) {
    d.error(ErrorKind::Validation, "compute pipeline '" + p.label + "': " + error);
    p.valid = false;
  }
  check_errors(d, "create_compute_pipeline");
}

// ---- Transfers ----

namespace {

// Describes the memory side of a transfer to GL. Alignment 1 switches off GL's own row padding, so
// the row length alone decides the stride. The state is global to the context and must be followed
// by reset_pixel_store.
void set_pixel_store(GLenum alignment, GLenum row_length, GLenum image_height, GLint row,
                     GLint image) {
  glPixelStorei(alignment, 1);
  glPixelStorei(row_length, row);
  glPixelStorei(image_height, image);
}

void reset_pixel_store() {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
}

// Uploads rows from `pixels` (a pointer, or an offset into the bound unpack buffer).
void upload(const TextureCopy& dst, const void* pixels, uint32_t bytes_per_row,
            uint32_t rows_per_image, Extent3d size) {
  const TextureImpl& t = *dst.texture;
  const FormatGl f = format_gl(t.format, dst.aspect);
  const uint32_t texel = copy_texel_size(t.format, dst.aspect);
  // GL counts row length in texels, not bytes: 256 bytes per row with 4-byte texels give 64. A
  // value of 0 tells GL to use the width of the copy, that is, tightly packed rows. bytes_per_row
  // has to be a multiple of the texel size, or the division would skew the rows.
  set_pixel_store(GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
                  static_cast<GLint>(bytes_per_row / texel), static_cast<GLint>(rows_per_image));
  const auto level = static_cast<GLint>(dst.mip_level);
  if (t.dimension == TextureDimension::D3) {
    glTextureSubImage3D(t.gl, level, static_cast<GLint>(dst.origin.x), static_cast<GLint>(dst.origin.y),
                        static_cast<GLint>(dst.origin.z), static_cast<GLsizei>(size.width),
                        static_cast<GLsizei>(size.height),
                        static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type, pixels);
  } else {
    glTextureSubImage2D(t.gl, level, static_cast<GLint>(dst.origin.x), static_cast<GLint>(dst.origin.y),
                        static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), f.format,
                        f.type, pixels);
  }
  reset_pixel_store();
}

}  // namespace

void write_buffer(BufferImpl& b, uint64_t offset, const std::byte* data, uint64_t size) {
  // A size of 0 returns before the context is touched, so nothing is bound or checked for an empty
  // write.
  if (!size) return;
  DeviceImpl& d = *b.device;
  make_current(d);
  glNamedBufferSubData(b.gl, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
  check_errors(d, "write_buffer");
}

void read_buffer(BufferImpl& b, uint64_t offset, uint64_t size, std::byte* out) {
  if (!size) return;
  DeviceImpl& d = *b.device;
  make_current(d);
  // This call waits for earlier GPU work that writes the buffer, so the bytes are up to date but
  // the caller may stall. The fence functions below let a caller find out first whether the work
  // is done.
  glGetNamedBufferSubData(b.gl, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), out);
  check_errors(d, "map");
}

// Marks the current point in the command stream. The result is a GLsync in disguise which the
// caller owns, polls with fence_passed and finally hands to delete_fence.
void* insert_fence(DeviceImpl& d) {
  make_current(d);
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();  // so that the fence is reached without a later command
  check_errors(d, "map");
  return fence;
}

bool fence_passed(DeviceImpl& d, void* fence) {
  make_current(d);
  // A timeout of 0 makes this a poll that returns at once. No flush flag is needed because
  // insert_fence has flushed already.
  const GLenum status = glClientWaitSync(static_cast<GLsync>(fence), 0, 0);
  // A failed wait is taken as passed: the mapping itself then synchronises.
  return status != GL_TIMEOUT_EXPIRED;
}

void delete_fence(DeviceImpl& d, void* fence) {
  if (!fence || !d.context) return;
  make_current(d);
  glDeleteSync(static_cast<GLsync>(fence));
}

// Maps a range for reading. The buffer must have been made with MapRead usage, or GL refuses. Null
// comes back for an empty range and for a failed mapping. The pointer is good until unmap_read,
// and since the mapping is not persistent, GL commands must not use the buffer in between.
std::byte* map_read(BufferImpl& b, uint64_t offset, uint64_t size) {
  if (!size) return nullptr;
  DeviceImpl& d = *b.device;
  make_current(d);
  void* pointer = glMapNamedBufferRange(b.gl, static_cast<GLintptr>(offset),
                                        static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  check_errors(d, "map");
  return static_cast<std::byte*>(pointer);
}

void unmap_read(BufferImpl& b) {
  DeviceImpl& d = *b.device;
  make_current(d);
  glUnmapNamedBuffer(b.gl);
  check_errors(d, "unmap");
}

void write_texture(const TextureCopy& dst, const std::byte* data, const ImageDataLayout& layout,
                   Extent3d size) {
  DeviceImpl& d = *dst.texture->device;
  make_current(d);
  // With an unpack buffer bound, GL would take the pointer below for an offset into that buffer.
  // Binding 0 makes it read client memory.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // A missing bytes_per_row becomes 0, meaning tightly packed rows, and a missing rows_per_image
  // becomes the height of the copy.
  upload(dst, data + layout.offset, layout.bytes_per_row.value_or(0),
         layout.rows_per_image.value_or(size.height), size);
  check_errors(d, "write_texture");
}

void finish(DeviceImpl& d) {
  make_current(d);
  glFinish();
}

// ---- Replay ----

namespace {

struct VertexBinding {
  BufferImpl* buffer = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Carries the state that recorded commands build up while one command list is replayed. Setters
// either apply state to GL at once or note it here for the next draw. The buffer and pipeline
// pointers are borrowed from the commands, so the list must outlive this object; execute keeps it
// on the stack for that reason.
struct Replay {
  explicit Replay(DeviceImpl& device) : d(device) {}
  DeviceImpl& d;
  // The running pass
  GLuint fbo = 0;
  bool render_pass = false;
  // False outside a pass and when the attachments are unusable. Pipeline state, viewport, scissor
  // and draws are then skipped, so one bad pass does not draw into whatever framebuffer happens to
  // be bound.
  bool pass_valid = false;
  Extent3d size;
  bool has_depth = false;
  bool has_stencil = false;
  bool depth_read_only = false;
  bool stencil_read_only = false;
  // Set when a writable storage buffer is bound, and read by end_render_pass to decide whether the
  // pass needs a memory barrier.
  bool wrote_storage = false;
  const RenderPipelineImpl* pipeline = nullptr;
  const ComputePipelineImpl* compute = nullptr;
  VertexBinding vertex[16];
  VertexBinding index;
  IndexFormat index_format = IndexFormat::Uint32;
  uint32_t stencil_reference = 0;
  uint32_t groups_set = 0;  // bit g: a valid group is bound at g

  void error(const std::string& why) { d.error(ErrorKind::Validation, why); }

  // Forgets the state of the previous pass, builds a temporary framebuffer from the attachments,
  // resets the state a pass starts with and carries out the clears. If the framebuffer turns out
  // incomplete, fbo stays set so that end_render_pass still deletes it.
  void begin_render_pass(const CmdBeginRenderPass& c) {
    render_pass = true;
    pass_valid = !c.colors.empty() || c.depth_stencil;
    pipeline = nullptr;
    groups_set = 0;
    stencil_reference = 0;
    for (auto& v : vertex) v = {};
    index = {};
    wrote_storage = false;
    if (!pass_valid) return;
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> draw_buffers;
    const auto attach = [&](GLenum point, const TextureViewImpl& v) {
      // A view with a GL object of its own numbers its mip levels from 0, so level 0 is the right
      // one there. Otherwise the texture itself is attached and needs the real level.
      glNamedFramebufferTexture(fbo, point, v.gl_name(),
                                v.gl_view ? 0 : static_cast<GLint>(v.base_mip_level));
      const TextureImpl& t = *v.texture;
      // The size of the attached level, at least 1 each way: a width of 100 at level 2 gives 100
      // >> 2 = 25, and a width of 1 at level 2 gives 0, raised to 1. The last attachment sets the
      // value used for the viewport.
      size = {std::max(1u, t.size.width >> v.base_mip_level),
              std::max(1u, t.size.height >> v.base_mip_level), 1};
    };
    for (std::size_t i = 0; i < c.colors.size(); ++i) {
      attach(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), *c.colors[i].view);
      draw_buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    // A new framebuffer draws to colour attachment 0 by default. A pass with depth alone has none,
    // so colour output is turned off explicitly.
    if (draw_buffers.empty()) {
      glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    } else {
      glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    }
    has_depth = has_stencil = false;
    depth_read_only = stencil_read_only = false;
    if (c.depth_stencil) {
      const TextureViewImpl& v = *c.depth_stencil->view;
      has_depth = gpu::has_depth(v.format);
      has_stencil = gpu::has_stencil(v.format);
      const GLenum point = has_depth && has_stencil ? GL_DEPTH_STENCIL_ATTACHMENT
                           : has_depth              ? GL_DEPTH_ATTACHMENT
                                                    : GL_STENCIL_ATTACHMENT;
      attach(point, v);
      // An aspect the attachment has but for which the pass gives no operations counts as
      // read-only. set_render_pipeline then masks out writes to it, whatever the pipeline asks
      // for.
      depth_read_only = has_depth && !c.depth_stencil->depth_ops;
      stencil_read_only = has_stencil && !c.depth_stencil->stencil_ops;
    }
    const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      d.error(ErrorKind::Internal, "render pass '" + c.label + "': framebuffer incomplete (" +
                                       std::to_string(status) + ")");
      pass_valid = false;
      return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glDepthRangef(0.0f, 1.0f);
    // Scissor and rasterizer discard also affect the clears further down. A scissor rectangle left
    // over from an earlier pass would otherwise confine them to part of the attachment.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_RASTERIZER_DISCARD);
    glBlendColor(0, 0, 0, 0);
    for (std::size_t i = 0; i < c.colors.size(); ++i) {
      if (c.colors[i].load_op != LoadOp::Clear) continue;
      const Color& k = c.colors[i].clear_value;
      const GLfloat value[4] = {static_cast<GLfloat>(k.r), static_cast<GLfloat>(k.g),
                                static_cast<GLfloat>(k.b), static_cast<GLfloat>(k.a)};
      // Clears obey the write masks, and the last pipeline used may have left some channels
      // masked. The same goes for the depth and stencil masks set before their clears below. The
      // next pipeline sets its own masks again.
      glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearNamedFramebufferfv(fbo, GL_COLOR, static_cast<GLint>(i), value);
    }
    if (c.depth_stencil) {
      const auto& ds = *c.depth_stencil;
      if (has_depth && ds.depth_ops && ds.depth_ops->load_op == LoadOp::Clear) {
        glDepthMask(GL_TRUE);
        const GLfloat value = ds.depth_ops->clear_value;
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &value);
      }
      if (has_stencil && ds.stencil_ops && ds.stencil_ops->load_op == LoadOp::Clear) {
        glStencilMask(0xFFFFFFFF);
        const GLint value = static_cast<GLint>(ds.stencil_ops->clear_value & 0xFF);
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &value);
      }
    }
  }

  // Closes the pass and deletes its framebuffer; the attached textures are not affected. GL does
  // not by itself make shader writes to storage buffers visible to later commands, hence the
  // barrier if any were bound for writing. It does no harm when no framebuffer was made.
  void end_render_pass() {
    if (fbo) {
      if (wrote_storage) glMemoryBarrier(GL_ALL_BARRIER_BITS);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
    }
    render_pass = false;
    pass_valid = false;
    pipeline = nullptr;
  }

  // GL takes compare function, reference and mask in one call, though the reference comes from a
  // command and the rest from the pipeline. It is therefore sent again when a pipeline is set and
  // before each draw. The reference is cut to 8 bits: 300 becomes 300 & 0xFF = 44.
  void apply_stencil_func() {
    if (!pipeline || !pipeline->depth_stencil || !has_stencil) return;
    const DepthStencilState& s = *pipeline->depth_stencil;
    glStencilFuncSeparate(GL_FRONT, compare_gl(s.stencil_front.compare),
                          static_cast<GLint>(stencil_reference & 0xFF), s.stencil_read_mask);
    glStencilFuncSeparate(GL_BACK, compare_gl(s.stencil_back.compare),
                          static_cast<GLint>(stencil_reference & 0xFF), s.stencil_read_mask);
  }

  // Sets or switches off every piece of state a pipeline controls, so nothing leaks in from the
  // one before. The pipeline is remembered even if it is invalid; later draws are then skipped
  // rather than drawn with the previous pipeline.
  void set_render_pipeline(const RenderPipelineImpl& p) {
    pipeline = &p;
    if (!pass_valid || !p.valid) return;
    glUseProgram(p.program);
    glBindVertexArray(p.vao);
    const PrimitiveState& prim = p.primitive;
    if (prim.cull_mode == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(prim.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(front_face_gl(prim.front_face));
    // The restart index follows the index type: 0xFFFF for 16-bit and 0xFFFFFFFF for 32-bit
    // indices. For lists it must be off, where those values are ordinary indices.
    if (prim.strip_index_format) {
      glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    } else {
      glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    }
    const auto& ds = p.depth_stencil;
    if (ds && has_depth) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(compare_gl(ds->depth_compare));
      glDepthMask(ds->depth_write_enabled && !depth_read_only ? GL_TRUE : GL_FALSE);
    } else {
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
    }
    // The offset is switched on for fill, line and point together, so it applies however the
    // polygon is rasterised. Without the clamp extension the bias is applied with no upper bound.
    if (ds && (ds->bias.constant != 0 || ds->bias.slope_scale != 0.0f)) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glEnable(GL_POLYGON_OFFSET_LINE);
      glEnable(GL_POLYGON_OFFSET_POINT);
      if (d.context->polygon_offset_clamp) {
        glPolygonOffsetClamp(ds->bias.slope_scale, static_cast<GLfloat>(ds->bias.constant),
                             ds->bias.clamp);
      } else {
        glPolygonOffset(ds->bias.slope_scale, static_cast<GLfloat>(ds->bias.constant));
      }
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDisable(GL_POLYGON_OFFSET_LINE);
      glDisable(GL_POLYGON_OFFSET_POINT);
    }
    if (ds && has_stencil) {
      glEnable(GL_STENCIL_TEST);
      // GL wants the operations in this order: stencil test failed, stencil passed but depth
      // failed, both passed.
      const auto ops = [](GLenum face, const StencilFaceState& f) {
        glStencilOpSeparate(face, stencil_op_gl(f.fail_op), stencil_op_gl(f.depth_fail_op),
                            stencil_op_gl(f.pass_op));
      };
      ops(GL_FRONT, ds->stencil_front);
      ops(GL_BACK, ds->stencil_back);
      // A write mask of 0 lets the stencil test run while leaving a read-only attachment
      // unchanged.
      glStencilMask(stencil_read_only ? 0u : ds->stencil_write_mask);
      apply_stencil_func();
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    // Blending and colour masks are set per draw buffer, with target i matching colour attachment
    // i. Targets without blending are switched off explicitly, as an earlier pipeline may have
    // enabled them.
    for (std::size_t i = 0; i < p.targets.size(); ++i) {
      const auto& t = p.targets[i];
      const auto index = static_cast<GLuint>(i);
      if (t.blend) {
        glEnablei(GL_BLEND, index);
        glBlendFuncSeparatei(index, blend_factor_gl(t.blend->color.src_factor),
                             blend_factor_gl(t.blend->color.dst_factor),
                             blend_factor_gl(t.blend->alpha.src_factor),
                             blend_factor_gl(t.blend->alpha.dst_factor));
        glBlendEquationSeparatei(index, blend_op_gl(t.blend->color.operation),
                                 blend_op_gl(t.blend->alpha.operation));
      } else {
        glDisablei(GL_BLEND, index);
      }
      glColorMaski(index, has(t.write_mask, ColorWrite::Red), has(t.write_mask, ColorWrite::Green),
                   has(t.write_mask, ColorWrite::Blue), has(t.write_mask, ColorWrite::Alpha));
    }
    if (p.multisample.alpha_to_coverage_enabled) {
      glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
      glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
  }

  // Binds the resources of a group to GL straight away. An invalid group clears its bit instead,
  // so a draw or dispatch that needs it fails in groups_ready and does not use whatever was bound
  // at those points before.
  void set_bind_group(const CmdSetBindGroup& c) {
    if (!c.group->valid) {
      groups_set &= ~(1u << c.index);
      return;
    }
    groups_set |= 1u << c.index;
    std::size_t k = 0;
    for (const auto& r : c.group->resources) {
      // Each group owns eight points: group 2, binding 3 lands on 8 * 2 + 3 = 19. The limits from
      // query_limits keep the result within what the driver offers.
      const GLuint point = 8 * c.index + r.binding;
      switch (r.kind) {
        case BoundResource::Kind::Buffer: {
          // Dynamic offsets are used up in the order of the group's resources, and non-dynamic
          // buffers take none. The command must therefore carry as many offsets as the group has
          // dynamic buffers.
          const uint64_t dynamic = r.dynamic ? c.offsets[k++] : 0;
          const GLenum target = r.buffer_type == BufferBindingType::Uniform ? GL_UNIFORM_BUFFER
                                                                             : GL_SHADER_STORAGE_BUFFER;
          if (r.buffer_type == BufferBindingType::Storage) wrote_storage = true;
          glBindBufferRange(target, point, r.buffer->gl, static_cast<GLintptr>(r.offset + dynamic),
                            static_cast<GLsizeiptr>(r.size));
          break;
        }
        case BoundResource::Kind::Texture:
          glBindTextureUnit(point, r.view->gl_name());
          // GL pairs a sampler with a texture through the unit, so the sampler is bound on the
          // texture's point. Sampler 0 unbinds the one left there, and the texture's own filter
          // settings apply.
          glBindSampler(point, r.sampler ? r.sampler->gl : 0);
          break;
        // Nothing to bind here: a sampler takes effect through the texture entries that refer to
        // it.
        case BoundResource::Kind::Sampler: break;
      }
    }
  }

  // Checks the bind groups a pipeline needs; false (and an error) when one is missing.
  bool groups_ready(const PipelineLayoutImpl* layout, const std::string& what) {
    // Without a layout no groups are needed and the check passes.
    const std::size_t n = layout ? layout->layouts.size() : 0;
    for (std::size_t g = 0; g < n; ++g) {
      if (!(groups_set & (1u << g))) {
        error(what + ": bind group " + std::to_string(g) + " is not set");
        return false;
      }
    }
    return true;
  }

  // Checks everything a draw depends on and then attaches the vertex buffers. Both `last` values
  // are inclusive. An invalid pass, or a missing or invalid pipeline, returns false without a
  // further error. Draws must not reach GL unless this has returned true.
  bool draw_ready(uint64_t last_vertex, uint64_t last_instance, bool indexed) {
    if (!pass_valid || !pipeline || !pipeline->valid) return false;
    const std::string what = "draw with '" + pipeline->label + "'";
    if (!groups_ready(pipeline->layout.get(), what)) return false;
    for (std::size_t slot = 0; slot < pipeline->buffers.size(); ++slot) {
      const VertexBufferLayout& l = pipeline->buffers[slot];
      const VertexBinding& v = vertex[slot];
      if (!v.buffer) {
        error(what + ": vertex buffer " + std::to_string(slot) + " is not set");
        return false;
      }
      uint64_t end = 0;
      // The number of bytes the attributes cover within one element, which may be less than the
      // stride. It stays 0 for a layout without attributes, and the size check is then skipped.
      for (const auto& a : l.attributes) end = std::max(end, a.offset + vertex_format_size(a.format));
      const bool per_instance = l.step_mode == VertexStepMode::Instance;
      // For indexed draws the highest vertex is known only from the contents of the index buffer,
      // so per-vertex buffers are not checked here; per-instance buffers are.
      if (end && (per_instance || !indexed)) {
        const uint64_t last = per_instance ? last_instance : last_vertex;
        // The last element needs just its attributes, not a whole stride. Four vertices with
        // stride 16 and 12 bytes of attributes need 3 * 16 + 12 = 60 bytes, not 64.
        if (last * l.array_stride + end > v.size) {
          error(what + ": vertex buffer " + std::to_string(slot) + " ('" + v.buffer->label +
                "') is too small for the draw");
          return false;
        }
      }
      // The vertex array belongs to the pipeline and the buffers to the pass, so they are joined
      // here at draw time. Commands may thus set buffers before or after the pipeline.
      glVertexArrayVertexBuffer(pipeline->vao, static_cast<GLuint>(slot), v.buffer->gl,
                                static_cast<GLintptr>(v.offset), static_cast<GLsizei>(l.array_stride));
    }
    apply_stencil_func();
    return true;
  }

  void draw(const CmdDraw& c) {
    // Zero counts must leave before the subtraction below: with a first vertex of 0 it would wrap
    // to the largest 64-bit value. The sums are made in 64 bits, so a large first vertex plus
    // count cannot overflow either.
    if (c.vertex_count == 0 || c.instance_count == 0) return;
    if (!draw_ready(uint64_t{c.first_vertex} + c.vertex_count - 1,
                    uint64_t{c.first_instance} + c.instance_count - 1, false)) {
      return;
    }
    glDrawArraysInstancedBaseInstance(topology_gl(pipeline->primitive.topology),
                                      static_cast<GLint>(c.first_vertex),
                                      static_cast<GLsizei>(c.vertex_count),
                                      static_cast<GLsizei>(c.instance_count), c.first_instance);
  }

  // Runs the common checks first, with 0 as the last vertex because draw_ready ignores it for
  // indexed draws, and then those for the index buffer.
  void draw_indexed(const CmdDrawIndexed& c) {
    if (c.index_count == 0 || c.instance_count == 0) return;
    if (!draw_ready(0, uint64_t{c.first_instance} + c.instance_count - 1, true)) return;
    if (!index.buffer) return error("draw_indexed with '" + pipeline->label + "': no index buffer");
    const uint64_t unit = index_format == IndexFormat::Uint16 ? 2 : 4;
    // Counts up to the end of the last index: a first index of 6 and a count of 36 with 16-bit
    // indices need (6 + 36) * 2 = 84 bytes.
    if ((uint64_t{c.first_index} + c.index_count) * unit > index.size) {
      return error("draw_indexed with '" + pipeline->label + "': indices beyond the index buffer");
    }
    // A strip pipeline states its index format because the restart value depends on it. With
    // another format the restart index would not be the value the indices were written for.
    if (pipeline->primitive.strip_index_format && *pipeline->primitive.strip_index_format != index_format) {
      return error("draw_indexed with '" + pipeline->label + "': index format differs from the strip's");
    }
    // The index buffer is part of the vertex array's state, so it has to be attached to this
    // pipeline's array before each draw.
    glVertexArrayElementBuffer(pipeline->vao, index.buffer->gl);
    // With an index buffer attached, GL takes the pointer argument as a byte offset. A binding at
    // 256 with first index 6 and 16-bit indices gives 256 + 12 = 268.
    const auto offset = static_cast<uintptr_t>(index.offset + uint64_t{c.first_index} * unit);
    glDrawElementsInstancedBaseVertexBaseInstance(
        topology_gl(pipeline->primitive.topology), static_cast<GLsizei>(c.index_count),
        index_format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(offset), static_cast<GLsizei>(c.instance_count), c.base_vertex,
        c.first_instance);
  }

  // An empty dispatch and one without a valid pipeline are skipped without an error. The barrier
  // after each dispatch makes its writes visible to whatever follows, including the next dispatch
  // in the same pass.
  void dispatch(const CmdDispatch& c) {
    if (!compute || !compute->valid) return;
    if (c.x == 0 || c.y == 0 || c.z == 0) return;
    if (!groups_ready(compute->layout.get(), "dispatch with '" + compute->label + "'")) return;
    glDispatchCompute(c.x, c.y, c.z);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  void copy_buffer_to_texture(const CmdCopyBufferToTexture& c) {
    // While the buffer is bound as unpack buffer, the pointer given to upload is an offset into it
    // and the copy stays on the GPU. It must be unbound afterwards, or later uploads from client
    // memory would read from it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, c.source.buffer->gl);
    upload(c.destination, reinterpret_cast<const void*>(static_cast<uintptr_t>(c.source.offset)),
           c.source.bytes_per_row, c.source.rows_per_image, c.size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }

  void copy_texture_to_buffer(const CmdCopyTextureToBuffer& c) {
    const TextureImpl& t = *c.source.texture;
    const FormatGl f = format_gl(t.format, c.source.aspect);
    const uint32_t texel = copy_texel_size(t.format, c.source.aspect);
    const BufferImpl& b = *c.destination.buffer;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b.gl);
    set_pixel_store(GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT,
                    static_cast<GLint>(c.destination.bytes_per_row / texel),
                    static_cast<GLint>(c.destination.rows_per_image));
    // The same rounding as in create_buffer, so GL is told the real size of the storage. A buffer
    // of 10 bytes has 12, and a copy at offset 4 may write up to 12 - 4 = 8 bytes. The offset must
    // not exceed the allocation.
    const uint64_t allocation = std::max<uint64_t>(4, (b.size + 3) / 4 * 4);
    glGetTextureSubImage(t.gl, static_cast<GLint>(c.source.mip_level),
                         static_cast<GLint>(c.source.origin.x), static_cast<GLint>(c.source.origin.y),
                         static_cast<GLint>(c.source.origin.z), static_cast<GLsizei>(c.size.width),
                         static_cast<GLsizei>(c.size.height),
                         static_cast<GLsizei>(c.size.depth_or_array_layers), f.format, f.type,
                         static_cast<GLsizei>(allocation - c.destination.offset),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(c.destination.offset)));
    reset_pixel_store();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  void copy_texture_to_texture(const CmdCopyTextureToTexture& c) {
    const TextureImpl& s = *c.source.texture;
    const TextureImpl& t = *c.destination.texture;
    // Copies the texels as they are stored, without filtering or conversion, so the two formats
    // must be compatible in GL's terms.
    glCopyImageSubData(s.gl, texture_target(s.dimension), static_cast<GLint>(c.source.mip_level),
                       static_cast<GLint>(c.source.origin.x), static_cast<GLint>(c.source.origin.y),
                       static_cast<GLint>(c.source.origin.z), t.gl, texture_target(t.dimension),
                       static_cast<GLint>(c.destination.mip_level),
                       static_cast<GLint>(c.destination.origin.x),
                       static_cast<GLint>(c.destination.origin.y),
                       static_cast<GLint>(c.destination.origin.z), static_cast<GLsizei>(c.size.width),
                       static_cast<GLsizei>(c.size.height),
                       static_cast<GLsizei>(c.size.depth_or_array_layers));
  }

  // Picks the handler for a command at compile time from the type held in the variant. A type
  // without a branch here would be ignored silently, so a new command needs its own branch.
  void run(const Command& command) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, CmdBeginRenderPass>) {
            begin_render_pass(c);
          } else if constexpr (std::is_same_v<T, CmdEndRenderPass>) {
            end_render_pass();
          } else if constexpr (std::is_same_v<T, CmdBeginComputePass>) {
            // Groups bound before the pass do not count, as at the start of a render pass; the
            // first dispatch needs them set again.
            compute = nullptr;
            groups_set = 0;
          } else if constexpr (std::is_same_v<T, CmdEndComputePass>) {
            compute = nullptr;
          } else if constexpr (std::is_same_v<T, CmdSetRenderPipeline>) {
            set_render_pipeline(*c.pipeline);
          } else if constexpr (std::is_same_v<T, CmdSetComputePipeline>) {
            compute = c.pipeline.get();
            if (compute->valid) glUseProgram(compute->program);
          } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
            set_bind_group(c);
          } else if constexpr (std::is_same_v<T, CmdSetVertexBuffer>) {
            // Just noted here; draw_ready checks the buffer and attaches it to the vertex array of
            // the pipeline in use.
            vertex[c.slot] = {c.buffer.get(), c.offset, c.size};
          } else if constexpr (std::is_same_v<T, CmdSetIndexBuffer>) {
            index = {c.buffer.get(), c.offset, c.size};
            index_format = c.format;
          } else if constexpr (std::is_same_v<T, CmdSetViewport>) {
            if (!pass_valid) return;
            // The indexed form takes floats, so a viewport with a fractional origin or size is not
            // rounded to whole pixels as it would be with glViewport.
            glViewportIndexedf(0, c.x, c.y, c.width, c.height);
            glDepthRangef(c.min_depth, c.max_depth);
          } else if constexpr (std::is_same_v<T, CmdSetScissorRect>) {
            if (!pass_valid) return;
            // The test stays on, even after the pass has ended, until the next begin_render_pass
            // or present turns it off.
            glEnable(GL_SCISSOR_TEST);
            glScissor(static_cast<GLint>(c.x), static_cast<GLint>(c.y), static_cast<GLsizei>(c.width),
                      static_cast<GLsizei>(c.height));
          } else if constexpr (std::is_same_v<T, CmdSetStencilReference>) {
            stencil_reference = c.reference;
          } else if constexpr (std::is_same_v<T, CmdSetBlendConstant>) {
            glBlendColor(static_cast<GLfloat>(c.color.r), static_cast<GLfloat>(c.color.g),
                         static_cast<GLfloat>(c.color.b), static_cast<GLfloat>(c.color.a));
          } else if constexpr (std::is_same_v<T, CmdDraw>) {
            draw(c);
          } else if constexpr (std::is_same_v<T, CmdDrawIndexed>) {
            draw_indexed(c);
          } else if constexpr (std::is_same_v<T, CmdDispatch>) {
            dispatch(c);
          } else if constexpr (std::is_same_v<T, CmdCopyBufferToBuffer>) {
            glCopyNamedBufferSubData(c.source->gl, c.destination->gl,
                                     static_cast<GLintptr>(c.source_offset),
                                     static_cast<GLintptr>(c.destination_offset),
                                     static_cast<GLsizeiptr>(c.size));
          } else if constexpr (std::is_same_v<T, CmdCopyBufferToTexture>) {
            copy_buffer_to_texture(c);
          } else if constexpr (std::is_same_v<T, CmdCopyTextureToBuffer>) {
            copy_texture_to_buffer(c);
          } else if constexpr (std::is_same_v<T, CmdCopyTextureToTexture>) {
            copy_texture_to_texture(c);
          } else if constexpr (std::is_same_v<T, CmdClearBuffer>) {
            // An empty clear is skipped. As in create_buffer, null data writes zeros and the
            // one-byte format allows any offset.
            if (c.size) {
              glClearNamedBufferSubData(c.buffer->gl, GL_R8, static_cast<GLintptr>(c.offset),
                                        static_cast<GLsizeiptr>(c.size), GL_RED, GL_UNSIGNED_BYTE,
                                        nullptr);
            }
          }
        },
        command);
  }
};

}  // namespace

// Replays a command list in order on the device's context. GL errors are collected at the end, so
// they carry the name "submit" and not that of the command at fault.
void execute(DeviceImpl& d, const CommandList& list) {
  make_current(d);
  Replay replay(d);
  for (const auto& c : list.commands) replay.run(c);
  // Closes a pass the list left open, so that its framebuffer is deleted and its barrier issued.
  if (replay.render_pass) replay.end_render_pass();
  // GL puts off deleting a program while it is in use. Unbinding it here lets a pipeline destroyed
  // after the submit release its program at once.
  glUseProgram(0);
  glBindVertexArray(0);
  check_errors(d, "submit");
}

// ---- Surfaces ----

void set_swap_interval(SurfaceImpl& s, PresentMode mode) {
  // A surface without a context is left alone. The swap interval belongs to the current context,
  // so the surface's own is bound first. Fifo waits for the vertical blank; every other mode swaps
  // without waiting.
  if (!s.context) return;
  make_current(*s.context);
  sdllib::sdl().SDL_GL_SetSwapInterval(mode == PresentMode::Fifo ? 1 : 0);
}

// Copies the surface's texture to the window's default framebuffer and swaps. Without a context or
// a texture there is nothing to show, and it returns without swapping.
void present(SurfaceImpl& s) {
  DeviceImpl& d = *s.device;
  if (!s.context || !s.texture) return;
  make_current(d);
  // Made on first use and kept in the device for later frames; release_device deletes it. The
  // texture is attached anew on every call, as it may differ from frame to frame.
  if (!d.blit_fbo) {
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    d.blit_fbo = fbo;
  }
  glNamedFramebufferTexture(d.blit_fbo, GL_COLOR_ATTACHMENT0, s.texture->gl, 0);
  glNamedFramebufferReadBuffer(d.blit_fbo, GL_COLOR_ATTACHMENT0);
  int w = 0, h = 0;
  // The drawable size is in pixels and can differ from the texture, for instance after a resize.
  // The blit then scales with linear filtering; with equal sizes it copies texel for texel.
  sdllib::sdl().SDL_GL_GetDrawableSize(s.window, &w, &h);
  const auto tw = static_cast<GLint>(s.texture->size.width);
  const auto th = static_cast<GLint>(s.texture->size.height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Blits are cut to the scissor rectangle, and the last pass may have left one enabled.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);  // copy the stored bytes as they are
  // Row 0 is the top of the texture and the bottom of the default framebuffer.
  glBlitNamedFramebuffer(d.blit_fbo, 0, 0, 0, tw, th, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                         tw == w && th == h ? GL_NEAREST : GL_LINEAR);
  // Restores what init_device set up; without it later passes would write to sRGB attachments
  // unencoded.
  glEnable(GL_FRAMEBUFFER_SRGB);
  check_errors(d, "present");
  sdllib::sdl().SDL_GL_SwapWindow(s.window);
}

}  // namespace gl
}  // namespace gpu::detail
