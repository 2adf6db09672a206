#pragma once
// The scenes of the splat drawing tests and benchmarks: built-in riders posed by a built-in
// clip, with a camera on them.

#include <cstdint>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "rider/builtin.h"
#include "rider/clips.h"
#include "splats/animator.h"
#include "splats/character.h"
#include "splats/clip.h"
#include "splats/render/palette.h"
#include "vsplat/decode.h"

namespace rider::testing {

struct PosedRider {
  splats::Character character;
  std::vector<matrix::Matrix4> palette;
};

// The rider at `time` seconds into the clip ("idle.glb", ...), in its y-up model space.
inline PosedRider posed_rider(std::string_view key, const char* clip_file = "idle.glb", float time = 0.8f) {
  PosedRider r{std::move(*vsplat::decode::decode(builtin::find(key)->bytes)), {}};
  const splats::Skeleton& skeleton = r.character.skeleton;
  splats::ClipLibrary library;
  library.insert("clip", std::move(*splats::clip::Clip::parse_glb(*builtin::clip_file(clip_file))), {});
  const splats::BoundLibrary bound = library.bind(skeleton);
  splats::Animator animator(skeleton);
  animator.in_place = true;
  animator.play(bound.clip("clip"), splats::Playback::Loop);
  animator.update(time);
  splats::render::SkinPalette palette(skeleton);
  r.palette = palette.update(skeleton, animator.poses());
  return r;
}

// A camera on the +x side of a figure standing at the origin, looking at its chest.
inline matrix::Matrix4 figure_camera(float aspect, float distance = 3.2f) {
  return matrix::Matrix4::perspective(0.7f, aspect, 0.1f, 100.0f) *
         matrix::Matrix4::look_at({distance, 1.1f, 0.6f}, {0, 0.95f, 0}, {0, 1, 0});
}

}  // namespace rider::testing
