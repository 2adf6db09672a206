/*
 * Bevels the edges at which two faces meet at more than a set angle. The work runs in a fixed
 * order: find the sharp edges and group the face corners, work out where corners move, rebuild the
 * faces inset, bridge the gaps with strips, then close the holes at vertices. The first two steps
 * can fail and then end the run; the later ones grow one shared InsetMesh. Edges are keyed by
 * direction as two packed vertex numbers, and corners are numbered through all faces in order.
 */
#include "meshmod/bevel.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "meshmod/bevel_geometry.h"
#include "meshmod/bevel_patch.h"
#include "meshmod/bevel_stages.h"
#include "meshmod/normals.h"

namespace evaluator::bevel {

namespace {

using detail::add;
using detail::cross;
using detail::dot;
using detail::scale;
using detail::sub;

// In radians, about 30 degrees. It is compared with the angle between face normals, so a flat join
// measures 0 and the edge of a cube about 1.57.
constexpr float kSharpAngle = 0.5235988f;

// A vector too short to have a direction gives zero instead of a division by nearly nothing.
Position unit(const Position& p) {
  const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  if (len < 1.1920929e-7f) return {};
  return {p[0] / len, p[1] / len, p[2] / len};
}

// Disjoint sets of corner numbers, each starting as a set of its own; the root serves as the name
// of the set.
class UnionFind {
 public:
  explicit UnionFind(uint64_t n) : parent_(n), size_(n, 1) {
    std::iota(parent_.begin(), parent_.end(), uint64_t{0});
  }
  uint64_t find(uint64_t x) {
    while (parent_[x] != x) {
      // Points the node at its grandparent on the way up, which shortens the path for later
      // searches.
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(uint64_t a, uint64_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    // Hanging the smaller tree below the larger keeps the trees shallow.
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
  }

 private:
  std::vector<uint64_t> parent_;
  std::vector<uint64_t> size_;
};

std::vector<Position> all_face_normals(const Mesh& mesh) {
  std::vector<Position> out;
  out.reserve(mesh.faces.size());
  for (const auto& face : mesh.faces) out.push_back(normals::face_normal(mesh.positions, face));
  return out;
}

// Whether a group holds corners on a sharp edge, corners on none, or both.
enum GroupMark : uint8_t { kTouched = 1, kUntouched = 2 };

}  // namespace

Result<Topology> topology(const Mesh& mesh) {
  Topology t;
  const auto& faces = mesh.faces;
  uint64_t corners = 0;
  t.face_start.reserve(faces.size());
  for (const auto& face : faces) {
    // Number of the face's first corner: faces of 4 and 3 corners start at 0 and 4, so corner 2 of
    // the second face is 6.
    t.face_start.push_back(corners);
    corners += face.size();
  }
  t.edges.reserve(corners);
  for (uint64_t f = 0; f < faces.size(); ++f) {
    const auto& face = faces[f];
    for (uint64_t j = 0; j < face.size(); ++j) {
      const uint32_t a = face[j];
      const uint32_t b = face[(j + 1) % face.size()];
      // Testing a alone is enough, since every index of the face takes that place once as j goes
      // round.
      if (a >= mesh.positions.size()) return Error{error::FaceIndexOutOfRange{f, a}};
      if (a == b) return Error{error::NonManifold{f}};
      // Two faces may share an edge only in opposite directions. The same direction twice means a
      // third face at the edge or a neighbour wound the other way round.
      if (!t.edges.emplace(edge_key(a, b), EdgeUse{f, j}).second) {
        return Error{error::NonManifold{f}};
      }
    }
  }

  // Must come after the loop above, which has checked the indices that the normals are computed
  // from.
  const std::vector<Position> normals = all_face_normals(mesh);
  for (const auto& [key, use] : t.edges) {
    const auto a = static_cast<uint32_t>(key >> 32);
    const auto b = static_cast<uint32_t>(key);
    // Handles each pair once, from its smaller vertex. An edge without a reverse lies on a border
    // and has no second normal to compare.
    if (a >= b) continue;
    const auto reverse = t.edges.find(edge_key(b, a));
    if (reverse == t.edges.end()) continue;
    // Rounding can push the product slightly past 1, where acos would return NaN.
    const float d = std::clamp(dot(normals[use.face], normals[reverse->second.face]), -1.0f, 1.0f);
    if (std::acos(d) > kSharpAngle) {
      t.bevelled.insert(key);
      t.bevelled.insert(edge_key(b, a));
    }
  }
  // Both directions of an edge are in the set, so the first vertex of each key covers both ends.
  for (uint64_t key : t.bevelled) t.bevelled_vertices.insert(static_cast<uint32_t>(key >> 32));

  UnionFind groups(corners);
  for (const auto& [key, use] : t.edges) {
    if (t.bevelled.count(key) != 0) continue;
    const auto a = static_cast<uint32_t>(key >> 32);
    const auto b = static_cast<uint32_t>(key);
    const auto reverse = t.edges.find(edge_key(b, a));
    if (reverse == t.edges.end()) continue;
    const EdgeUse& other = reverse->second;
    // The neighbour runs the edge from b to a, so its corner at a is the one after the edge
    // starts. This joins the two corners at a; those at b are joined when the reverse key comes
    // up. Sharp edges are not joined across, which is what separates the groups around a vertex.
    const uint64_t next = (other.corner + 1) % faces[other.face].size();
    groups.join(t.face_start[use.face] + use.corner, t.face_start[other.face] + next);
  }
  t.corner_group.resize(corners);
  // Stores the final roots, so later steps need a plain lookup. Group numbers are corner numbers
  // and have gaps.
  for (uint64_t c = 0; c < corners; ++c) t.corner_group[c] = groups.find(c);
  return t;
}

Result<GroupPoints> corner_points(const Mesh& mesh, const Topology& topology, float width) {
  GroupPoints points;
  std::unordered_map<uint64_t, uint8_t> marks;
  const auto& pos = mesh.positions;
  for (uint64_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    const Position n = normals::face_normal(pos, face);
    const uint64_t len = face.size();
    for (uint64_t i = 0; i < len; ++i) {
      const uint32_t v = face[i];
      if (topology.bevelled_vertices.count(v) == 0) continue;
      const uint32_t next = face[(i + 1) % len];
      const uint32_t prev = face[(i + len - 1) % len];
      const Position& p = pos[v];
      const Position en = unit(sub(pos[next], p));
      const Position ep = unit(sub(pos[prev], p));
      // With unit vectors this is the sine of the angle at the corner, signed by the turn. Sliding
      // width / s along one edge moves the point exactly width away from the line of the other: at
      // a right angle s is 1 and the slide equals width, at 30 degrees it is twice that.
      const float s = dot(n, cross(en, ep));
      const bool arriving = topology.bevelled.count(edge_key(v, prev)) != 0;
      const bool leaving = topology.bevelled.count(edge_key(v, next)) != 0;
      const bool straight = std::fabs(s) < 1e-6f;
      // Where the edges are in line, width / s has no bound. Only with both edges bevelled is
      // there still an answer, a step of width square to the edge.
      if (straight && !(arriving && leaving)) return Error{error::BevelDegenerateCorner{v}};
      Position q = p;
      if (arriving && leaving) {
        // Moving along both directions at once leaves the point width away from both edges.
        q = straight ? add(p, scale(unit(cross(n, en)), width))
                     : add(p, scale(add(en, ep), width / s));
      } else if (arriving) {
        // Only the edge from the previous vertex is bevelled, so the point slides along the other
        // edge and stays on its line.
        q = add(p, scale(en, width / s));
      } else if (leaving) {
        q = add(p, scale(ep, width / s));
      }
      const uint64_t group = topology.corner_group[topology.face_start[f] + i];
      // Each corner of the group adds its own point; inset_faces later takes their mean.
      points[group].push_back(q);
      marks[group] |= (arriving || leaving) ? kTouched : kUntouched;
    }
  }
  for (uint64_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    for (uint64_t i = 0; i < face.size(); ++i) {
      const auto mark = marks.find(topology.corner_group[topology.face_start[f] + i]);
      // A group becomes one vertex, so it cannot both move away from a bevel and stay in place.
      // The search runs in face order, which makes the reported vertex independent of the map's
      // order.
      if (mark != marks.end() && mark->second == (kTouched | kUntouched)) {
        return Error{error::BevelVertex{face[i]}};
      }
    }
  }
  return points;
}

// Vertices away from bevels are shared by their old number, the others by corner group, so one old
// vertex can become several. Faces keep their order and corner count, so the old face and corner
// numbers still apply.
InsetMesh inset_faces(const Mesh& mesh, const Topology& topology, const GroupPoints& points) {
  InsetMesh inset;
  std::unordered_map<uint32_t, uint32_t> plain;
  std::unordered_map<uint64_t, uint32_t> grouped;
  inset.faces.reserve(mesh.faces.size());
  for (uint64_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    std::vector<uint32_t> out;
    out.reserve(face.size());
    for (uint64_t j = 0; j < face.size(); ++j) {
      const uint32_t v = face[j];
      // Only a candidate: it is used when the insert below succeeds, and the position must then be
      // appended at once so that the number matches.
      const uint32_t fresh = detail::vertex_index(inset.positions.size());
      uint32_t vertex = fresh;
      if (topology.bevelled_vertices.count(v) == 0) {
        const auto [it, created] = plain.emplace(v, fresh);
        if (created) inset.positions.push_back(mesh.positions[v]);
        vertex = it->second;
      } else {
        const uint64_t group = topology.corner_group[topology.face_start[f] + j];
        const auto [it, created] = grouped.emplace(group, fresh);
        if (created) {
          const auto found = points.find(group);
          inset.positions.push_back(found == points.end() ? mesh.positions[v]
                                                          : patch::mean(found->second));
        }
        vertex = it->second;
      }
      // Filled in the running corner order, so face_start plus the corner finds the new vertex.
      // The strips depend on this.
      inset.corner_vertex.push_back(vertex);
      out.push_back(vertex);
    }
    inset.faces.push_back(std::move(out));
  }
  return inset;
}

Profiles chamfer_strips(const Mesh& mesh, const Topology& topology, float width,
                        uint32_t segments, InsetMesh& inset) {
  const std::vector<Position> normals = all_face_normals(mesh);
  std::vector<std::pair<uint32_t, uint32_t>> sharp;
  for (uint64_t key : topology.bevelled) {
    const auto a = static_cast<uint32_t>(key >> 32);
    const auto b = static_cast<uint32_t>(key);
    if (a < b) sharp.emplace_back(a, b);
  }
  // Makes the order of new vertices and faces depend on the vertex numbers, not on the order
  // within the set.
  std::sort(sharp.begin(), sharp.end());

  const auto corner = [&](uint64_t face, uint64_t j) {
    // The remainder lets callers ask for the corner after the last one.
    return inset.corner_vertex[topology.face_start[face] + j % mesh.faces[face].size()];
  };
  const auto profile = [&](uint32_t from, uint32_t to, const Position& nf, const Position& ng) {
    // Copies, not references, since the appends below can move the storage.
    const Position p = inset.positions[from];
    const Position q = inset.positions[to];
    const Position centre = patch::profile_center(p, q, nf, ng, width);
    // The ends are vertices of the inset faces and are reused, so that the strip joins them
    // without a gap; only the points between are new.
    std::vector<uint32_t> out{from};
    for (const Position& point : patch::arc(p, q, centre, segments)) {
      out.push_back(detail::vertex_index(inset.positions.size()));
      inset.positions.push_back(point);
    }
    out.push_back(to);
    return out;
  };

  Profiles profiles;
  for (const auto& [a, b] : sharp) {
    const EdgeUse& fa = topology.edges.at(edge_key(a, b));
    const EdgeUse& gb = topology.edges.at(edge_key(b, a));
    // The first face runs from a to b and the second from b to a, so the corner after the edge
    // start is b in one and a in the other.
    const uint32_t af = corner(fa.face, fa.corner);
    const uint32_t bf = corner(fa.face, fa.corner + 1);
    const uint32_t ag = corner(gb.face, gb.corner + 1);
    const uint32_t bg = corner(gb.face, gb.corner);
    const Position& nf = normals[fa.face];
    const Position& ng = normals[gb.face];
    std::vector<uint32_t> at_a = profile(af, ag, nf, ng);
    std::vector<uint32_t> at_b = profile(bf, bg, nf, ng);
    for (uint64_t i = 0; i + 1 < at_a.size() && i + 1 < at_b.size(); ++i) {
      // Starts from b to a, against the direction of the first face, so that the shared edge is
      // used once each way.
      inset.faces.push_back({at_b[i], at_a[i], at_a[i + 1], at_b[i + 1]});
    }
    // Kept under the edge, smaller vertex first, and the end it belongs to, for corner_caps to
    // pick up.
    profiles.emplace(ProfileKey{a, b, a}, std::move(at_a));
    profiles.emplace(ProfileKey{a, b, b}, std::move(at_b));
  }
  return profiles;
}

Result<Mesh> bevel(const Mesh& mesh, float width, uint32_t segments) {
  // Zero segments are treated as one.
  segments = std::max<uint32_t>(segments, 1);
  Result<Topology> topo = topology(mesh);
  if (auto* e = std::get_if<Error>(&topo)) return *e;
  const Topology& t = std::get<Topology>(topo);
  // Without a sharp edge the mesh is returned as it came, whatever the width.
  if (t.bevelled.empty()) return mesh;

  Result<GroupPoints> points = corner_points(mesh, t, width);
  if (auto* e = std::get_if<Error>(&points)) return *e;

  InsetMesh inset = inset_faces(mesh, t, std::get<GroupPoints>(points));
  // Needs the corner vertices from inset_faces, and yields the profiles that the caps are built
  // from, so these three calls cannot change places.
  const Profiles profiles = chamfer_strips(mesh, t, width, segments, inset);
  corner_caps(mesh, t, width, segments, profiles, inset);
  return Mesh{std::move(inset.positions), std::move(inset.faces)};
}

}  // namespace evaluator::bevel
