// Screen picking, the selection operations and the transforms that act on the selection.

#include <algorithm>
#include <cmath>

#include "authoring/edit.h"
#include "common/numeric.h"

namespace dabframe {

namespace edit {

namespace {

// The rotation divided by its length; the identity at or below epsilon.
Rotor unit(const Rotor& r) {
  const float l = std::sqrt(r.scalar * r.scalar + r.xy * r.xy + r.xz * r.xz + r.yz * r.yz);
  // Written as a negated comparison so that a NaN length also gives the identity.
  if (!(l > epsilon)) return Rotor::identity();
  return r / l;
}

}  // namespace

// The offset from the pivot is scaled first, then rotated, then translated. With pivot (1, 0, 0)
// and scale (-1, 1, 1), the point (3, 1, 0) has offset (2, 1, 0), which becomes (-2, 1, 0) and
// lands on (-1, 1, 0).
Vector Transform::apply(const Vector& point) const {
  const Vector d = point - pivot;
  const Vector scaled{scale.x * d.x, scale.y * d.y, scale.z * d.z};
  return pivot + translation + rotor::rotate_normalized(unit(rotation), scaled);
}

Splat Transform::apply_to(const Splat& splat) const {
  Splat out = splat;
  out.position = apply(splat.position);
  const Rotor u = unit(rotation);
  // The rotor is rewritten as a quaternion in x, y, z, w order, the order of the splat's rotation.
  // The product below puts it on the left, so the splat's own turn acts first.
  const float px = -u.yz, py = u.xz, pz = -u.xy, pw = u.scalar;
  const auto& q = splat.rotation;
  std::array<float, 4> r{pw * q[0] + px * q[3] + py * q[2] - pz * q[1],
                         pw * q[1] - px * q[2] + py * q[3] + pz * q[0],
                         pw * q[2] + px * q[1] - py * q[0] + pz * q[3],
                         pw * q[3] - px * q[0] - py * q[1] - pz * q[2]};
  // q and -q are the same turn; keeping w from being negative avoids a sign flip that a comparison
  // by components would take for a change.
  if (r[3] < 0) {
    for (float& c : r) c = -c;
  }
  out.rotation = r;
  // Sizes grow by one common factor, the cube root of the absolute volume change, since the
  // splat's own axes may not line up with the scale axes. Scale (2, 2, 2) gives 2 and a mirror
  // (-1, 1, 1) gives 1; a zero on one axis makes the size 0.
  const float f = std::cbrt(std::fabs(scale.x * scale.y * scale.z));
  out.scale = splat.scale * f;
  return out;
}

namespace screen {

std::optional<ScreenPoint> ScreenProjection::project(const Vector& point) const {
  const auto c = matrix::project(matrix, point);
  const float w = c[3];
  // Points at or behind the camera plane have no usable w, and NaN is refused too; this also keeps
  // the divisions below away from zero.
  if (!(w > epsilon)) return std::nullopt;
  // Maps -1..1 to pixels with y pointing down: at width and height 2000, 0.5 across gives 0.75 *
  // 2000 = 1500 and 0.25 up gives 0.375 * 2000 = 750.
  return ScreenPoint{std::fma(c[0] / w, 0.5f, 0.5f) * width, std::fma(c[1] / w, -0.5f, 0.5f) * height, c[2] / w};
}

// Measures how many pixels a small step along each model axis moves the point, then solves for the
// shortest model-space shift with the wanted pixel motion. The result is a linear estimate, so
// under perspective it is slightly off for large drags.
Vector ScreenProjection::unproject_shift(const Vector& point, std::array<float, 2> shift) const {
  const auto origin = project(point);
  if (!origin) return {};
  constexpr float step = 0.001f;
  std::array<float, 3> a{}, b{};
  for (int k = 0; k < 3; ++k) {
    Vector p = point;
    (k == 0 ? p.x : k == 1 ? p.y : p.z) += step;
    // An axis whose stepped point cannot be projected keeps zeros and takes no part in the result.
    if (const auto moved = project(p)) {
      a[k] = moved->x - origin->x;
      b[k] = moved->y - origin->y;
    }
  }
  float sxx = 0, syy = 0, sxy = 0;
  for (int k = 0; k < 3; ++k) {
    sxx += a[k] * a[k];
    syy += b[k] * b[k];
    sxy += a[k] * b[k];
  }
  const float det = sxx * syy - sxy * sxy;
  // A near-zero determinant means the axes move the point along one screen line or not at all, so
  // there is no solution to divide out.
  if (!(std::fabs(det) > epsilon)) return {};
  const float lx = (syy * shift[0] - sxy * shift[1]) / det;
  const float ly = (sxx * shift[1] - sxy * shift[0]) / det;
  // a and b hold pixels per step, so the result is scaled back by step. If a step moves the point
  // 1 pixel, a 10 pixel drag gives 0.01.
  return {step * (a[0] * lx + b[0] * ly), step * (a[1] * lx + b[1] * ly), step * (a[2] * lx + b[2] * ly)};
}

}  // namespace screen

}  // namespace edit

namespace {

// Applies to picking only; in_box also returns fainter splats.
constexpr float least_pick_opacity = 0.2f;

bool in_depth(float depth) { return depth >= 0 && depth <= 1; }

// The smaller and the larger, where a NaN side yields the other.
std::pair<float, float> range(float a, float b) { return {std::fmin(a, b), std::fmax(a, b)}; }

}  // namespace

std::optional<std::size_t> SplatDocument::pick(const edit::screen::ScreenProjection& projection,
                                               std::array<float, 2> cursor, float radius) const {
  std::optional<std::size_t> best;
  float best_depth = 0;
  const auto& splats = character_.splats;
  for (std::size_t i = 0; i < splats.size(); ++i) {
    if (!(splats[i].color[3] >= least_pick_opacity)) continue;
    const auto p = projection.project(splats[i].position);
    if (!p || !in_depth(p->depth)) continue;
    // The radius is inclusive, and the negated form rejects a NaN distance.
    if (!(std::hypot(p->x - cursor[0], p->y - cursor[1]) <= radius)) continue;
    // The nearest depth wins, not the smallest distance to the cursor. The comparison is strict,
    // so at equal depth the lower index stays.
    if (!best || common::total_less(p->depth, best_depth)) {
      best = i;
      best_depth = p->depth;
    }
  }
  return best;
}

std::vector<std::size_t> SplatDocument::in_box(const edit::screen::ScreenProjection& projection,
                                               std::array<float, 2> corner_a, std::array<float, 2> corner_b) const {
  const auto [x0, x1] = range(corner_a[0], corner_b[0]);
  const auto [y0, y1] = range(corner_a[1], corner_b[1]);
  std::vector<std::size_t> out;
  const auto& splats = character_.splats;
  for (std::size_t i = 0; i < splats.size(); ++i) {
    const auto p = projection.project(splats[i].position);
    if (!p || !in_depth(p->depth)) continue;
    // The edges are inclusive, and range has already put the corners in order.
    if (p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1) out.push_back(i);
  }
  return out;
}

std::optional<Vector> SplatDocument::surface_point(const edit::screen::ScreenProjection& projection,
                                                   std::array<float, 2> cursor, float radius) const {
  const auto i = pick(projection, cursor, radius);
  if (i && *i < character_.splats.size()) return character_.splats[*i].position;
  return std::nullopt;
}

void SplatDocument::select_all() {
  selection_.assign(selection_.size(), true);
  // The revision rises even if no flag changed, for instance in an empty document.
  ++selection_revision_;
  count_selected();
}

void SplatDocument::invert_selection() {
  selection_.flip();
  ++selection_revision_;
  count_selected();
}

std::optional<Vector> SplatDocument::selection_center() const {
  Vector sum{};
  std::size_t count = 0;
  const std::size_t n = std::min(selection_.size(), character_.splats.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!selection_[i]) continue;
    sum += character_.splats[i].position;
    ++count;
  }
  // An empty selection has no centre, and returning here avoids dividing by zero.
  if (count == 0) return std::nullopt;
  return sum / static_cast<float>(count);
}

