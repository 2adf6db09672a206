#pragma once
// The editable splat document: a character with one selection flag per splat, the open
// brush stroke, undo and redo stacks of change records, the skeleton drawn as bone segments,
// and counters that tell a viewer what to refresh. Brushes, selection and merging are
// declared here too and live in their own files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "math/matrix.h"
#include "splats/character.h"

namespace dabframe {

using splats::Character;
using splats::Influences;
using splats::Rotor;
using splats::Splat;
using splats::Vector;

namespace edit {

// Lengths, weight sums and determinants at or below this count as zero.
inline constexpr float epsilon = 1.1920929e-7f;

// The stored state of one splat.
struct Entry {
  Splat splat;
  std::optional<Influences> influences;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Splat index -> [before, after], in ascending index order.
using ChangeMap = std::map<std::size_t, std::array<Entry, 2>>;

struct Edited {
  ChangeMap changes;
};
// The removed splats with the indices they had before the removal, ascending.
struct Removed {
  std::vector<std::pair<std::size_t, Entry>> records;
};
struct Replaced {
  Character before;
  Character after;
};

// One undo step.
using Change = std::variant<Edited, Removed, Replaced>;

// A bone's parent joint, then its own joint, in the rest pose.
using Segment = std::array<Vector, 2>;

// One segment per bone whose parent exists, in bone order.
std::vector<Segment> bone_segments(const Character& character);

// Scale, then rotation about the pivot, then translation.
struct Transform {
  Rotor rotation = Rotor::identity();
  Vector pivot{};
  Vector translation{};
  Vector scale{1, 1, 1};

  Vector apply(const Vector& point) const;
  // The position by apply, the orientation turned by the unit rotation (w kept
  // non-negative), the sizes by the cube root of the scale's absolute volume factor.
  Splat apply_to(const Splat& splat) const;
};

namespace brush {

enum class Kind : uint8_t { Grab, Smooth, Inflate, Lift, Paint, Fade, Shrink, Weight };

struct BrushKind {
  Kind kind = Kind::Grab;
  std::array<float, 3> color{};  // Paint
  uint16_t bone = 0;             // Weight

  static BrushKind paint(std::array<float, 3> color) { return {Kind::Paint, color, 0}; }
  static BrushKind weight(uint16_t bone) { return {Kind::Weight, {}, bone}; }
};

struct Brush {
  BrushKind kind;
  float radius = 0.05f;
  float strength = 1;
  bool invert = false;
};

// The point of the segment a-b nearest to p.
Vector closest_point(const Vector& p, const Vector& a, const Vector& b);
// Moves weight toward (amount > 0) or away from (amount < 0) one bone, in place.
void shift_weight(Influences& influences, uint16_t bone, float amount);

}  // namespace brush

namespace screen {

// Pixels from the top-left corner, y down; depth is clip z / w.
struct ScreenPoint {
  float x = 0;
  float y = 0;
  float depth = 0;
};

struct ScreenProjection {
  matrix::Matrix4 matrix;  // view and projection, clip depth 0 to 1
  float width = 0;
  float height = 0;

  // Absent behind or at the camera.
  std::optional<ScreenPoint> project(const Vector& point) const;
  // The least world displacement at `point` whose screen motion is `shift` pixels.
  Vector unproject_shift(const Vector& point, std::array<float, 2> shift) const;
};

}  // namespace screen

namespace merge {

struct MergeOutcome {
  enum class Kind { Unchanged, Merged, Adopted, Diverged };
  Kind kind = Kind::Unchanged;
  std::size_t merged = 0;     // Merged
  std::size_t conflicts = 0;  // Merged

  friend bool operator==(const MergeOutcome&, const MergeOutcome&) = default;
};

bool near(float a, float b);
bool near_splat(const Splat& a, const Splat& b);
bool near_entry(const Entry& a, const Entry& b);
bool near_joints(const std::vector<Vector>& a, const std::vector<Vector>& b);
bool same_character(const Character& a, const Character& b);

}  // namespace merge

}  // namespace edit

class SplatDocument {
 public:
  explicit SplatDocument(Character character);

