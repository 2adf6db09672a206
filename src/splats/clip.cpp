/*
 * Turns the bytes of a binary glTF file into local poses for a skeleton. parse_glb splits the
 * container into its JSON and BIN chunks, then read_content walks the channels of the first
 * animation and pulls their keys through track and accessor into arrays the Clip owns. bind
 * matches channels to bones by name once, so that sample only follows stored indices, interpolates
 * and writes poses. The content readers return plain strings as errors, which parse_glb labels as
 * content, apart from container errors.
 */
#include "splats/clip.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "splats/json_index.h"

namespace splats {

using nlohmann::json;
using splats::json_index::as_index;

std::string ClipError::text() const {
  return (kind == Kind::Container ? "not a usable GLB: " : "glTF content: ") + message;
}

namespace clip {

namespace {

ClipError container(std::string message) { return {ClipError::Kind::Container, std::move(message)}; }
ClipError content(std::string message) { return {ClipError::Kind::Content, std::move(message)}; }

// Assembles the little-endian value byte by byte, so neither the machine's byte order nor the
// alignment of the data matters. The caller must have checked that four bytes exist from `at`.
uint32_t u32_at(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The member, or null when the value is no object or lacks it.
const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// False both for a missing member and for one that as_index rejects, so callers that fall back to
// 0 treat the two alike.
bool index_member(const json& v, const char* key, uint64_t& out) {
  const json* m = member(v, key);
  return m && as_index(*m, out);
}

// The fallback is static because callers keep the returned reference; a local array would leave it
// dangling.
const json& array_or_empty(const json* v) {
  static const json empty = json::array();
  return v && v->is_array() ? *v : empty;
}

// Divides rather than multiplies to test the range, so the test can't overflow itself; a zero `a`
// is let through first to avoid dividing by it.
bool mul_ok(uint64_t a, uint64_t b, uint64_t& out) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
  out = a * b;
  return true;
}

// Reorders a stored x, y, z, w quaternion into the rotor's layout, scalar first, with z and x
// negated. root_alignment relies on the same layout.
Rotor rotor_of(const std::array<float, 4>& q) { return {q[3], -q[2], q[1], -q[0]}; }

// The parsed JSON content and the bytes of the BIN chunk.
struct Glb {
  json root;
  // A view into the caller's bytes, which must outlive this struct. accessor copies values out, so
  // a finished Clip no longer depends on them.
  std::span<const uint8_t> bin;

  // Reads accessor i as N floats per element, after following it to its bufferView and checking
  // the whole range against the BIN chunk. A missing count reads as 0 and gives an empty array,
  // which track then refuses.
  template <std::size_t N>
  datafile::Result<std::vector<std::array<float, N>>, std::string> accessor(uint64_t i) const {
    const json* accessors = member(root, "accessors");
    if (!accessors || !accessors->is_array() || accessors->size() <= i) return fmt::format("accessor {} missing", i);
    const json& a = (*accessors)[i];
    uint64_t count = 0;
    if (!index_member(a, "count", count)) count = 0;
    uint64_t view_index = 0;
    if (!index_member(a, "bufferView", view_index)) return fmt::format("accessor {} is sparse", i);
    const json* views = member(root, "bufferViews");
    if (!views || !views->is_array() || views->size() <= view_index) {
      return fmt::format("bufferView {} missing", view_index);
    }
    const json& view = (*views)[view_index];
    // The read loop below steps by the element size alone, so a nonzero stride is refused, even
    // one that equals that size.
    if (const json* stride = member(view, "byteStride"); stride && !(stride->is_number() && *stride == 0)) {
      return fmt::format("accessor {} is interleaved", i);
    }
    uint64_t view_offset = 0, own_offset = 0;
    if (!index_member(view, "byteOffset", view_offset)) view_offset = 0;
    if (!index_member(a, "byteOffset", own_offset)) own_offset = 0;
    uint64_t component_type = 0;
    const bool has_type = index_member(a, "componentType", component_type);
    const json* normalized = member(a, "normalized");
    std::size_t size = 0;
    if (has_type && component_type == 5126) {
      size = 4;
    } else if (has_type && component_type == 5122 && normalized && normalized->is_boolean() &&
               normalized->get<bool>()) {
      size = 2;
    } else {
      return fmt::format("accessor {}: only FLOAT and normalized SHORT are read", i);
    }
    const std::string past = fmt::format("accessor {} runs past the BIN chunk", i);
    uint64_t span = 0, start = view_offset + own_offset, end = 0;
    // Each sum and product is checked for wrapping before it is used. Ten rotations stored as
    // SHORT span 10 * 4 * 2 = 80 bytes. Since the span must fit the chunk before the array is
    // allocated, an absurd count fails here instead of asking for that much memory.
    if (start < view_offset || !mul_ok(count, N * size, span)) return past;
    end = start + span;
    if (end < start || end > bin.size()) return past;

    std::vector<std::array<float, N>> out(static_cast<std::size_t>(count));
    const uint8_t* p = bin.data() + start;
    for (auto& value : out) {
      for (float& component : value) {
        if (size == 4) {
          const uint32_t bits = u32_at({p, 4}, 0);
          std::memcpy(&component, &bits, 4);
        } else {
          const auto v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
          // 32767 maps to exactly 1, but -32768 would land just below -1 and is raised to it.
          component = std::fmax(static_cast<float>(v) / 32767.0f, -1.0f);
        }
        p += size;
      }
    }
    return out;
  }

