// gen_riders DIR: writes the built-in riders as "<key>.vsplat" into DIR, creating it.
//
// Each rider is the standard skeleton in its bind pose dressed in ellipsoid splats along
// the bone capsules, with a tail or a cape behind the body where its rig text asks for one,
// and a face (eyes, brows, nose, mouth) in the opening of its helmet or hood.
// Placement follows low-discrepancy sequences, so the files are the same on every run.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rider/face.h"
#include "rider/gen_output.h"
#include "splats/character.h"
#include "vsplat/encode.h"
#include "vsplat/standard_skeleton.h"

namespace {

namespace face = rider::face;
using splats::Vector;
using Rgb = std::array<float, 3>;

constexpr double pi = 3.14159265358979323846;
// The whole budget of one rider. make_rider takes the hanging part, head and face out of it and
// gives the rest to the body, so each rider ends up with exactly this many splats.
constexpr std::size_t total_splats = 13200;

// Additive recurrences of the generalised golden ratio in three dimensions.
constexpr double g1 = 0.8191725133961645, g2 = 0.6710436067037893, g3 = 0.5497004779019703;

// The part of x above its floor, from 0 up to but not including 1, for negative x too.
double frac(double x) { return x - std::floor(x); }

// The key is both the file's name and what hanging_for compares to choose a tail or a cape, so
// renaming a rider there alone would drop its part.
struct Look {
  const char* key;
  Rgb suit, accent, skin, helmet, boots;
  Rgb hair, eyes;    // brows and irises
  double bulk;       // scales every limb's radius
  // Decides only whether fill_head paints a visor band; the shell has the same shape either way.
  bool hood;         // a hood over the head instead of an open-face helmet
};

// Values follow the field order of Look: suit, accent, skin and helmet on the first row of an
// entry, then boots, hair, eyes, bulk and hood.
constexpr Look looks[] = {
    {"reda", {0.72f, 0.16f, 0.12f}, {0.95f, 0.62f, 0.18f}, {0.80f, 0.58f, 0.44f}, {0.20f, 0.18f, 0.18f},
     {0.16f, 0.12f, 0.10f}, {0.30f, 0.12f, 0.08f}, {0.10f, 0.22f, 0.16f}, 1.0, false},
    {"ottilie", {0.14f, 0.46f, 0.48f}, {0.90f, 0.86f, 0.70f}, {0.92f, 0.74f, 0.62f}, {0.86f, 0.42f, 0.16f},
     {0.22f, 0.18f, 0.14f}, {0.52f, 0.24f, 0.10f}, {0.12f, 0.26f, 0.40f}, 0.95, true},
    {"dune", {0.66f, 0.56f, 0.38f}, {0.40f, 0.32f, 0.22f}, {0.56f, 0.38f, 0.26f}, {0.52f, 0.46f, 0.34f},
     {0.30f, 0.24f, 0.18f}, {0.16f, 0.11f, 0.08f}, {0.14f, 0.09f, 0.06f}, 1.15, true},
    {"pip", {0.92f, 0.78f, 0.20f}, {0.20f, 0.36f, 0.70f}, {0.94f, 0.78f, 0.66f}, {0.24f, 0.40f, 0.76f},
     {0.30f, 0.30f, 0.34f}, {0.60f, 0.40f, 0.16f}, {0.16f, 0.30f, 0.52f}, 0.85, false},
    {"vex", {0.16f, 0.10f, 0.22f}, {0.70f, 0.20f, 0.80f}, {0.70f, 0.52f, 0.46f}, {0.08f, 0.06f, 0.10f},
     {0.10f, 0.08f, 0.12f}, {0.12f, 0.06f, 0.16f}, {0.42f, 0.10f, 0.50f}, 0.95, false},
    {"marrow", {0.82f, 0.80f, 0.74f}, {0.46f, 0.20f, 0.16f}, {0.74f, 0.70f, 0.64f}, {0.90f, 0.88f, 0.82f},
     {0.28f, 0.24f, 0.22f}, {0.50f, 0.48f, 0.44f}, {0.20f, 0.16f, 0.14f}, 1.0, true},
    {"sol", {0.46f, 0.30f, 0.20f}, {0.84f, 0.70f, 0.36f}, {0.62f, 0.46f, 0.36f}, {0.76f, 0.74f, 0.70f},
     {0.24f, 0.18f, 0.12f}, {0.22f, 0.16f, 0.12f}, {0.20f, 0.14f, 0.08f}, 1.05, true},
};

enum class Paint { Suit, Skin, Boots, Head };

// One tapered tube along a bone, from a to b.
struct Capsule {
  std::size_t bone;
  Vector a, b;
  double ra, rb;
  // Equal to bone when this end is not to be blended; influence then gives it no weight.
  std::size_t blend_start;  // bone shared near a
  std::size_t blend_end;    // bone shared near b
  Paint paint;
  // Zero until make_rider fills it in; fill_capsule needs it to size the splats.
  double area = 0;
};

// A hanging part behind the body, inside the box its rig text claims.
struct Hanging {
  std::vector<Vector> line;  // tail: centre line; cape: unused
  double radius0 = 0, radius1 = 0;
  bool cape = false;
  Vector box_min, box_max;  // every splat stays strictly inside
  // Splats that end up in the part, not attempts: those falling outside the box are replaced.
  std::size_t count = 0;
  Rgb near, far;
};

// Looks up joints in the bind pose and collects the tubes. It keeps a reference to the skeleton,
// which therefore has to outlive it.
struct Builder {
  const splats::Skeleton& skeleton;
  std::vector<splats::Pose> bind;
  std::vector<Capsule> capsules;

