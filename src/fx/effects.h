#pragma once
// The effects state of one GPU-side frame: every particle, the burning pyres, the exhaust
// emitter, the one generator, the effect clock and the strand phase; it reacts to the
// game's events, advances on its ticks and draws after the world and the riders.

#include <functional>
#include <vector>

#include "app/app.h"
#include "fx/effects_gpu.h"
#include "fx/exhaust.h"
#include "fx/instances.h"
#include "fx/particles.h"
#include "fx/strands.h"
#include "gpu/target.h"

namespace fx {

struct Pyre {
  Vector position;
  float age = 0;  // s since lit
};

// The draw lists of one frame.
struct Prepared {
  std::vector<VolumeInstance> volumes;
  SortedSprites sprites;
  Globals globals;
};

// The frame's globals: the camera of the view with near 1 and far 9000, the clock, the
// desert fog and the point effects keep clear of.
Globals make_globals(const frame::View& view, float clock, Vec4 subject);

// Where the strand settings come from: read once per tick (the motion) and once per frame.
using StrandSource = std::function<strands::Settings()>;

class Effects {
 public:
  // `counting` makes the GPU side count its work (the benchmark's variant).
  static Effects create(const ::gpu::Device& device, ::gpu::TextureFormat format, bool counting,
                        StrandSource strands);
  // The state without a GPU side: draw does nothing.
  static Effects headless(StrandSource strands);

  void react(const app::AppEvent& event, const app::App& app);
  void update(const app::App& app, float dt);
  Prepared prepare(const frame::View& view, const app::App& app) const;
  void draw(const ::gpu::Device& device, const ::gpu::Queue& queue,
            const ::gpu::CommandEncoder& encoder, const FxTargets& targets,
            const frame::View& view, const app::App& app);

  // The raider velocity carried by a point within 6 m of the nearest raider.
  Vector carry_near(const app::Session& session, Vector point) const;
  // A pyre at the point unless one burns within 1 m.
  void ignite(Vector point);
  void clear();

  Particles particles;
  std::vector<Pyre> pyres;
  Exhaust exhaust;
  Rng rng;
  float clock = 0;
  float strand_phase = 0;

  const EffectsGpu* gpu() const { return has_gpu_ ? &gpu_ : nullptr; }

 private:
  void session_event(const app::SessionEvent& event, const app::Session& session);
  void mission_tick(const app::Session& session, float dt);

  StrandSource strands_;
  EffectsGpu gpu_{};
  bool has_gpu_ = false;
};

}  // namespace fx
