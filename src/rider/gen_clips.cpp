// gen_clips DIR: writes the built-in body clips as "<name>.glb" into DIR, creating it.
//
// Each clip drives every bone of the standard skeleton over 75 keys: a rotation per bone
// (the bind rotation turned by the pose's joint angles) and the pelvis's height and travel.
// The skin's first joint, "root", carries a quarter turn about y that the reader undoes; the
// pelvis keys undo it too, so the figure faces +x as in its bind pose.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rider/gen_output.h"
#include "splats/pose.h"
#include "vsplat/standard_skeleton.h"

namespace {

using splats::Pose;
using splats::Rotor;
using splats::Vector;

constexpr double pi = 3.14159265358979323846;
// The last key falls at 74 · 0.04 = 2.96 s. cyc() and the time accessor's max carry that figure as
// a literal, so count, step and both literals have to change together.
constexpr std::size_t key_count = 75;
constexpr double key_step = 0.04;  // seconds: 0 to 2.96
constexpr std::size_t bone_count = vsplat::skeleton::standard_bone_count;
// The root joint's stored rotation: a quarter turn about -y, quaternion x, y, z, w.
constexpr std::array<float, 4> root_rotation{0.0f, 0.70710677f, 0.0f, -0.70710677f};

// A quaternion's x, y and z are a rotor's -yz, xz and -xy; the two functions undo each other.
// root_rotation becomes scalar -0.707 with xz 0.707.
Rotor rotor_of(const std::array<float, 4>& q) { return {q[3], -q[2], q[1], -q[0]}; }
std::array<float, 4> quaternion_of(const Rotor& r) { return {-r.yz, r.xz, -r.xy, r.scalar}; }

// A turn by the angle about a model axis (x forward, y up, z to the side).
Rotor turn(int axis, double angle) {
  // Half the angle goes into the quaternion, which has unit length as only one axis is set. A
  // positive turn about Z takes +y toward -x: it tips an upright part back and swings a hanging
  // one forward.
  std::array<double, 4> q{0, 0, 0, std::cos(angle / 2)};
  q[static_cast<std::size_t>(axis)] = std::sin(angle / 2);
  return rotor_of({static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                   static_cast<float>(q[3])});
}

constexpr int X = 0, Y = 1, Z = 2;

// The standard skeleton with its bind poses in model space, plus what arms() needs to know about
// how the arms are held there. skeleton has to be declared first: bind and the constructor's
// lookups read it.
struct Body {
  splats::Skeleton skeleton = vsplat::skeleton::standard_skeleton();
  std::vector<Pose> bind = skeleton.bind_poses();
  double arm_side_l = 1, arm_side_r = -1;  // sign of z from shoulder to hand
  double arm_rise_l = 0, arm_rise_r = 0;   // bind elevation of each arm over the horizontal

  Body() {
    for (const char* side : {"l", "r"}) {
      const Vector a = bind[index(fmt::format("upperarm_{}", side))].translation;
      const Vector h = bind[index(fmt::format("hand_{}", side))].translation;
      const double s = h.z >= a.z ? 1.0 : -1.0;
      // Negative when the hand lies below the upper arm's joint: 0.1 lower and 0.5 out gives
      // atan2(-0.1, 0.5), about -0.197 rad. The absolute z makes both sides measure alike.
      const double elevation = std::atan2(static_cast<double>(h.y - a.y), std::fabs(static_cast<double>(h.z - a.z)));
      (side[0] == 'l' ? arm_side_l : arm_side_r) = s;
      (side[0] == 'l' ? arm_rise_l : arm_rise_r) = elevation;
    }
  }
  std::size_t index(const std::string& name) const { return *skeleton.index_of(name); }
};

// One key of a clip: a model-frame turn per bone, applied in its parent's bind frame, and
// the pelvis's offsets.
struct Frame {
  std::array<Rotor, bone_count> turns;
  double rise = 0;    // pelvis height over its bind height
  double travel = 0;  // forward distance
  const Body* body;