  explicit Builder(const splats::Skeleton& s) : skeleton(s), bind(s.bind_poses()) {}

  // The name has to exist in the skeleton, because the result of the lookup is dereferenced
  // unchecked.
  std::size_t bone(const char* name) const { return *skeleton.index_of(name); }
  Vector joint(std::size_t b) const { return bind[b].translation; }
  Vector joint(const char* name) const { return joint(bone(name)); }

  void add(const char* own, Vector a, Vector b, double ra, double rb, const char* start, const char* end,
           Paint paint) {
    capsules.push_back({bone(own), a, b, ra, rb, bone(start), bone(end), paint});
  }
  // A tube from the bone's joint to the joint of `to`.
  void along(const char* own, const char* to, double ra, double rb, Paint paint) {
    const std::size_t b = bone(own);
    // A bone without a parent stands in for its own parent, which turns off the blend at that end.
    const std::size_t parent = skeleton.bones()[b].parent.value_or(b);
    capsules.push_back({b, joint(b), joint(to), ra, rb, parent, bone(to), paint});
  }
  // A tube past a leaf bone, continuing its parent's direction by `share` of that length.
  void tip(const char* own, double share, double r, Paint paint) {
    const std::size_t b = bone(own);
    const std::size_t parent = *skeleton.bones()[b].parent;
    const Vector from = joint(b);
    // The bone has no child joint to aim at, so the last step is extended: with a share of 0.8, a
    // step of 0.02 from the parent gives a tube 0.016 long. Passing b as its own end bone leaves
    // the tip unblended.
    const Vector end = from + (from - joint(parent)) * static_cast<float>(share);
    capsules.push_back({b, from, end, r, r * 0.8, parent, b, paint});
  }
};

// Adds the arm, hand, leg and foot of one side, where side is the suffix of the bone names. Bulk
// scales the arms and legs down to the wrist and ankle; hands, feet and toes keep fixed radii.
void body_capsules(Builder& k, double bulk, const char* side) {
  // The returned string lives until the end of the calling statement, long enough for along or tip
  // to look the name up. A c_str() of it must not be kept beyond that.
  auto n = [side](const char* base) { return std::string(base) + side; };
  const double r = bulk;
  k.along(n("clavicle_").c_str(), n("upperarm_").c_str(), 0.05 * r, 0.055 * r, Paint::Suit);
  k.along(n("upperarm_").c_str(), n("lowerarm_").c_str(), 0.055 * r, 0.045 * r, Paint::Suit);
  k.along(n("lowerarm_").c_str(), n("hand_").c_str(), 0.045 * r, 0.034 * r, Paint::Suit);
  k.along(n("hand_").c_str(), n("middle_01_").c_str(), 0.03, 0.028, Paint::Skin);
  for (const char* finger : {"pinky", "ring", "middle", "index"}) {
    const std::string f = std::string(finger);
    k.along(n((f + "_metacarpal_").c_str()).c_str(), n((f + "_01_").c_str()).c_str(), 0.012, 0.011, Paint::Skin);
    k.along(n((f + "_01_").c_str()).c_str(), n((f + "_02_").c_str()).c_str(), 0.011, 0.010, Paint::Skin);
    k.along(n((f + "_02_").c_str()).c_str(), n((f + "_03_").c_str()).c_str(), 0.010, 0.009, Paint::Skin);
    k.tip(n((f + "_03_").c_str()).c_str(), 0.8, 0.009, Paint::Skin);
  }
  k.along(n("thumb_01_").c_str(), n("thumb_02_").c_str(), 0.014, 0.012, Paint::Skin);
  k.along(n("thumb_02_").c_str(), n("thumb_03_").c_str(), 0.012, 0.010, Paint::Skin);
  k.tip(n("thumb_03_").c_str(), 0.8, 0.010, Paint::Skin);

  k.along(n("thigh_").c_str(), n("calf_").c_str(), 0.085 * r, 0.06 * r, Paint::Suit);
  // The lower leg is split at the twist bone so that its upper part is painted as suit and its
  // lower part as boot; both tubes have radius 0.05 * r where they meet.
  k.along(n("calf_").c_str(), n("calf_twist_01_").c_str(), 0.06 * r, 0.05 * r, Paint::Suit);
  k.along(n("calf_twist_01_").c_str(), n("foot_").c_str(), 0.05 * r, 0.042 * r, Paint::Boots);
  k.along(n("foot_").c_str(), n("ball_").c_str(), 0.045, 0.038, Paint::Boots);
  {
    const std::string ball = n("ball_");
    const Vector from = k.joint(ball.c_str());
    // The front of the foot is a fixed step along +x, the way the rider faces. Its end bone is the
    // ball itself, so only the heel side is blended, with the foot.
    k.add(ball.c_str(), from, from + Vector{0.06f, 0.0f, 0.0f}, 0.036, 0.03, n("foot_").c_str(), ball.c_str(),
          Paint::Boots);
  }
  for (const char* toe : {"bigtoe", "indextoe", "middletoe", "ringtoe", "littletoe"}) {
    const std::string t = std::string(toe);
    k.along(n((t + "_01_").c_str()).c_str(), n((t + "_02_").c_str()).c_str(), 0.012, 0.011, Paint::Boots);
    k.tip(n((t + "_02_").c_str()).c_str(), 0.7, 0.010, Paint::Boots);
  }
}

// Appends to k.capsules and returns a copy, so it is meant to run once per Builder; a second call
// would list each tube twice.
std::vector<Capsule> capsules_for(Builder& k, double bulk) {
  const double r = bulk;
  // The hips, across from one thigh joint to the other.
  k.add("pelvis", k.joint("thigh_l"), k.joint("thigh_r"), 0.1 * r, 0.1 * r, "thigh_l", "thigh_r", Paint::Suit);
  // Along the spine each tube starts with the radius at which the one below ended, which leaves no
  // step in the torso.
  k.along("pelvis", "spine_01", 0.13 * r, 0.13 * r, Paint::Suit);
  k.along("spine_01", "spine_02", 0.13 * r, 0.125 * r, Paint::Suit);
  k.along("spine_02", "spine_03", 0.125 * r, 0.125 * r, Paint::Suit);
  k.along("spine_03", "spine_04", 0.125 * r, 0.135 * r, Paint::Suit);
  k.along("spine_04", "spine_05", 0.135 * r, 0.145 * r, Paint::Suit);
  k.along("spine_05", "neck_01", 0.145 * r, 0.09 * r, Paint::Suit);
  k.along("neck_01", "neck_02", 0.055, 0.052, Paint::Skin);
  k.along("neck_02", "head", 0.052, 0.05, Paint::Skin);
  body_capsules(k, bulk, "l");
  body_capsules(k, bulk, "r");
  return k.capsules;
}

// Depth of the torso's tubes along x against their width along z.
double depth_factor(const Capsule& c, const Builder& k) {
  // Compares bone indices, so it relies on the skeleton listing the pelvis and spine before the
  // limbs, neck and head. A torso radius of 0.13 becomes about 0.094 front to back.
  return c.bone <= k.bone("spine_05") ? 0.72 : 1.0;
}

// A rotation quaternion (x, y, z, w) whose matrix has the given orthonormal columns.
std::array<float, 4> quaternion_of(const Vector& c0, const Vector& c1, const Vector& c2) {
  // The columns must also be right-handed (c2 = c0 x c1), as a mirrored set has no quaternion.
  // Each branch computes its largest usable component first and divides by four times that, so s
  // never falls below 2 and the divisions stay accurate. A half turn about x has trace -1 and
  // takes the second branch: s = 4, x = 1, w = 0.
  const double m00 = c0.x, m11 = c1.y, m22 = c2.z;
  const double trace = m00 + m11 + m22;
  double x, y, z, w;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    w = 0.25 * s;
    x = (c1.z - c2.y) / s;
    y = (c2.x - c0.z) / s;
    z = (c0.y - c1.x) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    w = (c1.z - c2.y) / s;
    x = 0.25 * s;
    y = (c1.x + c0.y) / s;
    z = (c2.x + c0.z) / s;
  } else if (m11 > m22) {
    const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    w = (c2.x - c0.z) / s;
    x = (c1.x + c0.y) / s;
    y = 0.25 * s;
    z = (c2.y + c1.z) / s;
  } else {
    const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    w = (c0.y - c1.x) / s;
    x = (c2.x + c0.z) / s;
    y = (c2.y + c1.z) / s;
    z = 0.25 * s;
  }
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}