  // Pairs a sampler's key times with its values. Without an interpolation string the track stays
  // Linear, the default in glTF.
  template <std::size_t N>
  datafile::Result<Track<N>, std::string> track(const json& sampler) const {
    Track<N> t;
    if (const json* interp = member(sampler, "interpolation"); interp && interp->is_string()) {
      const auto& s = interp->get_ref<const std::string&>();
      if (s == "STEP") {
        t.interpolation = Interpolation::Step;
      } else if (s == "LINEAR") {
        t.interpolation = Interpolation::Linear;
      } else if (s == "CUBICSPLINE") {
        t.interpolation = Interpolation::CubicSpline;
      } else {
        return fmt::format("interpolation {} is not supported", s);
      }
    }
    uint64_t input = 0, output = 0;
    if (!index_member(sampler, "input", input)) return std::string("sampler without input");
    if (!index_member(sampler, "output", output)) return std::string("sampler without output");
    auto times = accessor<1>(input);
    if (!times) return std::move(times).error();
    auto values = accessor<N>(output);
    if (!values) return std::move(values).error();
    const std::size_t keys = times->size();
    const std::size_t per_key = t.interpolation == Interpolation::CubicSpline ? 3 : 1;
    // A cubic track stores three elements per key, so 4 keys need 12 values. Refusing zero keys
    // here is what lets read_content call times.back() and all_equal_first read its first value
    // without checks.
    if (keys == 0 || values->size() != keys * per_key) {
      return fmt::format("{} values for {} keys", values->size(), keys);
    }
    t.times.reserve(keys);
    for (const auto& time : *times) t.times.push_back(time[0]);
    t.values = std::move(*values);
    return t;
  }
};

datafile::Result<Glb, ClipError> read_container(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0) return container("bad magic");
  if (bytes.size() < 8 || u32_at(bytes, 4) != 2) return container("not glTF version 2");
  std::optional<json> root;
  std::span<const uint8_t> bin;
  std::size_t at = 12;
  // The first test guards the unsigned subtraction: with a 10-byte file it would wrap to a huge
  // remainder. Fewer than 8 bytes left can't hold a chunk header, and they end the loop without an
  // error.
  while (at <= bytes.size() && bytes.size() - at >= 8) {
    const uint64_t length = u32_at(bytes, at);
    const uint32_t type = u32_at(bytes, at + 4);
    const std::size_t data = at + 8;
    if (length > bytes.size() - data) return container("chunk runs past the end of the file");
    const auto chunk = bytes.subspan(data, static_cast<std::size_t>(length));
    if (type == 0x004E4942u) {  // "BIN\0"
      // A later chunk of the same type replaces an earlier one. A file without a BIN chunk leaves
      // the view empty and fails only once an accessor needs bytes from it.
      bin = chunk;
    } else if (type == 0x4E4F534Au) {  // "JSON"
      try {
        root = json::parse(chunk.begin(), chunk.end());
      } catch (const json::exception& e) {
        return container(e.what());
      }
    }
    at = data + static_cast<std::size_t>(length);
  }
  if (!root) return container("no JSON chunk");
  return Glb{std::move(*root), bin};
}

// Compares key values with the first one and steps over the tangents of a cubic track, visiting
// elements 1, 4, 7 and so on. The negated test makes a NaN count as a difference.
template <std::size_t N>
bool all_equal_first(const Track<N>& t) {
  const std::size_t step = t.interpolation == Interpolation::CubicSpline ? 3 : 1;
  const std::size_t mid = step == 3 ? 1 : 0;
  const auto& first = t.values[mid];
  for (std::size_t k = mid; k < t.values.size(); k += step) {
    for (std::size_t c = 0; c < N; ++c) {
      if (!(std::fabs(t.values[k][c] - first[c]) <= 1e-5f)) return false;
    }
  }
  return true;
}

// Gives the inverse of the rotation stored on the first joint of the first skin. Whatever is
// absent or malformed on the way there yields the identity, not an error, so a clip without a skin
// still loads.
Rotor root_alignment(const json& root, const json& nodes) {
  const json* skins = member(root, "skins");
  if (!skins || !skins->is_array() || skins->empty()) return Rotor::identity();
  const json* joints = member((*skins)[0], "joints");
  uint64_t joint = 0;
  if (!joints || !joints->is_array() || joints->empty() || !as_index((*joints)[0], joint) ||
      joint >= nodes.size()) {
    return Rotor::identity();
  }
  const json* rotation = member(nodes[joint], "rotation");
  if (!rotation || !rotation->is_array()) return Rotor::identity();
  std::vector<float> q;
  for (const json& v : *rotation) {
    if (v.is_number()) q.push_back(v.get<float>());
  }
  if (q.size() != 4) return Rotor::identity();
  const float n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Written as a negation so that a NaN length is turned away together with a near-zero one.
  if (!(n2 > math::epsilon)) return Rotor::identity();
  // Divided in double, so that a quaternion of unit length as stored keeps its components.
  double d2 = 0;
  for (float c : q) d2 += static_cast<double>(c) * c;
  const double n = std::sqrt(d2);
  const auto unit = [n](float c) { return static_cast<float>(c / n); };
  // The signs of the last three components are opposite to those in rotor_of, which reverses a
  // unit rotor and so makes this the inverse.
  return {unit(q[3]), unit(q[2]), -unit(q[1]), unit(q[0])};
}

datafile::Result<Clip, std::string> read_content(const Glb& glb) {
  const json* animations = member(glb.root, "animations");
  if (!animations || !animations->is_array() || animations->empty()) return std::string("no animation");
  const json& animation = (*animations)[0];
  const json& nodes = array_or_empty(member(glb.root, "nodes"));
  const json& samplers = array_or_empty(member(animation, "samplers"));
  const json& channels = array_or_empty(member(animation, "channels"));

  Clip clip;
  // Remembers which entry a node already has, so that its rotation and translation channels meet
  // in one BoneChannels.
  std::vector<std::optional<std::size_t>> entry_of_node(nodes.size());
  for (const json& channel : channels) {
    const json* target = member(channel, "target");
    static const json empty = json::object();
    if (!target) target = &empty;
    uint64_t node = 0;
    // Channels without a target node, or that drive something other than rotation or translation,
    // are passed over; a missing sampler on one that does count fails the whole clip.
    if (!index_member(*target, "node", node)) continue;
    const json* path = member(*target, "path");
    if (!path || !path->is_string()) continue;
    const auto& p = path->get_ref<const std::string&>();
    const bool rotation = p == "rotation";
    if (!rotation && p != "translation") continue;
    uint64_t sampler = 0;
    if (!index_member(channel, "sampler", sampler) || sampler >= samplers.size()) {
      return std::string("channel names a missing sampler");
    }
    std::size_t entry = 0;
    if (node < nodes.size() && entry_of_node[node]) {
      entry = *entry_of_node[node];
    } else {
      BoneChannels bc;
      const json* name = node < nodes.size() ? member(nodes[node], "name") : nullptr;
      bc.name = name && name->is_string() ? name->get<std::string>() : fmt::format("node {}", node);
      entry = clip.channels.size();
      clip.channels.push_back(std::move(bc));
      if (node < nodes.size()) entry_of_node[node] = entry;
    }
    // Taken only after the push_back above, which may move the entries and invalidate earlier
    // references.
    BoneChannels& bc = clip.channels[entry];
    float last = 0;
    if (rotation) {
      auto t = glb.track<4>(samplers[sampler]);
      if (!t) return std::move(t).error();
      // Read before the track is moved from on the next line.
      last = t->times.back();
      bc.rotation = std::move(*t);
    } else {
      auto t = glb.track<3>(samplers[sampler]);
      if (!t) return std::move(t).error();
      last = t->times.back();
      // A translation that never changes is dropped, so sample keeps the bone's own rest
      // translation and the skeleton's proportions hold. Its last key still counts towards the
      // duration.
      if (all_equal_first(*t)) {
        bc.translation.reset();
      } else {
        bc.translation = std::move(*t);
      }
    }
    clip.duration = std::fmax(clip.duration, last);
  }
  if (clip.channels.empty()) return std::string("the animation drives no node");
  if (const json* name = member(animation, "name"); name && name->is_string()) clip.name = name->get<std::string>();
  clip.root = root_alignment(glb.root, nodes);
  return clip;
}

template <std::size_t N>
std::array<float, N> lerp(const std::array<float, N>& a, const std::array<float, N>& b, float u) {
  std::array<float, N> r{};
  for (std::size_t i = 0; i < N; ++i) r[i] = a[i] + (b[i] - a[i]) * u;
  return r;
}

// Tangents are stored per unit of time, so they are scaled by the key distance dt. The curve
// leaves key b along its out-tangent (3b + 2) and reaches key c along its in-tangent (3c). At u =
// 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
template <std::size_t N>
std::array<float, N> hermite(const Track<N>& t, std::size_t b, std::size_t c, float u) {
  const float dt = t.times[c] - t.times[b];
  const float u2 = u * u, u3 = u2 * u;
  const float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  std::array<float, N> r{};
  for (std::size_t i = 0; i < N; ++i) {
    const float p0 = t.values[3 * b + 1][i], m0 = t.values[3 * b + 2][i] * dt;
    const float p1 = t.values[3 * c + 1][i], m1 = t.values[3 * c][i] * dt;
    r[i] = h00 * p0 + h10 * m0 + h01 * p1 + h11 * m1;
  }
  return r;
}

}  // namespace

template <std::size_t N>
typename Track<N>::Segment Track<N>::segment(float time) const {
  const std::size_t k = times.size();
  // Times outside the keys hold the first or last one by naming the same key twice; looping is
  // left to the caller.
  if (k <= 1 || time <= times.front()) return {0, 0, 0};
  if (time >= times.back()) return {k - 1, k - 1, 0};
  // Keys whose time is at most `time`, by bisection.
  std::size_t lo = 0, hi = k;
  // Counts the keys at or before the time, so a time exactly on a key starts the segment at that
  // key. With keys at 0, 1 and 3, time 2 ends with lo = 2, hence b = 1, c = 2 and u = (2 - 1) / (3
  // - 1) = 0.5.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (times[mid] <= time) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // A time that compares with nothing (NaN) still names a real pair.
  const std::size_t c = std::max<std::size_t>(std::min(lo, k - 1), 1);
  const std::size_t b = c - 1;
  // Equal key times give u = 0 rather than a division by zero.
  const float u = times[b] < times[c] ? (time - times[b]) / (times[c] - times[b]) : 0.0f;
  return {b, c, u};
}

// Needs at least one key. When the segment names a single key, a cubic track skips hermite, and
// lerp between equal values at u = 0 returns the key itself.
template <std::size_t N>
std::array<float, N> Track<N>::value_at(float time) const {
  const Segment s = segment(time);
  const bool cubic = interpolation == Interpolation::CubicSpline;
  const auto& vb = values[cubic ? 3 * s.b + 1 : s.b];
  const auto& vc = values[cubic ? 3 * s.c + 1 : s.c];
  if (interpolation == Interpolation::Step) return vb;
  if (cubic && s.b != s.c) return hermite(*this, s.b, s.c, s.u);
  return lerp(vb, vc, s.u);
}

// The member templates are defined in this source file, so the two sizes that BoneChannels uses
// are instantiated here for other files to link against.
template struct Track<3>;
template struct Track<4>;

datafile::Result<Clip, ClipError> Clip::parse_glb(std::span<const uint8_t> bytes) {
  auto glb = read_container(bytes);
  if (!glb) return std::move(glb).error();
  auto clip = read_content(*glb);
  if (!clip) return content(std::move(clip).error());
  return std::move(*clip);
}

BoundClip Clip::bind(const Skeleton& skeleton) const& { return BoundClip(*this, skeleton); }
// A temporary clip gives up its key arrays to the binding, whereas the overload above copies them
// and leaves the clip usable.
BoundClip Clip::bind(const Skeleton& skeleton) && { return BoundClip(std::move(*this), skeleton); }

}  // namespace clip

