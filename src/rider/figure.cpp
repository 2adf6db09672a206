/*
 * Plays a rider's clips on its skeleton and turns the result into bone matrices, a placement
 * matrix and a GPU upload. A tick runs from the animator through the lean and the springs into
 * locals_, and the palette makes matrices_ from that. model() reads the same locals_, so it has to
 * follow advance() to place the tick's pose. The upload goes its own way: pack() may prepare
 * records beforehand and upload() spends them.
 */
#include "rider/figure.h"

#include <cmath>
#include <utility>

namespace rider::figure {

namespace {

using splats::Pose;
using splats::Rotor;

// Turns the model's y-up space into the world's z-up one: (x, y, z) becomes (x, -z, y),
// from the single-precision cosine and sine of a quarter turn.
matrix::Matrix4 y_up_to_z_up() {
  const float half_pi = 1.5707964f;
  const float c = std::cos(half_pi);
  const float s = std::sin(half_pi);
  return matrix::Matrix4::from_columns({{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}});
}

matrix::Matrix4 translation(const vector::Vector& t) {
  matrix::Matrix4 m = matrix::Matrix4::identity();
  m.cols[3] = {t.x, t.y, t.z, 1};
  return m;
}

matrix::Matrix4 scaling(float s) {
  return matrix::Matrix4::from_columns({{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 1}}});
}

Rotor unit(const Rotor& r) {
  const float length = std::sqrt(rotor::scalar(r, r));
  return r / length;
}

// Each spine bone turns by lean/3 about the model z axis, seeing the turns before it.
void lean_spine(const splats::Skeleton& skeleton, std::vector<Pose>& locals, float lean) {
  // A rotor holds half the angle, hence lean / 6 for a turn of lean / 3: a lean of 0.25 gives
  // 0.0833 rad per bone. The positive sign tips +y toward +x.
  const Rotor q{std::cos(lean / 6), std::sin(lean / 6), 0, 0};
  for (const char* name : {"spine_02", "spine_03", "spine_04"}) {
    const std::optional<std::size_t> bone = skeleton.index_of(name);
    if (!bone || *bone >= skeleton.size()) continue;
    const std::optional<std::size_t> parent = skeleton.bones()[*bone].parent;
    if (!parent) continue;
    // Worked out afresh for each bone, because the pass before may have changed locals and with it
    // this bone's parent.
    const std::vector<Pose> model = skeleton.model_poses(locals);
    if (*parent >= model.size() || *bone >= locals.size()) continue;
    const Rotor p = unit(model[*parent].rotor);
    Rotor& local = locals[*bone].rotor;
    // With p the parent's model rotation, p · (reverse(p) · q · p) · local equals q · p · local,
    // so the turn is about the model's axis. This holds only for a p of unit length.
    local = splats::compose(splats::compose(splats::compose(rotor::reverse(p), q), p), local);
  }
}

}  // namespace

Figure::Figure(source::Source source, const splats::ClipLibrary& clips)
    : character_(std::move(source.character)),
      skeleton_(std::move(source.skeleton)),
      animator_(skeleton_),
      pelvis_(skeleton_.index_of("pelvis")),
      springs_(std::move(source.springs)),
      palette_(skeleton_),
      clips_(clips.bind(skeleton_)),
      height_(source.height),
      base_(source.base) {
  // Clips bend the body but never carry it away from where the layer places it.
  animator_.in_place = true;
}

void Figure::advance(std::string_view clip, float dt, float lean) {
  animator_.request(clips_, clip);
  animator_.update(dt);
  // A copy, so the lean and the springs bend this tick's pose and not the animator's own.
  locals_.assign(animator_.poses().begin(), animator_.poses().end());
  if (lean != 0) lean_spine(skeleton_, locals_, lean);
  // In the figure's own space: moving it in the world does not swing the springs.
  splats::springs::simulate_all(springs_, skeleton_, Pose::identity(), locals_, dt);
  const std::vector<matrix::Matrix4>& matrices = palette_.update(skeleton_, locals_);
  matrices_.assign(matrices.begin(), matrices.end());
}

matrix::Matrix4 Figure::model(const matrix::Matrix4& world,
                              const std::optional<vector::Vector>& anchor, float height) const {
  const float s = height / height_;
  vector::Vector t{0, 0, -base_ * s};
  if (anchor) {
    vector::Vector p{};
    const std::vector<Pose> poses = skeleton_.model_poses(locals_.empty() ? animator_.poses() : locals_);
    if (pelvis_ && *pelvis_ < poses.size()) p = poses[*pelvis_].translation;
    // The turn and scale take the pelvis p to (s·x, -s·z, s·y); subtracting that from the anchor
    // leaves the pelvis on it. With no pelvis p stays zero and the model's origin lands there.
    t = {anchor->x - s * p.x, anchor->y + s * p.z, anchor->z - s * p.y};
  }
  return world * translation(t) * scaling(s) * y_up_to_z_up();
}

void Figure::pack() {
  packed_ = splats::render::compute::pack(character_.splats, character_.influences);
}

void Figure::upload(const splats::render::SplatRenderer& renderer, const gpu::Device& device) {
  // Returns before touching packed_, so records packed while an upload is held wait for the first
  // upload after release().
  if (gpu_) return;
  const auto bones = static_cast<uint32_t>(skeleton_.size());
  if (packed_ && !renderer.cpu_path()) {
    gpu_ = renderer.upload(device, character_.splats, character_.influences, bones, *packed_);
  } else {
    gpu_ = renderer.upload(device, character_.splats, character_.influences, bones);
  }
  packed_.reset();
}

}  // namespace rider::figure

namespace rider {

datafile::Result<figure::Figure, std::string> load_figure(const splats::ClipLibrary& clips,
                                                          std::string_view key) {
  auto file = source::read_rider(key);
  if (!file) return std::move(file.error());
  return load_figure(clips, *file);
}

datafile::Result<figure::Figure, std::string> load_figure(const splats::ClipLibrary& clips,
                                                          const source::RiderFile& file) {
  auto loaded = source::Source::load(file.bytes, file.rig);
  if (!loaded) return std::move(loaded.error());
  return figure::Figure(std::move(*loaded), clips);
}

}  // namespace rider