// The vector must not be zero, or the division yields no usable direction; hence a tube needs two
// distinct ends.
Vector unit(const Vector& v) { return v / vector::length(v); }

// Two unit vectors across the axis.
void frame(const Vector& axis, Vector& e1, Vector& e2) {
  // The helper must not be nearly parallel to the axis, or the cross product would shrink towards
  // zero; a mostly vertical axis therefore takes x instead of y. The axis has to be of unit length
  // for e2 to be so as well.
  const Vector helper = std::fabs(axis.y) < 0.9f ? Vector{0, 1, 0} : Vector{1, 0, 0};
  e1 = unit(vector::cross(axis, helper));
  e2 = vector::cross(axis, e1);
  // Keep e1 along z where it can be, so the torso's depth runs along x.
  if (std::fabs(e1.x) > std::fabs(e1.z)) std::swap(e1, e2);
}

// Gives a at t = 0 and b at t = 1; t is not clamped.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
  Rgb out;
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(a[c] + (b[c] - a[c]) * t);
  return out;
}

Rgb scaled(const Rgb& c, double f) {
  return {static_cast<float>(c[0] * f), static_cast<float>(c[1] * f), static_cast<float>(c[2] * f)};
}

// Slight shading per splat so that the surface reads as cloth and skin, not flat paint.
Rgb shade(const Rgb& c, double s) {
  Rgb out;
  // The factor runs from 0.86 at s = 0 to 1.08 at s = 1, so bright channels need the cap: 0.95 *
  // 1.08 would be 1.026.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(std::fmin(1.0, c[i] * (0.86 + 0.22 * s)));
  return out;
}