// Builds bindings_ and roots_ in bone order, one element per bone, which lets sample use a single
// index for both. If several channels share a name, the first wins.
BoundClip::BoundClip(clip::Clip clip, const Skeleton& skeleton) : clip_(std::move(clip)) {
  for (const Bone& bone : skeleton.bones()) {
    roots_.push_back(!bone.parent.has_value());
    std::optional<std::size_t> binding;
    // Bones without a parent are never bound, even when a channel has their name; sample gives
    // them their rest pose turned by the clip's root instead.
    if (bone.parent) {
      for (std::size_t i = 0; i < clip_.channels.size(); ++i) {
        if (clip_.channels[i].name == bone.name) {
          binding = i;
          break;
        }
      }
    }
    bindings_.push_back(binding);
  }
}

namespace {

Rotor sample_rotation(const clip::Track<4>& t, float time) {
  const auto s = t.segment(time);
  const bool cubic = t.interpolation == clip::Interpolation::CubicSpline;
  const auto& qb = t.values[cubic ? 3 * s.b + 1 : s.b];
  const auto& qc = t.values[cubic ? 3 * s.c + 1 : s.c];
  if (t.interpolation == clip::Interpolation::Step) return clip::rotor_of(qb);
  // Blending components by hermite doesn't keep unit length, so the result is normalised before it
  // serves as a rotation.
  if (cubic && s.b != s.c) return math::normalized(clip::rotor_of(t.value_at(time)));
  return math::nlerp(clip::rotor_of(qb), clip::rotor_of(qc), s.u);
}

}  // namespace

void BoundClip::sample(float time, std::span<const Pose> rest, std::span<Pose> out) const {
  const std::size_t n = std::min({bindings_.size(), rest.size(), out.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // Starts from rest, so an unbound bone, or the part of a pose that the clip has no track for,
    // keeps its rest value.
    Pose pose = rest[i];
    const auto& binding = bindings_[i];
    if (binding && *binding < clip_.channels.size()) {
      const clip::BoneChannels& ch = clip_.channels[*binding];
      if (ch.rotation) pose.rotor = sample_rotation(*ch.rotation, time);
      if (ch.translation) {
        const auto v = ch.translation->value_at(time);
        pose.translation = {v[0], v[1], v[2]};
      }
    }
    out[i] = pose;
  }
  // A second pass over the poses just written. Since roots are never bound, the rotor composed
  // here is still the rest one.
  const std::size_t m = std::min({roots_.size(), rest.size(), out.size()});
  for (std::size_t i = 0; i < m; ++i) {
    if (roots_[i]) out[i].rotor = compose(clip_.root, out[i].rotor);
  }
}

}  // namespace splats
