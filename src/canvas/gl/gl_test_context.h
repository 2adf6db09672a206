#pragma once
// Test support: an EGL surfaceless context of its own (OpenGL 4.5 core or OpenGL ES 3),
// current on this thread while the object lives, and a framebuffer that stands in for a
// window's screen.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>
#include <optional>
#include <string>

#include "canvas/gl/opengl.h"

namespace canvas::testing {

enum class Api { Gl45, Gles3 };

inline const char* api_name(Api api) { return api == Api::Gl45 ? "Gl45" : "Gles3"; }

class EglContext {
 public:
  // None (with the reason in `error`) when EGL cannot make the context.
  static std::unique_ptr<EglContext> make(Api api, std::string* error) {
    auto fail = [error](const char* what) {
      *error = std::string(what) + " failed";
      return nullptr;
    };
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return fail("eglGetPlatformDisplayEXT");
    if (!eglInitialize(display, nullptr, nullptr)) return fail("eglInitialize");
    const bool es = api == Api::Gles3;
    if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) return fail("eglBindAPI");
    const EGLint gl_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLint es_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                    EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                          es ? es_attributes : gl_attributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      eglDestroyContext(display, context);
      return fail("eglMakeCurrent");
    }
    return std::unique_ptr<EglContext>(new EglContext(display, context, es));
  }
  ~EglContext() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool is_opengles() const { return es_; }

 private:
  EglContext(EGLDisplay display, EGLContext context, bool es)
      : display_(display), context_(context), es_(es) {}
  EGLDisplay display_;
  EGLContext context_;
  bool es_;
};

// A renderer on a fresh context of the API, drawing its screen into a texture of the size.
// Destroy it whole (its members go in reverse order, the context last), never by assigning.
struct GlRig {
  std::unique_ptr<EglContext> egl;
  GlContextRef context;
  std::unique_ptr<GlTexture> screen;
  OpenGl* renderer = nullptr;  // owned by `owner` or by a canvas it was moved into
  std::unique_ptr<OpenGl> owner;

  static std::optional<GlRig> make(Api api, uint32_t width, uint32_t height, std::string* error) {
    GlRig rig;
    rig.egl = EglContext::make(api, error);
    if (!rig.egl) return std::nullopt;
    rig.context = GlContext::make(rig.egl->is_opengles());
    auto renderer = OpenGl::new_from_context(rig.context, rig.egl->is_opengles());
    if (!renderer) {
      *error = "new_from_context: " + renderer.error().message();
      return std::nullopt;
    }
    rig.owner = std::move(renderer).value();
    rig.renderer = rig.owner.get();
    rig.renderer->set_debug(true);
    auto screen = GlTexture::make(rig.context, {width, height, ImageFlags::None, PixelFormat::Rgba8},
                                  rig.egl->is_opengles());
    if (!screen) {
      *error = screen.error().message();
      return std::nullopt;
    }
    rig.screen = std::move(screen).value();
    auto framebuffer = Framebuffer::make(rig.context, *rig.screen, false);
    if (!framebuffer) {
      *error = framebuffer.error().message();
      return std::nullopt;
    }
    rig.renderer->set_screen_target(std::move(framebuffer).value());
    rig.renderer->set_size(width, height, 1.0f);
    return rig;
  }
};

}  // namespace canvas::testing
