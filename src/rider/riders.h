#pragma once
// The game's rider layer: every tick it gathers who stands or rides in the world, loads each
// actor's figure once, animates and places it; every frame it draws the placed figures back
// to front in one pass over the frame's depth, after the world and before the effects.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "common/job_thread.h"
#include "gpu/gpu.h"
#include "gpu/target.h"
#include "math/matrix.h"
#include "rider/actors.h"
#include "rider/figure.h"
#include "rider/figure_work.h"
#include "splats/animator.h"
#include "splats/render/renderer.h"

namespace rider {

struct Placement {
  std::string key;  // the actor key
  matrix::Matrix4 model;
  Vector centre;    // the actor's position, half its height up
};

// Reads and loads the rider of a key with the clips: the figure or the reading or loading text.
using FigureLoader = std::function<datafile::Result<figure::Figure, std::string>(
    const splats::ClipLibrary& clips, std::string_view rider)>;

class Riders {
 public:
  // The built-in clips ("Warning: rider clips unavailable: {error}" when they fail; then
  // nobody is shown) and a renderer for the colour format over 32-bit float depth.
  static Riders create(const gpu::Device& device, gpu::TextureFormat format,
                       FigureWork work = FigureWork::InUpdate);
  // From its parts; without a renderer the first draw makes one. In the background the
  // loader (load_figure when empty) runs on a worker thread of this layer.
  Riders(std::optional<splats::ClipLibrary> clips,
         std::optional<splats::render::SplatRenderer> renderer, gpu::TextureFormat format,
         FigureWork work = FigureWork::InUpdate, FigureLoader loader = {});
  Riders(Riders&&) noexcept;
  Riders& operator=(Riders&&) noexcept;
  // A load still running finishes on its own; nothing waits for it.
  ~Riders();

  // Gathers this tick's actors, loads figures for new actor keys (a warning line for each
  // that fails, then reda in its place), advances and places them. In the background a new
  // key's load is queued and taken on a later update; until then the player's actor shows
  // the figure it showed before (a cast member is not shown).
  void update(const app::App& app, float dt);
  // Uploads, poses and draws the placements, farthest first, into the target.
  void draw(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
            const frame::Target& target, const frame::View& view);

  // The shipped keys, then the keys of the riders folder that are not among them.
  static std::vector<std::string> available();

  // Drops every cached figure, failure and pending load of actors that show this rider key,
  // so that a rider installed anew under it is loaded on the next update.
  void forget(std::string_view rider);
  // Whether a background load of the actor key is queued or running.
  bool pending(const std::string& key) const { return pending_.count(key) != 0; }

  const std::vector<Placement>& placements() const { return placements_; }
  // The cached figure of an actor key, or null.
  figure::Figure* figure(const std::string& key);
  bool failed(const std::string& key) const { return failed_.count(key) != 0; }

 private:
  struct Job;
  struct Loaded;

  // The actor's figure and the key it is cached under, which is another actor's while its
  // own is pending.
  std::pair<figure::Figure*, std::string> figure_for(const Actor& actor);
  void take(Loaded loaded);
  void collect();
  void place(const std::string& key, const Actor& actor, figure::Figure& figure, bool frozen,
             float dt);
  std::vector<Placement> placements_;
  std::shared_ptr<const splats::ClipLibrary> clips_;
  std::map<std::string, figure::Figure> figures_;
  std::set<std::string> failed_;
  std::map<std::string, std::string> riders_;  // actor key to the rider key it asked for
  std::map<std::string, uint64_t> pending_;    // actor key to the ticket of its load
  std::string shown_;  // the figure key the player's actor was last placed with
  uint64_t tickets_ = 0;
  common::JobThread<Job, Loaded> worker_;  // in the background only
  FigureLoader loader_;  // in the update; empty for load_figure
  std::optional<splats::render::SplatRenderer> renderer_;
  gpu::TextureFormat format_;
};

// The distance of the point along the view direction.
float view_depth(const frame::View& view, Vector point);
// Indices of the placements farthest first by the depth of their centres (the total order
// of floats); equal depths keep the actor order.
std::vector<std::size_t> draw_order(const std::vector<Placement>& placements, const frame::View& view);

}  // namespace rider