splats::Influences influence(std::size_t own, std::size_t start, std::size_t end, double t) {
  splats::Influences inf;
  double w_start = start != own && t < 0.25 ? 0.5 * (0.25 - t) / 0.25 : 0.0;
  double w_end = end != own && t > 0.75 ? 0.5 * (t - 0.75) / 0.25 : 0.0;
  inf.bones = {static_cast<uint16_t>(own), static_cast<uint16_t>(start), static_cast<uint16_t>(end), 0};
  inf.weights = {static_cast<float>(1.0 - w_start - w_end), static_cast<float>(w_start),
                 static_cast<float>(w_end), 0.0f};
  return inf;
}

// Splats and influences are matched by index, so both lists must grow together through add.
struct Output {
  splats::Character character;
  void add(const splats::Splat& s, const splats::Influences& inf) {
    character.splats.push_back(s);
    character.influences.push_back(inf);
  }
};

// Builds a flat ellipsoid lying on a surface. Axis and normal must be unit vectors at right
// angles, since they become columns of the rotation.
splats::Splat splat_at(Vector p, const Vector& axis, const Vector& normal, double along, double across,
                       const Rgb& color, double opacity) {
  p.y = std::fmax(p.y, 0.0f);  // the soles rest on the ground
  // Taken in this order, axis, side and normal form the right-handed set that quaternion_of needs;
  // swapping the operands would mirror it.
  const Vector side = vector::cross(normal, axis);
  splats::Splat s;
  s.rotation = quaternion_of(axis, side, normal);
  s.position = p;
  // The sizes follow the order of the rotation's columns, so the thin third one lies along the
  // normal.
  s.scale = {static_cast<float>(along), static_cast<float>(across), static_cast<float>(across * 0.35)};
  s.color = {color[0], color[1], color[2], static_cast<float>(opacity)};
  return s;
}

// Scatters count splats over the tube's surface. The count must not be zero, as the spacing
// divides by it.
void fill_capsule(Output& out, const Capsule& c, std::size_t count, const Look& look, const Builder& k) {
  const Vector d = c.b - c.a;
  const double length = vector::length(d);
  const Vector axis = unit(d);
  Vector e1, e2;
  frame(axis, e1, e2);
  const double depth = depth_factor(c, k);
  // The side of the square patch each splat has to cover. Splat sizes derive from it, so fewer
  // splats on the same tube come out larger and still cover it.
  const double spacing = std::sqrt(c.area / static_cast<double>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const double n = static_cast<double>(i) + 0.5;
    // Three sequences driven by one index give place along the tube, angle and jitter without a
    // random generator. For i = 0, n is 0.5 and t is frac(0.5 + 0.4096) = 0.9096; for i = 1 it is
    // 0.7288.
    const double t = frac(0.5 + n * g1);
    const double theta = 2 * pi * frac(0.5 + n * g2);
    const double jitter = frac(n * g3);
    // Splats sit between 92 and 100 percent of the tapered radius, which gives the surface a
    // little depth.
    const double radius = (c.ra + (c.rb - c.ra) * t) * (0.92 + 0.08 * jitter);
    // cz measures along e1 and sx along e2, the direction that depth flattens. An sx within 0.18
    // of zero means within about 10 degrees of the e1 line, on either side of the tube; the
    // stripes lie there.
    const double cz = std::cos(theta), sx = std::sin(theta);
    const Vector normal = unit(e1 * static_cast<float>(cz) + e2 * static_cast<float>(sx * depth));
    const Vector p = c.a + d * static_cast<float>(t) + e1 * static_cast<float>(radius * cz) +
                     e2 * static_cast<float>(radius * sx * depth);
    Rgb base = c.paint == Paint::Skin ? look.skin : c.paint == Paint::Boots ? look.boots : look.suit;
    // Accent stripes down the outside of the limbs and round the waist.
    if (c.paint == Paint::Suit && (std::fabs(sx) < 0.18 || (c.bone == k.bone("spine_02") && t < 0.3))) {
      base = look.accent;
    }
    // On short tubes such as the fingers the spacing may exceed the tube, so the cap keeps a splat
    // from reaching far past the joints: a tube 0.02 long allows at most 0.014.
    const double along = std::fmin(spacing * 0.9, length * 0.5 + 0.004);
    out.add(splat_at(p, axis, normal, along, spacing * 0.75, shade(base, jitter), 0.9 + 0.08 * jitter),
            influence(c.bone, c.blend_start, c.blend_end, t));
  }
}