  explicit Frame(const Body& b) : body(&b) { turns.fill(Rotor::identity()); }
  // Turns after the ones given before.
  void add(const std::string& bone, int axis, double angle) {
    Rotor& r = turns[body->index(bone)];
    // The new turn goes on the left, so its axis stays that of the model and does not swing along
    // with the earlier turns of this bone.
    r = splats::compose(turn(axis, angle), r);
  }
  void both(const std::string& stem, int axis, double left, double right) {
    add(stem + "_l", axis, left);
    add(stem + "_r", axis, right);
  }
  // The arms: raised by `lift` from hanging along the body (1.35 holds them level), then
  // swung forward.
  void arms(double lift, double swing_l, double swing_r) {
    for (const char* side : {"l", "r"}) {
      const bool l = side[0] == 'l';
      const double s = l ? body->arm_side_l : body->arm_side_r;
      const std::string bone = fmt::format("upperarm_{}", side);
      // The angle takes away the bind elevation and leaves the arm at lift - 1.35 over the
      // horizontal: lift 0.3 hangs it 1.05 rad below, lift 2.6 holds it 1.25 rad above. s mirrors
      // the turn for an arm on the -z side.
      add(bone, X, s * ((l ? body->arm_rise_l : body->arm_rise_r) - (lift - 1.35)));
      add(bone, Z, l ? swing_l : swing_r);
    }
  }
  void spine(double lean) {
    // Positive bends backward, so callers pass a forward lean negated: crouch's -0.55 gives each
    // bone -0.11.
    for (int i = 1; i <= 5; ++i) add(fmt::format("spine_0{}", i), Z, lean / 5);
  }
  // Legs: hip swing forward, knee bend backward.
  void legs(double hip_l, double knee_l, double hip_r, double knee_r) {
    both("thigh", Z, hip_l, hip_r);
    both("calf", Z, -knee_l, -knee_r);
    // The foot takes back 0.3 of the knee's bend: a knee of 1.5 turns the calf by -1.5 and the
    // foot by +0.45.
    both("foot", Z, knee_l * 0.3, knee_r * 0.3);
  }
};

using PoseFn = void (*)(Frame&, double t);

// Phase in radians of a motion that repeats `cycles` times per clip. A whole number of cycles ends
// on a multiple of 2 pi at 2.96 s, so the last key meets the first; shift is counted in cycles.
double cyc(double t, double cycles, double shift = 0) {
  return 2 * pi * (cycles * t / 2.96 + shift);
}
double pos(double x) { return x > 0 ? x : 0; }
// Eases from 0 at a to 1 at b and stays flat outside; a and b must differ. smooth(0, 0.4, 0.1) has
// x = 0.25 and gives 0.156.
double smooth(double a, double b, double t) {
  const double x = std::fmin(std::fmax((t - a) / (b - a), 0.0), 1.0);
  return x * x * (3 - 2 * x);
}

void idle(Frame& f, double t) {
  const double w = std::sin(cyc(t, 2));
  f.rise = -0.004 * (1 - std::cos(cyc(t, 2)));
  f.spine(0.02 * w);
  f.add("head", Z, 0.03 * std::sin(cyc(t, 1)));
  f.arms(0.3 + 0.02 * (1 - std::cos(cyc(t, 2))), 0.04 * w, 0.04 * w);
}

void gait(Frame& f, double t, double cycles, double stride, double knee, double lean, double bob,
          double speed, double arm) {
  const double a = cyc(t, cycles);
  const double s = std::sin(a);
  // sin(a + pi / 2) is the cosine, positive while the left hip moves forward, so a knee bends on
  // its leg's way forward and keeps just 0.1 on the way back. The legs run half a cycle apart.
  f.legs(stride * s, knee * pos(std::sin(a + pi / 2)) + 0.1, -stride * s, knee * pos(-std::sin(a + pi / 2)) + 0.1);
  f.spine(-lean);
  f.add("head", Z, lean * 0.6);
  f.arms(0.1, -arm * s, arm * s);
  f.both("lowerarm", Z, arm * 0.8, arm * 0.8);
  // Lowest where the stride is widest: for walk's bob of 0.03 the pelvis moves between -0.015 with
  // the legs together and -0.045 at full stride.
  f.rise = -bob * (1 - std::cos(2 * a)) * 0.5 - bob * 0.5;
  f.travel = speed * t;
}

void walk(Frame& f, double t) { gait(f, t, 2, 0.42, 0.7, 0.05, 0.03, 1.4, 0.35); }
void run(Frame& f, double t) { gait(f, t, 4, 0.75, 1.4, 0.3, 0.06, 3.8, 0.8); }
void dash(Frame& f, double t) { gait(f, t, 5, 0.9, 1.6, 0.5, 0.08, 6.0, 1.0); }

// Seated on the bike: pelvis down on the saddle, knees bent, hands forward on the bars.
void crouch(Frame& f, double t) {
  const double a = cyc(t, 1);
  f.rise = -0.3 + 0.01 * std::sin(2 * a);
  f.legs(1.35, 1.5, 1.35, 1.5);
  f.spine(-0.55 + 0.03 * std::sin(a));
  // Neck and head turn back by 0.35 + 0.2 = 0.55, which cancels the spine's mean forward bend and
  // keeps the face level.
  f.add("neck_01", Z, 0.35);
  f.add("head", Z, 0.2);
  f.arms(0.1, 1.05, 1.05);
  f.both("lowerarm", Z, 0.35, 0.35);
}

void fall(Frame& f, double t) {
  const double a = cyc(t, 3);
  const double s = std::sin(a);
  f.rise = 0.02 * std::sin(2 * a);
  f.legs(0.5 + 0.3 * s, 0.9, 0.5 - 0.3 * s, 0.9);
  f.spine(0.15);
  f.arms(1.8, 0.6 * s, -0.6 * s);
  f.both("lowerarm", Z, 0.5 * std::cos(a), -0.5 * std::cos(a));
}

void jump(Frame& f, double t) {
  // Each of the three phases is a rising step minus a later one, a bump that is 0 before and
  // after. The last ends at 2.9 s, so the closing key is back at the bind height.
  const double load = smooth(0.0, 0.4, t) - smooth(0.4, 0.7, t);
  const double air = smooth(0.6, 0.9, t) - smooth(1.6, 2.0, t);
  const double land = smooth(1.9, 2.1, t) - smooth(2.2, 2.9, t);
  const double squat = load + land;
  // The squat at 0.4 s gives -0.25; halfway through the flight, at 1.3 s, the sine peaks and gives
  // +0.5.
  f.rise = -0.25 * squat + 0.5 * std::sin(pi * smooth(0.6, 2.0, t));
  f.legs(1.0 * squat + 0.4 * air, 1.8 * squat + 0.8 * air, 1.0 * squat + 0.4 * air, 1.8 * squat + 0.8 * air);
  f.spine(-0.4 * squat);
  f.arms(0.1 + 1.6 * air, -0.5 * squat, -0.5 * squat);
  f.travel = 1.2 * smooth(0.6, 2.0, t);
}

// A crash: thrown back, turning over, ending down on the ground.
void hurt(Frame& f, double t) {
  const double hit = smooth(0.0, 0.5, t);
  const double down = smooth(0.3, 1.4, t);
  const double rest = smooth(1.4, 2.4, t);
  // The body hangs from the pelvis, so this one turn of 1.45 rad lays the figure on its back. It
  // is held to the end: unlike the cyclic clips, this one does not return to its first pose.
  f.add("pelvis", Z, 1.45 * down);
  f.rise = -0.72 * down + 0.03 * (1 - rest) * std::sin(pi * smooth(1.3, 1.8, t));
  f.travel = -0.8 * down;
  f.spine(0.3 * hit - 0.1 * rest);
  f.add("head", Z, 0.5 * hit * (1 - rest));
  f.legs(0.6 * hit * (1 - rest) + 0.1, 0.9 * hit * (1 - rest) + 0.2, 0.3 * hit * (1 - rest), 0.4 * hit + 0.1);
  f.arms(0.2 + 1.4 * hit * (1 - rest) + 0.4 * rest, 0.8 * hit, 0.5 * hit);
}

void win(Frame& f, double t) {
  const double a = cyc(t, 4);
  f.rise = 0.04 * (1 - std::cos(a)) * 0.5;
  f.spine(0.08);
  f.add("head", Z, 0.25);
  f.arms(2.6 + 0.1 * std::sin(a), 0.15, 0.15);
  f.both("lowerarm", Z, 0.3 + 0.25 * std::sin(a), 0.3 + 0.25 * std::sin(a));
  f.legs(0.04, 0.1, -0.02, 0.1);
}

struct ClipDef {
  const char* name;
  PoseFn pose;
};

constexpr ClipDef clips[] = {{"idle", idle}, {"walk", walk},  {"run", run},  {"crouch", crouch}, {"fall", fall},
                             {"jump", jump}, {"dash", dash}, {"hurt", hurt}, {"win", win}};

// The little GLB writer: one bufferView per accessor, no stride, chunks padded to 4 bytes.
class Glb {
 public:
  std::size_t floats(const std::vector<float>& v, std::size_t components, std::size_t count,
                     const std::string& extra = "") {
    const std::size_t at = bin_.size();
    for (float x : v) {
      uint32_t bits;
      std::memcpy(&bits, &x, 4);
      for (int i = 0; i < 4; ++i) bin_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return view(at, 5126, false, components, count, extra);
  }
  std::size_t shorts(const std::vector<float>& v, std::size_t count) {
    const std::size_t at = bin_.size();
    for (float x : v) {
      // Stored as a share of 32767, clamped so that rounding never leaves that range: 0.70710677
      // becomes 23170. Four shorts make 8 bytes, which keeps the floats that follow on a 4-byte
      // boundary.
      const long q = std::lround(static_cast<double>(x) * 32767.0);
      const auto s = static_cast<uint16_t>(static_cast<int16_t>(q < -32767 ? -32767 : q > 32767 ? 32767 : q));
      bin_.push_back(static_cast<uint8_t>(s));
      bin_.push_back(static_cast<uint8_t>(s >> 8));
    }
    return view(at, 5122, true, 4, count, "");
  }
  // Completes the JSON with the buffer lists and wraps both chunks. The text passed in must end in
  // its closing brace, and the binary part is padded before its length is written down.
  std::vector<uint8_t> file(const std::string& json_without_buffers) {
    while (bin_.size() % 4) bin_.push_back(0);
    std::string json = json_without_buffers;
    json.pop_back();  // the closing brace
    json += fmt::format(R"(,"buffers":[{{"byteLength":{}}}],"bufferViews":[{}],"accessors":[{}]}})", bin_.size(),
                        views_, accessors_);
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> out{'g', 'l', 'T', 'F'};
    out.reserve(28 + json.size() + bin_.size());
    auto u32 = [&out](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(2);
    u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin_.size()));
    u32(static_cast<uint32_t>(json.size()));
    u32(0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    u32(static_cast<uint32_t>(bin_.size()));
    u32(0x004E4942u);
    out.insert(out.end(), bin_.begin(), bin_.end());
    return out;
  }

 private:
  std::size_t view(std::size_t at, int type, bool normalized, std::size_t components, std::size_t count,
                   const std::string& extra) {
    // View and accessor are written in pairs, so one index names both, and it is the number the
    // samplers refer to.
    const std::size_t i = count_++;
    const char* kinds[] = {"", "SCALAR", "", "VEC3", "VEC4"};
    views_ += fmt::format(R"({}{{"buffer":0,"byteOffset":{},"byteLength":{}}})", i ? "," : "", at, bin_.size() - at);
    accessors_ += fmt::format(R"({}{{"bufferView":{},"componentType":{},{}"count":{},"type":"{}"{}}})", i ? "," : "",
                              i, type, normalized ? R"("normalized":true,)" : "", count, kinds[components], extra);
    return i;
  }
  std::vector<uint8_t> bin_;
  std::string views_, accessors_;
  std::size_t count_ = 0;
};

std::string floats_json(std::initializer_list<float> v) {
  std::string s;
  for (float x : v) s += fmt::format("{}{}", s.empty() ? "" : ",", x);
  return s;
}

std::vector<uint8_t> make_clip(const Body& body, const ClipDef& def) {
  const auto& bones = body.skeleton.bones();
  const std::size_t pelvis = body.index("pelvis");
  const Rotor r0 = bones[0].rest.rotor;
  // The rotation the reader gives the root: the alignment after the root's own rotation.
  const Rotor a = [] {
    const auto& q = root_rotation;
    return Rotor{q[3], q[2], -q[1], q[0]};
  }();
  const Rotor root_out = splats::compose(a, r0);

  std::vector<std::vector<float>> rotations(bone_count);
  std::vector<float> pelvis_keys;
  std::vector<float> times;
  for (std::size_t k = 0; k < key_count; ++k) {
    const double t = static_cast<double>(k) * key_step;
    times.push_back(static_cast<float>(t));
    Frame f(body);
    def.pose(f, t);
    for (std::size_t b = 0; b < bone_count; ++b) {
      Rotor local = bones[b].rest.rotor;
      if (b == 0) {
        local = rotor_of(root_rotation);  // what a viewer shows; the reader never drives the root
      } else if (b == pelvis) {
        // Undo the root's turn: the pelvis lands on its bind rotation, then the pose's turn.
        const Rotor model = splats::compose(f.turns[b], splats::compose(r0, local));
        // Solves root_out · local = model for local, so the rotation the reader gives the root
        // cancels out.
        local = splats::math::normalized(splats::compose(rotor::reverse(root_out), model));
      } else if (bones[b].parent) {
        const Rotor p = body.bind[*bones[b].parent].rotor;
        // The same sandwich as the spine lean in figure.cpp, but p is the parent's bind rotation,
        // not its posed one: the turn is stated in the bind frame and then carried along by
        // whatever the parent does.
        local = splats::math::normalized(
            splats::compose(rotor::reverse(p), splats::compose(f.turns[b], splats::compose(p, local))));
      }
      for (float c : quaternion_of(local)) rotations[b].push_back(c);
    }
    const Vector bind = body.bind[pelvis].translation;
    const Vector target{bind.x + static_cast<float>(f.travel), bind.y + static_cast<float>(f.rise), bind.z};
    const Vector local = splats::math::rotate(rotor::reverse(root_out), target);
    pelvis_keys.insert(pelvis_keys.end(), {local.x, local.y, local.z});
  }

  Glb glb;
  const std::size_t keys = glb.floats(times, 1, key_count, R"(,"min":[0],"max":[2.96])");
  // Bones other than the pelvis keep their rest translation, so one key at time 0 is enough for
  // them.
  const std::size_t one_key = glb.floats({0.0f}, 1, 1, R"(,"min":[0],"max":[0])");
  std::string samplers, channels;
  for (std::size_t b = 0; b < bone_count; ++b) {
    const std::size_t rot = glb.shorts(rotations[b], key_count);
    std::size_t tr = 0, input = one_key;
    if (b == pelvis) {
      tr = glb.floats(pelvis_keys, 3, key_count);
      input = keys;
    } else {
      const Vector v = bones[b].rest.translation;
      tr = glb.floats({v.x, v.y, v.z}, 3, 1);
    }
    const char* sep = b ? "," : "";
    // Two samplers per bone, rotation at 2b and translation at 2b + 1, the numbers the channels
    // use; bone 3 has 6 and 7.
    samplers += fmt::format(R"({}{{"input":{},"output":{},"interpolation":"LINEAR"}},{{"input":{},"output":{},"interpolation":"LINEAR"}})",
                            sep, keys, rot, input, tr);
    channels += fmt::format(R"({}{{"sampler":{},"target":{{"node":{},"path":"rotation"}}}},{{"sampler":{},"target":{{"node":{},"path":"translation"}}}})",
                            sep, 2 * b, b, 2 * b + 1, b);
  }

  std::string nodes, joints;
  for (std::size_t b = 0; b < bone_count; ++b) {
    std::string children;
    for (std::size_t c = 0; c < bone_count; ++c) {
      if (bones[c].parent == b) children += fmt::format("{}{}", children.empty() ? "" : ",", c);
    }
    const Pose& rest = bones[b].rest;
    const auto q = b == 0 ? root_rotation : quaternion_of(rest.rotor);
    nodes += fmt::format(R"({}{{"name":"{}","rotation":[{}],"translation":[{}]{}}})", b ? "," : "",
                         bones[b].name, floats_json({q[0], q[1], q[2], q[3]}),
                         floats_json({rest.translation.x, rest.translation.y, rest.translation.z}),
                         children.empty() ? "" : fmt::format(R"(,"children":[{}])", children));
    joints += fmt::format("{}{}", b ? "," : "", b);
  }
  // These take the indices after the bones: Armature is bone_count and holds the root, the clip's
  // node is bone_count + 1 and is the one the scene names.
  nodes += fmt::format(R"(,{{"name":"Armature","children":[0]}},{{"name":"{}","children":[{}]}})", def.name,
                       bone_count);
  const std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0","generator":"gen_clips"}},"scene":0,"scenes":[{{"nodes":[{}]}}],"nodes":[{}],)"
      R"("skins":[{{"joints":[{}],"skeleton":0}}],"animations":[{{"name":"{}","samplers":[{}],"channels":[{}]}}]}})",
      bone_count + 1, nodes, joints, def.name, samplers, channels);
  return glb.file(json);
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = rider::gen::output_dir(argc, argv, "gen_clips");
  // Exits with 2 for a wrong number of arguments and with 1 when the directory could not be had.
  if (!dir) return argc != 2 ? 2 : 1;
  const Body body;
  for (const ClipDef& def : clips) {
    // Stops at the first failure; clips written before it stay in the directory.
    if (!rider::gen::write_file(*dir / (std::string(def.name) + ".glb"), make_clip(body, def))) return 1;
  }
  return 0;
}
