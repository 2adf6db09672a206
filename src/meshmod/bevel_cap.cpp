/*
 * Closes the gap at a bevelled vertex where three or more distinct inset corners meet. corner_caps
 * walks the faces around the vertex, strings their inset corners and the strip profiles between
 * them into one ring, fits a sphere, and fills the ring with a patch whose inner points and faces
 * are appended to the inset mesh. It reads inset.corner_vertex and the profiles, so both must be
 * filled first. The ring's existing vertices are reused, which keeps the cap joined to its
 * surroundings.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "meshmod/bevel_geometry.h"
#include "meshmod/bevel_patch.h"
#include "meshmod/bevel_stages.h"
#include "meshmod/normals.h"

namespace evaluator::bevel {

namespace {

struct FanCorner {
  uint64_t face = 0;
  uint64_t corner = 0;
  friend bool operator==(const FanCorner&, const FanCorner&) = default;
};

// The corners around v in walking order, or nothing when the walk does not close.
std::vector<FanCorner> walk_fan(const Mesh& mesh, const Topology& topology, uint32_t v,
                                FanCorner start) {
  std::vector<FanCorner> fan{start};
  std::unordered_set<uint64_t> seen{topology.face_start[start.face] + start.corner};
  FanCorner at = start;
  for (;;) {
    const auto& face = mesh.faces[at.face];
    const uint32_t w = face[(at.corner + 1) % face.size()];
    // The neighbour holds the shared edge as w -> v, so the corner after its start is v's corner
    // there. A boundary edge has no such reverse, and the walk gives up.
    const auto across = topology.edges.find(edge_key(w, v));
    if (across == topology.edges.end()) return {};
    const EdgeUse& use = across->second;
    const FanCorner next{use.face, (use.corner + 1) % mesh.faces[use.face].size()};
    if (next == start) return fan;
    // Meeting a corner other than the start again would loop forever.
    if (!seen.insert(topology.face_start[next.face] + next.corner).second) return {};
    fan.push_back(next);
    at = next;
  }
}

}  // namespace

void corner_caps(const Mesh& mesh, const Topology& topology, float width, uint32_t segments,
                 const Profiles& profiles, InsetMesh& inset) {
  std::vector<Position> face_normals;
  face_normals.reserve(mesh.faces.size());
  std::unordered_map<uint32_t, std::vector<uint64_t>> faces_of;
  for (uint64_t f = 0; f < mesh.faces.size(); ++f) {
    face_normals.push_back(normals::face_normal(mesh.positions, mesh.faces[f]));
    for (uint32_t v : mesh.faces[f]) {
      if (topology.bevelled_vertices.count(v) == 0) continue;
      auto& list = faces_of[v];
      // Faces arrive in ascending order, so checking the last entry is enough to list a face once
      // even if it holds v twice.
      if (list.empty() || list.back() != f) list.push_back(f);
    }
  }

  std::unordered_set<uint32_t> handled;
  for (uint64_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    for (uint64_t j = 0; j < face.size(); ++j) {
      const uint32_t v = face[j];
      if (topology.bevelled_vertices.count(v) == 0 || !handled.insert(v).second) continue;

      const std::vector<FanCorner> fan = walk_fan(mesh, topology, v, {f, j});
      if (fan.empty()) continue;
      const auto corner_vertex = [&](const FanCorner& c) {
        return inset.corner_vertex[topology.face_start[c.face] + c.corner];
      };
      std::unordered_set<uint32_t> distinct;
      for (const FanCorner& c : fan) distinct.insert(corner_vertex(c));
      // Neighbouring faces can share one inset vertex, so distinct vertices are counted rather
      // than faces.
      const uint64_t corners = distinct.size();
      if (corners < 3) continue;

      std::vector<uint32_t> ring;
      for (const FanCorner& c : fan) {
        const uint32_t out = corner_vertex(c);
        if (ring.empty() || ring.back() != out) ring.push_back(out);
        const auto& around = mesh.faces[c.face];
        const uint32_t w = around[(c.corner + 1) % around.size()];
        const uint32_t low = std::min(v, w);
        const uint32_t high = std::max(v, w);
        const auto profile = profiles.find(ProfileKey{low, high, v});
        if (profile == profiles.end() || profile->second.size() < 2) continue;
        const auto& entries = profile->second;
        const auto forward = topology.edges.find(edge_key(low, high));
        // Entries run from the side of the face holding low -> high, so they are taken backwards
        // when the walk leaves the other face. Both end entries are dropped because the corners
        // supply them: three corners with four-entry profiles give a ring of 3 + 3 * 2 = 9.
        if (forward != topology.edges.end() && forward->second.face == c.face) {
          ring.insert(ring.end(), entries.begin() + 1, entries.end() - 1);
        } else {
          ring.insert(ring.end(), entries.rbegin() + 1, entries.rend() - 1);
        }
      }
      if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();

      std::vector<Position> normals;
      Position normal_sum{};
      for (uint64_t g : faces_of[v]) {
        normals.push_back(face_normals[g]);
        normal_sum = detail::add(normal_sum, face_normals[g]);
      }
      std::vector<Position> ring_points;
      ring_points.reserve(ring.size());
      for (uint32_t r : ring) ring_points.push_back(inset.positions[r]);

      const patch::Sphere sphere =
          patch::Sphere::around(normals, mesh.positions[v], width, ring_points);
      const patch::Patch cap = patch::Patch::build(ring_points, corners, segments, sphere);

      // Must be read before the append. With a ring of 9 and base 72, patch point 10 becomes
      // vertex 73.
      const uint64_t base = inset.positions.size();
      for (uint64_t p = ring.size(); p < cap.points.size(); ++p) {
        inset.positions.push_back(cap.points[p]);
      }
      const auto output = [&](uint64_t p) {
        return p < ring.size() ? ring[p] : detail::vertex_index(base + (p - ring.size()));
      };
      for (const auto& patch_face : cap.faces) {
        std::vector<uint32_t> out;
        out.reserve(patch_face.size());
        for (uint64_t p : patch_face) out.push_back(output(p));
        // Needs the new points already in inset.positions. Around outward counterclockwise faces
        // the walk runs clockwise, and the patch inherits that winding, so faces pointing against
        // the summed normals are turned.
        const Position n = normals::face_normal(inset.positions, out);
        if (detail::dot(n, normal_sum) < 0) std::reverse(out.begin(), out.end());
        inset.faces.push_back(std::move(out));
      }
    }
  }
}

}  // namespace evaluator::bevel