void fill_head(Output& out, std::size_t count, const Look& look, const Builder& k) {
  const std::size_t head = k.bone("head");
  const std::size_t neck = k.bone("neck_02");
  // Centre and radii come from the face header, which FaceBuilder also uses, so the features land
  // on this same surface.
  const face::Vector3& from_joint = face::kCentreFromJoint;
  const Vector centre = k.joint(head) + Vector{static_cast<float>(from_joint.x), static_cast<float>(from_joint.y),
                                               static_cast<float>(from_joint.z)};
  const double rx = face::kRadii.x, ry = face::kRadii.y, rz = face::kRadii.z;
  const double area = 4 * pi * std::pow((rx * ry + rx * rz + ry * rz) / 3, 1.0);
  const double spacing = std::sqrt(area / static_cast<double>(count));
  const Rgb visor = mix(look.accent, Rgb{0.05f, 0.05f, 0.06f}, 0.7);
  for (std::size_t i = 0; i < count; ++i) {
    const double n = static_cast<double>(i) + 0.5;
    // A height spread evenly over -1 to 1, with the matching ring radius, covers a unit sphere
    // evenly by area; even steps of latitude would crowd the poles. The sphere is then stretched
    // to the head's radii.
    const double u = 2 * frac(0.5 + n * g1) - 1;
    const double theta = 2 * pi * frac(0.5 + n * g2);
    const double jitter = frac(n * g3);
    const double ring = std::sqrt(std::fmax(0.0, 1 - u * u));
    const Vector dir{static_cast<float>(ring * std::cos(theta)), static_cast<float>(u),
                     static_cast<float>(ring * std::sin(theta))};
    const Vector p = centre + Vector{static_cast<float>(rx * dir.x), static_cast<float>(ry * dir.y),
                                     static_cast<float>(rz * dir.z)};
    const Vector normal = unit(dir);
    const Vector axis = unit(vector::cross(normal, std::fabs(normal.y) < 0.9f ? Vector{0, 1, 0} : Vector{1, 0, 0}));
    // The face looks along +x, open under the hood or the helmet; a helmet's visor is
    // raised onto its brow.
    const bool open = dir.x > 0.45 && u > -0.55 && u < 0.45;
    // Below -0.35 the skin goes all the way round, under the edge of the helmet or hood. The visor
    // starts at 0.45, where the opening ends, so it cannot cover the face.
    Rgb color = open || u < -0.35 ? look.skin : look.helmet;
    if (!look.hood && dir.x > 0.3 && u >= 0.45 && u < 0.64) color = visor;
    // Bare skin shades less than cloth, so that the face stays smooth.
    const double grain = open ? 0.55 + 0.1 * jitter : jitter;
    // Ties the underside of the head to the neck so that the two do not part when the head turns.
    // At u = -0.8, low is 0.5, giving the neck 0.25 and the head 0.75; above -0.6 the head has it
    // all.
    const double low = std::fmax(0.0, (-0.6 - u) / 0.4);
    splats::Influences inf;
    inf.bones = {static_cast<uint16_t>(head), static_cast<uint16_t>(neck), 0, 0};
    inf.weights = {static_cast<float>(1.0 - 0.5 * low), static_cast<float>(0.5 * low), 0, 0};
    // The face's splats a little wider, so that no seam of the shell behind shows through.
    const double size = spacing * (open ? 1.0 : 0.8);
    out.add(splat_at(p, axis, normal, size, size, shade(color, grain), 0.93), inf);
  }
}

