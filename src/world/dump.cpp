/*
 * Turns a world into a set of element counts and one hash, so two builds can be compared cheaply.
 * dump() walks the world's containers in a fixed order and feeds their fields to a byte buffer,
 * which is hashed once at the end. The counts are taken straight from the containers, so a
 * mismatch shows first which kind of element changed, while the hash catches changes inside the
 * elements. Changing the order, width or set of fields written changes the hash even for an
 * unchanged world.
 */
#include "world/dump.h"

#include <bit>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

#include <xxhash.h>

#include "world/junction.h"
#include "world/world.h"

namespace world {
namespace {

// Little-endian bytes of the values fed to it.
class Bytes {
 public:
  // Shifting instead of copying memory makes the bytes independent of the host's byte order:
  // 0x0102 gives 02 01 followed by six zero bytes.
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) data_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  // Hashes the exact bit pattern, so the smallest rounding difference shows, and 0.0 and -0.0
  // count as different although they compare equal.
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void vec(const Vector& v) { f32(v.x); f32(v.y); f32(v.z); }
  // The length goes first so that neighbouring strings cannot run together: "ab", "c" and "a",
  // "bc" give different bytes.
  void text(std::string_view s) {
    u64(s.size());
    data_.insert(data_.end(), s.begin(), s.end());
  }
  uint64_t hash() const { return XXH3_64bits(data_.data(), data_.size()); }

 private:
  std::vector<unsigned char> data_;
};

}  // namespace

Dump dump(const World& w) {
  Dump d;
  Bytes b;
  // Each list is preceded by its size, for the same reason as in text(): an element moving from
  // one list to the next cannot leave the byte stream unchanged.
  b.u64(w.places.size());
  for (const Place& p : w.places) {
    b.text(p.name); b.vec(p.centre); b.f32(p.radius); b.u32(p.kind); b.u32(p.index);
  }
  b.u64(w.roads.size());
  for (const RoadRecord& r : w.roads.records()) {
    b.text(r.data.name); b.u32(static_cast<uint32_t>(r.data.id.tag)); b.u32(r.data.id.link);
    b.f32(r.width); b.u32(r.by_stations);
    b.u64(r.points.size());
    for (const Vector& p : r.points) b.vec(p);
    b.u64(r.stations.size());
    for (const float s : r.stations) b.f32(s);
    // Summed over the roads here because no single container holds this count; it starts at 0 from
    // the default in Dump.
    d.road_points += r.points.size();
  }
  b.u64(w.outposts.size());
  for (const Outpost& o : w.outposts) { b.u32(o.place_kind); b.u32(o.place_index); b.u32(o.kind); }
  b.u64(w.chasms.size());
  for (const Chasm& c : w.chasms) { b.f32(c.min_x); b.f32(c.min_y); b.f32(c.max_x); b.f32(c.max_y); b.f32(c.depth); }
  b.u64(w.ramps.size());
  for (const Ramp& r : w.ramps) { b.f32(r.min_x); b.f32(r.min_y); b.f32(r.max_x); b.f32(r.max_y); b.vec(r.launch); }
  b.u64(w.graph.nodes.size());
  for (const Vector& n : w.graph.nodes) b.vec(n);
  b.u64(w.graph.edges.size());
  for (const auto& e : w.graph.edges) {
    // The road fields are written whatever is_road() returns, so an edge takes the same number of
    // bytes in either case.
    b.u32(e.kind.is_road()); b.u64(e.kind.road); b.f32(e.kind.start); b.f32(e.kind.end);
    b.u64(e.from); b.u64(e.to); b.f32(e.length);
  }
  // Junctions are not stored in the world but worked out on each call, so the result is kept for
  // both the hash and the count below.
  const std::vector<junction::Junction> junctions = w.junctions();
  b.u64(junctions.size());
  for (const junction::Junction& j : junctions) {
    b.u64(j.node); b.vec(j.center); b.u32(j.paved);
    b.u64(j.arms.size());
    for (const auto& a : j.arms) { b.u64(a.road); b.f32(a.width); b.vec(a.point); b.vec(a.direction); }
    b.u64(j.fillets.size());
    for (const auto& f : j.fillets) {
      b.u64(f.from); b.u64(f.to); b.vec(f.start); b.vec(f.end); b.vec(f.center); b.f32(f.radius);
    }
    b.u64(j.outline.size());
    for (const auto& o : j.outline) { b.vec(o.position); b.vec(o.normal); b.f32(o.width); b.u32(o.on_arc); }
  }
  b.u64(w.dunes.size());
  for (const Dune& u : w.dunes) { b.f32(u.x); b.f32(u.y); b.f32(u.a); b.f32(u.b); b.f32(u.height); b.f32(u.angle); }
  b.u64(w.props.size());
  for (const Prop& p : w.props) {
    b.f32(p.x); b.f32(p.y); b.f32(p.z); b.f32(p.radius); b.f32(p.height); b.f32(p.yaw);
    b.u32(static_cast<uint32_t>(p.kind));
  }
  b.u64(w.spans.size());
  for (const Span& s : w.spans) { b.vec(s.a); b.vec(s.b); b.u32(s.kind); }
  b.u64(w.signposts.size());
  for (const Signpost& s : w.signposts) {
    b.vec(s.position); b.f32(s.yaw);
    b.u64(s.lines.size());
    for (const SignLine& l : s.lines) { b.text(l.name); b.f32(l.distance); b.u32(l.direction); }
  }

  d.places = w.places.size();
  d.roads = w.roads.size();
  d.outposts = w.outposts.size();
  d.junctions = junctions.size();
  d.chasms = w.chasms.size();
  d.ramps = w.ramps.size();
  d.nodes = w.graph.nodes.size();
  d.edges = w.graph.edges.size();
  d.dunes = w.dunes.size();
  d.props = w.props.size();
  d.spans = w.spans.size();
  d.signposts = w.signposts.size();
  // Must come after the last write to b, since bytes added later would not be covered.
  d.hash = b.hash();
  return d;
}

std::string to_string(const Dump& d) {
  // The text needs 19 bytes: "0x", 16 digits and the terminating zero.
  char hash[32];
  // The cast matches %llx on platforms where uint64_t is unsigned long. Padding to 16 digits keeps
  // the width fixed: 0xff prints as 0x00000000000000ff.
  std::snprintf(hash, sizeof hash, "0x%016llx", static_cast<unsigned long long>(d.hash));
  return "places " + std::to_string(d.places) + ", roads " + std::to_string(d.roads) + ", road points " +
         std::to_string(d.road_points) + ", outposts " + std::to_string(d.outposts) + ", junctions " +
         std::to_string(d.junctions) + ", chasms " + std::to_string(d.chasms) + ", ramps " +
         std::to_string(d.ramps) + ", nodes " + std::to_string(d.nodes) + ", edges " + std::to_string(d.edges) +
         ", dunes " + std::to_string(d.dunes) + ", props " + std::to_string(d.props) + ", spans " +
         std::to_string(d.spans) + ", signposts " + std::to_string(d.signposts) + ", hash " + hash;
}

std::ostream& operator<<(std::ostream& out, const Dump& d) { return out << to_string(d); }

}  // namespace world