  const Character& character() const { return character_; }
  // One flag per splat; call recount after changing them.
  const std::vector<bool>& selection_flags() const { return selection_; }
  std::vector<bool>& selection_flags() { return selection_; }
  std::size_t selected() const { return selected_; }
  uint64_t revision() const { return revision_; }
  uint64_t selection_revision() const { return selection_revision_; }
  const std::vector<edit::Segment>& bone_segments() const { return bone_segments_; }
  const std::vector<edit::Change>& undo_stack() const { return undo_stack_; }
  const std::vector<edit::Change>& redo_stack() const { return redo_stack_; }
  const std::optional<edit::ChangeMap>& stroke() const { return stroke_; }

  // Puts a character in place without an undo step; flags stay if the count is the same.
  void set_character(Character character);
  // Puts a copy in place as one undo step.
  void replace_character(const Character& character);
  bool undo();
  bool redo();
  void remove(const std::vector<std::pair<std::size_t, edit::Entry>>& records);
  void recount();
  // The splat as it was before the open stroke first touched it, else as it is.
  std::optional<Splat> original(std::size_t index) const;
  // Splats whose influences' dominant bone (earliest slot on ties) is `bone`.
  std::vector<std::size_t> splats_of_bone(uint16_t bone) const;
  // The selected indices, ascending.
  std::vector<std::size_t> selection() const;

  // Brush strokes.
  void begin_stroke();
  void end_stroke();
  // Puts back every splat the open stroke touched; no undo step.
  void cancel_stroke();
  // Returns the number of splats recorded.
  std::size_t dab(const edit::brush::Brush& brush, const Vector& at, const Vector& drag);
  std::size_t grab(const edit::brush::Brush& brush, const Vector& at, const Vector& drag);
  std::size_t smooth(const edit::brush::Brush& brush, const Vector& at);
  std::size_t inflate(const edit::brush::Brush& brush, const Vector& at);
  // Splats strictly closer than `radius`, ascending, with their distances.
  std::vector<std::pair<std::size_t, float>> splats_near(const Vector& at, float radius) const;
  // The unit direction from the nearest bone segment (or `fallback`) to the position.
  Vector outward(const Vector& position, const Vector& fallback) const;

  // Selection and transforms.
  std::optional<std::size_t> pick(const edit::screen::ScreenProjection& projection, std::array<float, 2> cursor,
                                  float radius) const;
  std::vector<std::size_t> in_box(const edit::screen::ScreenProjection& projection, std::array<float, 2> corner_a,
                                  std::array<float, 2> corner_b) const;
  std::optional<Vector> surface_point(const edit::screen::ScreenProjection& projection, std::array<float, 2> cursor,
                                      float radius) const;
  void select_all();
  void invert_selection();
  std::optional<Vector> selection_center() const;
  std::size_t assign_selection(uint16_t bone);
  std::size_t delete_selection();
  std::size_t transform_selection(const edit::Transform& transform);

  // Three-way merge of a copy changed elsewhere, from the common base.
  edit::merge::MergeOutcome merge_external(const Character& base, Character external);

 private:
  edit::Entry entry(std::size_t index) const;
  void close_stroke();
  // Writes the new states and records them in the stroke or as one step; returns the count.
  std::size_t record(const std::vector<std::pair<std::size_t, edit::Entry>>& states);
  // Writes one side of a change map (0 = before, 1 = after).
  void apply_changes(const edit::ChangeMap& changes, std::size_t side);
  void count_selected();

  std::optional<edit::ChangeMap> stroke_;
  Character character_;
  std::vector<bool> selection_;
  std::vector<edit::Change> undo_stack_;
  std::vector<edit::Change> redo_stack_;
  std::vector<edit::Segment> bone_segments_;
  std::size_t selected_ = 0;
  uint64_t revision_ = 0;
  uint64_t selection_revision_ = 0;
};

}  // namespace dabframe