Vector to_float(const face::Vector3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The features of a face: splats lying on the head's surface, lifted a little off it so that
// they sit in front of the skin.
struct FaceBuilder {
  Output& out;
  face::Vector3 joint;
  splats::Influences inf;
  // When set, the splats lie in the plane x = front + lift instead of on the surface, so that
  // the layers of an eye keep their order across it.
  std::optional<double> front;

  // One splat at a spot, its long axis along `toward` (a step in spot space).
  void dab(face::Spot at, face::Spot toward, double lift, double along, double across, const Rgb& color) {
    const face::Vector3 d = face::direction(at);
    const face::Vector3& r = face::kRadii;
    // The normal of an ellipsoid is the unit-sphere direction divided by the radii, not the
    // direction itself.
    const face::Vector3 normal = vector::normalize(face::Vector3{d.x / r.x, d.y / r.y, d.z / r.z});
    // The change in x that keeps the step on the unit sphere while up and side move. With side 0.6
    // and d.x 0.8, a step of 1 in side gives -0.75. A spot must stay off the rim of the face,
    // where d.x reaches zero.
    const double dx = -(at.up * toward.up + at.side * toward.side) / d.x;
    const face::Vector3 step{r.x * dx, r.y * toward.up, r.z * toward.side};
    // Removes what part of the step lies along the normal, as splat_at needs the two at right
    // angles. A toward of zero would leave no axis.
    const face::Vector3 axis = vector::normalize(step - normal * vector::dot(step, normal));
    face::Vector3 p = face::on_head(joint, at, lift);
    if (front) p.x = *front + lift;
    out.add(splat_at(to_float(p), to_float(axis), to_float(normal), along, across, color, 0.96), inf);
  }
  // `count` splats from one spot to another, bowed upward by `bend` (a share of the up
  // radius) at the middle.
  void stroke(face::Spot from, face::Spot to, double bend, int count, double lift, double along, double across,
              const Rgb& color) {
    for (int i = 0; i < count; ++i) {
      // A single splat goes to the middle, which also avoids dividing by zero.
      const double t = count == 1 ? 0.5 : static_cast<double>(i) / (count - 1);
      const face::Spot at{from.up + (to.up - from.up) * t + bend * 4 * t * (1 - t),
                          from.side + (to.side - from.side) * t};
      // The slope of the bowed path at t, so that each splat lies along the curve instead of along
      // the straight line between the ends.
      const face::Spot toward{to.up - from.up + bend * 4 * (1 - 2 * t), to.side - from.side};
      dab(at, toward, lift, along, across, color);
    }
  }
};

// Eyes, brows, a nose and a mouth in the rider's colours.
void fill_face(Output& out, const Look& look, const Builder& k) {
  const Vector j = k.joint("head");
  FaceBuilder f{out, {j.x, j.y, j.z}, {}, std::nullopt};
  // The features follow the head bone alone and so keep their places relative to each other in any
  // pose.
  f.inf.bones = {static_cast<uint16_t>(k.bone("head")), 0, 0, 0};
  f.inf.weights = {1, 0, 0, 0};
  const Rgb white = mix(look.skin, Rgb{0.98f, 0.96f, 0.93f}, 0.85);
  const Rgb lid = scaled(look.hair, 0.6);
  const Rgb pupil = scaled(look.eyes, 0.35);
  const Rgb shadow = mix(look.skin, look.boots, 0.45);
  const Rgb lips = scaled(mix(look.skin, look.boots, 0.5), 0.5);
  const face::Spot vertical{1, 0};
  for (const face::Spot eye : {face::kEyeRight, face::kEyeLeft}) {
    // Mirrors the offsets, so one set of numbers serves both eyes.
    const double ear = eye.side > 0 ? 1 : -1;
    // A spot beside the eye's centre, `outward` toward the ear.
    auto near = [&](double up, double outward) { return face::Spot{eye.up + up, eye.side + outward * ear}; };
    // The eye's layers share this plane and are ordered by lift alone: white 0.008, lid 0.009,
    // iris 0.010, pupil 0.011, glint 0.012.
    f.front = face::on_head(f.joint, eye).x;
    f.stroke(near(0.01, -0.13), near(0.01, 0.13), 0.02, 3, 0.008, 0.007, 0.005, white);
    f.stroke(near(0.065, -0.145), near(0.065, 0.145), 0.025, 4, 0.009, 0.0058, 0.0015, lid);
    f.dab(eye, vertical, 0.010, 0.007, 0.0066, look.eyes);
    f.dab(eye, vertical, 0.011, 0.0042, 0.0042, pupil);
    f.dab(near(0.055, -0.05), vertical, 0.012, 0.0014, 0.0014, white);
    // The brow, and later the nose and mouth, follow the curve of the head again.
    f.front.reset();
    f.stroke(near(0.215, -0.17), near(0.185, 0.17), 0.05, 4, 0.011, 0.0064, 0.0026, look.hair);
  }
  f.stroke({0.03, 0}, {-0.12, 0}, 0, 3, 0.012, 0.0075, 0.0038, mix(look.skin, Rgb{1.0f, 0.96f, 0.92f}, 0.2));
  f.dab({-0.15, 0}, vertical, 0.015, 0.0075, 0.0068, mix(look.skin, Rgb{1.0f, 0.96f, 0.92f}, 0.1));
  f.stroke({-0.205, -0.13}, {-0.205, 0.13}, 0, 3, 0.011, 0.005, 0.0025, shadow);
  const double mouth = face::kMouth.up;
  // The negative bend lowers the middle by the same 0.045 that both ends are raised, so the lips
  // pass through the mouth's spot and turn up at the corners.
  f.stroke({mouth + 0.045, -0.25}, {mouth + 0.045, 0.25}, -0.045, 5, 0.011, 0.006, 0.0034, lips);
}

bool inside(const Vector& p, const Vector& lo, const Vector& hi) {
  return p.x > lo.x && p.y > lo.y && p.z > lo.z && p.x < hi.x && p.y < hi.y && p.z < hi.z;
}

// Point along a polyline at parameter t (0 to 1 by segment count).
Vector along_line(const std::vector<Vector>& line, double t, Vector& tangent) {
  // Each segment takes an equal share of t whatever its length: with four points, t = 0.5 gives
  // 1.5, the middle of the second segment. The line needs at least two points, and the min keeps t
  // = 1 on the last segment.
  const double scaled = t * static_cast<double>(line.size() - 1);
  const std::size_t seg = std::min(static_cast<std::size_t>(scaled), line.size() - 2);
  const double f = scaled - static_cast<double>(seg);
  tangent = unit(line[seg + 1] - line[seg]);
  return line[seg] + (line[seg + 1] - line[seg]) * static_cast<float>(f);
}

void fill_hanging(Output& out, const Hanging& h, std::size_t pelvis) {
  splats::Influences inf;
  inf.bones = {static_cast<uint16_t>(pelvis), 0, 0, 0};
  inf.weights = {1, 0, 0, 0};
  std::size_t made = 0;
  // i advances on every attempt and made only on accepted splats, so the count is met exactly. The
  // box has to leave room for the part, or the loop would not end.
  for (std::size_t i = 0; made < h.count; ++i) {
    const double n = static_cast<double>(i) + 0.5;
    const double a = frac(0.5 + n * g1), b = frac(0.5 + n * g2), jitter = frac(n * g3);
    Vector p, axis, normal;
    double size;
    if (h.cape) {
      // A sheet of feathers hanging from the hips and sloping back as it falls.
      const double z = h.box_min.z + (h.box_max.z - h.box_min.z) * a;
      const double y = h.box_max.y - (h.box_max.y - h.box_min.y) * b;
      const double drop = (h.box_max.y - y) / (h.box_max.y - h.box_min.y);
      // With reda's box the sheet starts at x = -0.15 at the hips and reaches -0.24 at the hem,
      // with up to 0.012 more from jitter.
      const double x = h.box_max.x - 0.015 - 0.09 * drop - 0.012 * jitter;
      p = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
      axis = unit(Vector{-0.09f, -static_cast<float>(h.box_max.y - h.box_min.y), 0.0f});
      normal = unit(vector::cross(axis, Vector{0, 0, 1}));
      size = 0.012;
    } else {
      Vector tangent;
      const Vector centre = along_line(h.line, a, tangent);
      Vector e1, e2;
      frame(tangent, e1, e2);
      // Fills the tail from about 55 percent of its radius outward. The square root spreads the
      // splats evenly over that ring's area instead of crowding its inner edge.
      const double radius = (h.radius0 + (h.radius1 - h.radius0) * a) * std::sqrt(0.3 + 0.7 * jitter);
      const double theta = 2 * pi * b;
      const Vector offset = e1 * static_cast<float>(std::cos(theta)) + e2 * static_cast<float>(std::sin(theta));
      p = centre + offset * static_cast<float>(radius);
      axis = tangent;
      normal = offset;
      size = 0.4 * (h.radius0 + (h.radius1 - h.radius0) * a) + 0.004;
    }
    if (!inside(p, h.box_min, h.box_max)) continue;
    const Rgb color = shade(mix(h.near, h.far, h.cape ? b : a), jitter);
    out.add(splat_at(p, axis, normal, size * 1.6, size, color, 0.92), inf);
    ++made;
  }
}

// Returns the parts for a key, or an empty list for riders without one. Their counts come out of
// the rider's total, so a larger tail thins the body.
std::vector<Hanging> hanging_for(const std::string& key, const Look& look) {
  constexpr float inf = 1e9f;
  std::vector<Hanging> parts;
  auto tail = [&](std::vector<Vector> line, double r0, double r1, Vector lo, Vector hi, std::size_t count,
                  Rgb near, Rgb far) {
    Hanging h;
    h.line = std::move(line);
    h.radius0 = r0;
    h.radius1 = r1;
    h.box_min = lo;
    h.box_max = hi;
    h.count = count;
    h.near = near;
    h.far = far;
    parts.push_back(h);
  };
  if (key == "reda") {
    Hanging cape;
    cape.cape = true;
    // The cape is laid out from the box's height and width, so those need real limits; only the
    // far side in x may stay open.
    cape.box_min = {-inf, 0.56f, -0.17f};
    cape.box_max = {-0.135f, 0.91f, 0.17f};
    cape.count = 900;
    cape.near = look.accent;
    cape.far = look.suit;
    parts.push_back(cape);
  } else if (key == "ottilie") {
    // The line starts on the front face of the box, as with the other tails, so splats falling
    // ahead of it are rejected and the tail stays behind the body.
    tail({{-0.125f, 0.9f, 0}, {-0.24f, 0.78f, 0}, {-0.34f, 0.6f, 0.03f}, {-0.38f, 0.42f, 0.06f}}, 0.05, 0.03,
         {-inf, 0.385f, -inf}, {-0.125f, 0.995f, inf}, 700, look.helmet, look.accent);
  } else if (key == "pip") {
    tail({{-0.08f, 0.8f, 0}, {-0.16f, 0.7f, 0}, {-0.22f, 0.56f, 0}, {-0.25f, 0.45f, 0}, {-0.26f, 0.38f, 0}}, 0.025,
         0.018, {-inf, 0.365f, -inf}, {-0.08f, 0.835f, inf}, 450, look.accent, look.suit);
  } else if (key == "vex") {
    tail({{-0.145f, 0.9f, 0}, {-0.28f, 0.8f, 0}, {-0.42f, 0.62f, -0.02f}, {-0.5f, 0.44f, -0.04f}}, 0.045, 0.02,
         {-inf, 0.405f, -inf}, {-0.145f, 0.995f, inf}, 700, look.accent, look.helmet);
  } else if (key == "marrow") {
    tail({{-0.125f, 0.78f, 0}, {-0.22f, 0.66f, 0}, {-0.3f, 0.5f, 0}, {-0.33f, 0.38f, 0}}, 0.04, 0.025,
         {-inf, 0.365f, -0.115f}, {-0.125f, 0.795f, 0.115f}, 600, look.helmet, look.accent);
  }
  return parts;
}

splats::Character make_rider(const Look& look) {
  const splats::Skeleton skeleton = vsplat::skeleton::standard_skeleton();
  Builder k(skeleton);
  std::vector<Capsule> capsules = capsules_for(k, look.bulk);
  const std::vector<Hanging> parts = hanging_for(look.key, look);

  // For reda: 13200 less 900 for the cape is 12300, of which the head takes 1230 and the face 40,
  // leaving 11030 for the tubes.
  std::size_t body = total_splats;
  for (const Hanging& h : parts) body -= h.count;
  const std::size_t head_count = body / 10;
  // The face is built ahead of its turn because its number of splats must be known before the
  // body's share is fixed; it is appended after the head.
  Output features;
  fill_face(features, look, k);
  body -= head_count + features.character.splats.size();

  // Splats shared out by surface area, largest remainders first.
  double total_area = 0;
  for (Capsule& c : capsules) {
    // The side of a tapered tube, reduced by the mean of full width and depth: 0.86 for the torso.
    // The small constant keeps the area above zero.
    c.area = pi * (c.ra + c.rb) * vector::length(c.b - c.a) * (1 + depth_factor(c, k)) * 0.5 + 1e-5;
    total_area += c.area;
  }
  std::vector<std::size_t> counts(capsules.size());
  std::vector<std::pair<double, std::size_t>> remainders;
  std::size_t given = 0;
  for (std::size_t i = 0; i < capsules.size(); ++i) {
    const double share = capsules[i].area / total_area * static_cast<double>(body);
    counts[i] = static_cast<std::size_t>(share);
    given += counts[i];
    remainders.push_back({share - static_cast<double>(counts[i]), i});
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Rounding down leaves fewer splats over than there are tubes, so the index stays in range.
  // Shares of 3.7, 2.2 and 4.1 of 10 become 3, 2 and 4, and the one left goes to the first. The
  // stable sort settles ties by tube order.
  for (std::size_t i = 0; given < body; ++i, ++given) ++counts[remainders[i].second];

  Output out;
  out.character.skeleton = skeleton;
  for (std::size_t i = 0; i < capsules.size(); ++i) {
    // A tube too small to earn a splat is skipped, as fill_capsule divides by the count.
    if (counts[i] > 0) fill_capsule(out, capsules[i], counts[i], look, k);
  }
  fill_head(out, head_count, look, k);
  for (std::size_t i = 0; i < features.character.splats.size(); ++i) {
    out.add(features.character.splats[i], features.character.influences[i]);
  }
  for (const Hanging& h : parts) fill_hanging(out, h, k.bone("pelvis"));
  return out.character;
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = rider::gen::output_dir(argc, argv, "gen_riders");
  // output_dir returns nothing for both misuse and a folder it could not create, so argc tells
  // them apart: exit code 2 for misuse, 1 for failure.
  if (!dir) return argc != 2 ? 2 : 1;
  for (const Look& look : looks) {
    // The first failed write ends the run; files already written stay in place.
    if (!rider::gen::write_file(*dir / (std::string(look.key) + ".vsplat"), vsplat::encode::encode(make_rider(look)))) {
      return 1;
    }
  }
  return 0;
}