std::size_t SplatDocument::assign_selection(uint16_t bone) {
  std::vector<std::pair<std::size_t, edit::Entry>> states;
  const std::size_t n = std::min(selection_.size(), character_.splats.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!selection_[i]) continue;
    edit::Entry e = entry(i);
    // A splat without influences is still recorded, unchanged, and so counts in the result.
    if (e.influences) *e.influences = Influences{{1, 0, 0, 0}, {bone, bone, bone, bone}};
    states.emplace_back(i, std::move(e));
  }
  return record(states);
}

std::size_t SplatDocument::delete_selection() {
  // The stroke must become its own undo step before the removal shifts the indices its entries
  // refer to.
  close_stroke();
  std::vector<std::pair<std::size_t, edit::Entry>> records;
  const std::size_t n = std::min(selection_.size(), character_.splats.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (selection_[i]) records.emplace_back(i, entry(i));
  }
  // Leaves before the redo history is cleared, so deleting nothing does not cost the user their
  // redo steps.
  if (records.empty()) return 0;
  remove(records);
  redo_stack_.clear();
  const std::size_t count = records.size();
  undo_stack_.emplace_back(edit::Removed{std::move(records)});
  return count;
}

std::size_t SplatDocument::transform_selection(const edit::Transform& transform) {
  std::vector<std::pair<std::size_t, edit::Entry>> states;
  const std::size_t n = std::min(selection_.size(), character_.splats.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!selection_[i]) continue;
    edit::Entry e = entry(i);
    // Starts from the splat as it was when the stroke began, so repeated calls in one stroke
    // replace each other: shifts of 1 and then 2 end at 2, not 3.
    e.splat = transform.apply_to(*original(i));
    states.emplace_back(i, std::move(e));
  }
  return record(states);
}

}  // namespace dabframe
