/*
 * Turns indexed face lists into half-edge meshes, refines them by Catmull-Clark and copies them
 * back out, with OpenMesh kept behind PolyMesh::Impl. subdivide runs the whole path: to_poly
 * validates and links the faces, catmull_clark takes each level's positions from level_points and
 * has split build a fresh mesh at them, project_to_limit may then move interior vertices, and
 * from_poly flattens the result. The steps agree on one numbering, old vertices, then edge points,
 * then face points, so positions and connectivity can be produced separately. Failures travel as
 * Error values, and guarded turns library exceptions into them.
 */
#include "meshmod/subdivision.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Core/System/omstream.hh>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace evaluator {

using OMesh = OpenMesh::PolyMesh_ArrayKernelT<>;
using VH = OpenMesh::VertexHandle;
using FH = OpenMesh::FaceHandle;
using HH = OpenMesh::HalfedgeHandle;

struct PolyMesh::Impl {
  OMesh mesh;
};

// The friend through which the free functions reach the hidden mesh. replace destroys the previous
// Impl, so a reference obtained earlier from mesh() must not be used after it.
struct PolyAccess {
  static OMesh& mesh(PolyMesh& p) { return p.impl_->mesh; }
  static const OMesh& mesh(const PolyMesh& p) { return p.impl_->mesh; }
  static void replace(PolyMesh& p, std::unique_ptr<PolyMesh::Impl> impl) {
    p.impl_ = std::move(impl);
  }
};

// The special members are defined here because unique_ptr needs the complete Impl to destroy it. A
// moved-from PolyMesh holds no Impl, so it may only be assigned to or destroyed; even the counts
// would dereference null.
PolyMesh::PolyMesh() : impl_(std::make_unique<Impl>()) {}
PolyMesh::PolyMesh(PolyMesh&&) noexcept = default;
PolyMesh& PolyMesh::operator=(PolyMesh&&) noexcept = default;
PolyMesh::~PolyMesh() = default;

std::size_t PolyMesh::vertex_count() const { return impl_->mesh.n_vertices(); }
std::size_t PolyMesh::edge_count() const { return impl_->mesh.n_edges(); }
std::size_t PolyMesh::face_count() const { return impl_->mesh.n_faces(); }

namespace {

// Handles of the library are ints: every count must stay at or below this.
constexpr uint64_t kMaxHandles = INT_MAX;

Error topology(std::string detail) { return Error{error::Topology{std::move(detail)}}; }

// The library reports a refused face on its error stream (which also goes to stderr) and
// returns an invalid handle. The stream is tapped here, one face at a time under a lock, so
// the complaint can be carried in the error. Disconnecting stderr would leak the library's
// own stream target, so it stays.
struct Complaints {
  std::string text;
};
// The operator that connect needs on its target. It appends, so a complaint delivered in several
// pieces stays whole.
void operator<<(Complaints& c, const std::string& s) { c.text += s; }

std::mutex& complaint_lock() {
  static std::mutex m;
  return m;
}

Complaints& complaints() {
  static Complaints c;
  // A static initialiser runs once, so the buffer is connected a single time however many faces
  // are added; a second connection would not be wanted per call.
  static const bool tapped = ::omerr().connect(c);
  (void)tapped;
  return c;
}

// Adds one face; on refusal returns the library's complaint.
std::optional<std::string> add_face(OMesh& m, const std::vector<VH>& corners) {
  // The buffer is shared by every mesh in the process, so the lock must cover clearing, adding and
  // reading; otherwise two threads could swap complaints.
  std::lock_guard lock(complaint_lock());
  Complaints& c = complaints();
  // Drops anything written to the error stream since the last call, so the text read below belongs
  // to this face.
  c.text.clear();
  if (m.add_face(corners).is_valid()) return std::nullopt;
  ::omerr().flush();
  // The stream holds its text back until flushed, so the buffer may be read only after the flush.
  std::string text = std::move(c.text);
  c.text.clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) text = "add_face returned an invalid face handle";
  return text;
}

Error refused(uint64_t face, const std::string& complaint) {
  return topology("AddFace { face: " + std::to_string(face) + ", complaint: \"" + complaint +
                  "\" }");
}

Error too_large(uint64_t vertices, uint64_t halfedges) {
  return topology("IndexRange { vertices: " + std::to_string(vertices) +
                  ", halfedges: " + std::to_string(halfedges) + " }");
}

// Caps the count before converting; whole numbers up to 65535 are exact in a float, so n and its
// weights start from an exact value.
float count_f32(std::size_t n) { return static_cast<float>(std::min<std::size_t>(n, 65535)); }

Position at(const OMesh& m, VH v) {
  const auto& p = m.point(v);
  return {p[0], p[1], p[2]};
}

OMesh::Point point(const Position& p) { return OMesh::Point(p[0], p[1], p[2]); }

void add_to(Position& acc, const Position& p) {
  for (int i = 0; i < 3; ++i) acc[i] = acc[i] + p[i];
}

void add_scaled(Position& acc, const Position& p, float w) {
  for (int i = 0; i < 3; ++i) acc[i] = acc[i] + w * p[i];
}

// Takes the head of each halfedge in the face's loop. The walk starts at the halfedge pointing to
// the corner the face was given first, so a face keeps its starting corner through conversions.
std::vector<VH> corners_of(const OMesh& m, FH f) {
  std::vector<VH> out;
  for (HH h : m.fh_range(f)) out.push_back(m.to_vertex_handle(h));
  return out;
}

bool is_boundary_edge(const OMesh& m, HH h) {
  return !m.face_handle(h).is_valid() || !m.face_handle(m.opposite_halfedge_handle(h)).is_valid();
}

// The Catmull-Clark positions of one level: vertex points, then edge points in edge order,
// then face points in face order.
std::vector<Position> level_points(const OMesh& m) {
  const std::size_t nv = m.n_vertices();
  const std::size_t ne = m.n_edges();
  const std::size_t nf = m.n_faces();

  // Face points come first because both the edge points and the interior vertex points below read
  // them.
  std::vector<Position> face_points(nf);
  for (std::size_t f = 0; f < nf; ++f) {
    const std::vector<VH> cs = corners_of(m, FH(static_cast<int>(f)));
    // Equal weights give the centroid; a pentagon's corners each count 0.2.
    const float w = 1.0f / count_f32(cs.size());
    Position acc{};
    for (VH c : cs) add_scaled(acc, at(m, c), w);
    face_points[f] = acc;
  }

  std::vector<Position> edge_points(ne);
  for (std::size_t e = 0; e < ne; ++e) {
    // The two halves of an edge point in opposite directions, so their heads are its two ends.
    const HH h0 = m.halfedge_handle(OpenMesh::EdgeHandle(static_cast<int>(e)), 0);
    const HH h1 = m.halfedge_handle(OpenMesh::EdgeHandle(static_cast<int>(e)), 1);
    const Position a = at(m, m.to_vertex_handle(h0));
    const Position b = at(m, m.to_vertex_handle(h1));
    const FH f0 = m.face_handle(h0);
    const FH f1 = m.face_handle(h1);
    Position acc{};
    // An interior edge averages its ends and both face points. On a cube of half-width 1, ends
    // (1,1,1) and (-1,1,1) with face points (0,1,0) and (0,0,1) give (0, 0.75, 0.75).
    if (f0.is_valid() && f1.is_valid()) {
      add_scaled(acc, a, 0.25f);
      add_scaled(acc, b, 0.25f);
      add_scaled(acc, face_points[static_cast<std::size_t>(f0.idx())], 0.25f);
      add_scaled(acc, face_points[static_cast<std::size_t>(f1.idx())], 0.25f);
    } else {
      add_scaled(acc, a, 0.5f);
      add_scaled(acc, b, 0.5f);
    }
    edge_points[e] = acc;
  }

  std::vector<Position> points(nv);
  for (std::size_t v = 0; v < nv; ++v) {
    const VH vh(static_cast<int>(v));
    const Position p = at(m, vh);
    std::size_t valence = 0;
    bool boundary = false;
    for (HH h : m.voh_range(vh)) {
      ++valence;
      boundary = boundary || is_boundary_edge(m, h);
    }
    if (valence == 0) {
      // An isolated vertex stays where it is.
      points[v] = p;
    } else if (boundary) {
      // Itself and the midpoints of its boundary edges, equally weighted.
      Position acc = p;
      // Starts at one for the vertex itself. For corner (0,0,0) of a unit quad the midpoints
      // (0.5,0,0) and (0,0.5,0) bring the count to 3 and the result to (1/6, 1/6, 0).
      float count = 1.0f;
      for (HH h : m.voh_range(vh)) {
        if (!is_boundary_edge(m, h)) continue;
        count = count + 1.0f;
        add_to(acc, edge_points[static_cast<std::size_t>(m.edge_handle(h).idx())]);
      }
      for (int i = 0; i < 3; ++i) acc[i] = acc[i] / count;
      points[v] = acc;
    } else {
      const float n = count_f32(valence);
      const float nn = n * n;
      Position faces{};
      Position neighbours{};
      for (HH h : m.voh_range(vh)) {
        // The face handle is valid here: a vertex with any faceless side took the boundary branch.
        add_to(faces, face_points[static_cast<std::size_t>(m.face_handle(h).idx())]);
        add_to(neighbours, at(m, m.to_vertex_handle(h)));
      }
      // The weights are (n-2)/n for the vertex and 1/n² for each adjacent face point and each
      // neighbour, which sum to 1. For cube corner (1,1,1), n is 3 and both sums are (1,1,1), so
      // each coordinate becomes 1/3 + 2/9 = 5/9.
      const float keep = (n + (-2.0f)) / n;
      Position out;
      for (int i = 0; i < 3; ++i) out[i] = p[i] * keep + (faces[i] + neighbours[i]) / nn;
      points[v] = out;
    }
  }
  // This order must match the vertex numbers that split computes for edge and face points.
  points.insert(points.end(), edge_points.begin(), edge_points.end());
  points.insert(points.end(), face_points.begin(), face_points.end());
  return points;
}

// The topology of one level into a fresh mesh: the old vertices, one per edge in edge
// order, one per face in face order, placed at `points` (missing ones at the origin); each
// face becomes its corner quads in loop order.
Result<std::unique_ptr<PolyMesh::Impl>> split(const OMesh& m, std::vector<Position> points) {
  // Counts are 64-bit so that the sums below cannot wrap before they are compared with the int
  // limit.
  const uint64_t nv = m.n_vertices();
  const uint64_t ne = m.n_edges();
  const uint64_t nf = m.n_faces();
  uint64_t corners = 0;
  for (std::size_t f = 0; f < nf; ++f) corners += m.valence(FH(static_cast<int>(f)));
  const uint64_t out_vertices = nv + ne + nf;
  // Each old edge becomes two, and each corner adds one edge from an edge point to its face's
  // centre. A single quad gives 2 * 4 + 4 = 12 edges, so 24 halfedges.
  const uint64_t out_halfedges = 2 * (2 * ne + corners);
  if (out_vertices > kMaxHandles || out_halfedges > kMaxHandles || corners > kMaxHandles) {
    return too_large(out_vertices, out_halfedges);
  }
  // New entries are zeroed, which puts the edge and face points at the origin when a caller
  // supplies only the old vertices.
  points.resize(out_vertices);

  // The result grows in its own mesh, so the source stays intact if a face is refused half way.
  auto next = std::make_unique<PolyMesh::Impl>();
  OMesh& out = next->mesh;
  // The last argument is the face count: one quad per old corner.
  out.reserve(out_vertices, out_halfedges / 2, corners);
  for (const Position& p : points) out.add_vertex(point(p));

  const auto edge_point = [&](HH h) { return VH(static_cast<int>(nv) + m.edge_handle(h).idx()); };
  std::vector<VH> quad(4);
  uint64_t child = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    const FH fh(static_cast<int>(f));
    const VH centre(static_cast<int>(nv + ne + f));
    for (HH in : m.fh_range(fh)) {
      // The halfedge into a corner and the one leaving it name the two edge points beside that
      // corner. Going corner, outgoing edge, centre, incoming edge keeps the old face's winding;
      // the first corner of a lone quad gives {0, 4, 8, 7}.
      const HH outgoing = m.next_halfedge_handle(in);
      quad[0] = m.to_vertex_handle(in);
      quad[1] = edge_point(outgoing);
      quad[2] = centre;
      quad[3] = edge_point(in);
      // The number reported on refusal is that of the new quad, not of the old face it came from.
      if (auto complaint = add_face(out, quad)) return refused(child, *complaint);
      ++child;
    }
  }
  return next;
}

// Any failure inside the library (allocation included) ends as a Topology error.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  // The return type is the callable's own, so its lambdas spell theirs out and the Error built
  // here converts to either a Result or an optional.
  try {
    return f();
  } catch (const std::exception& e) {
    return topology(std::string("Exception { what: \"") + e.what() + "\" }");
  }
}

}  // namespace

Result<PolyMesh> to_poly(const Mesh& mesh) {
  const std::size_t v_count = mesh.positions.size();
  std::size_t corner_total = 0;
  for (const auto& face : mesh.faces) corner_total += face.size();

  // Holds every directed edge seen so far, the start in the high 32 bits and the end in the low.
  // Neighbouring faces must run along a shared edge in opposite directions, so a second insert of
  // the same key means a clash.
  std::unordered_set<uint64_t> directed;
  directed.reserve(corner_total);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    if (face.size() <= 2) return Error{error::NonManifold{f}};
    for (std::size_t j = 0; j < face.size(); ++j) {
      const uint32_t d = face[j];
      const uint32_t e = face[(j + 1) % face.size()];
      // Only the start is range-checked, since each corner is the start once. The order of checks
      // decides which error is reported: {1, 1, 9} fails as a repeat before 9 is looked at, while
      // {0, 9, 9} fails on the index.
      if (d >= v_count) return Error{error::FaceIndexOutOfRange{f, d}};
      if (d == e) return Error{error::NonManifold{f}};
      if (!directed.insert((uint64_t{d} << 32) | e).second) return Error{error::NonManifold{f}};
    }
  }

  // Twice the corner total is an upper bound on halfedges, reached when no edge is shared. Past
  // this check each corner index also fits the int casts below.
  if (v_count > kMaxHandles || 2 * uint64_t{corner_total} > kMaxHandles) {
    return too_large(v_count, 2 * uint64_t{corner_total});
  }

  return guarded([&]() -> Result<PolyMesh> {
    PolyMesh poly;
    OMesh& m = PolyAccess::mesh(poly);
    m.reserve(v_count, corner_total, mesh.faces.size());
    for (const Position& p : mesh.positions) m.add_vertex(point(p));
    std::vector<VH> corners;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      corners.clear();
      for (uint32_t i : mesh.faces[f]) corners.emplace_back(static_cast<int>(i));
      // The checks above look at edges only; a face that cannot be linked around a vertex, such as
      // one added at an already closed fan, is refused here.
      if (auto complaint = add_face(m, corners)) return refused(f, *complaint);
    }
    return poly;
  });
}

// Handle indices are written out unchanged, so isolated vertices survive and the faces need no
// remapping.
Result<Mesh> from_poly(const PolyMesh& poly) {
  return guarded([&]() -> Result<Mesh> {
    const OMesh& m = PolyAccess::mesh(poly);
    Mesh out;
    out.positions.reserve(m.n_vertices());
    for (std::size_t v = 0; v < m.n_vertices(); ++v) {
      out.positions.push_back(at(m, VH(static_cast<int>(v))));
    }
    out.faces.reserve(m.n_faces());
    for (std::size_t f = 0; f < m.n_faces(); ++f) {
      std::vector<uint32_t> face;
      for (HH h : m.fh_range(FH(static_cast<int>(f)))) {
        face.push_back(static_cast<uint32_t>(m.to_vertex_handle(h).idx()));
      }
      out.faces.push_back(std::move(face));
    }
    return out;
  });
}

std::optional<Error> catmull_clark(PolyMesh& poly, uint32_t levels) {
  return guarded([&]() -> std::optional<Error> {
    // Stays empty until a level succeeds. poly is replaced only after the last one, so an error at
    // any level leaves the caller's mesh as it was.
    std::unique_ptr<PolyMesh::Impl> work;
    for (uint32_t level = 0; level < levels; ++level) {
      const OMesh& m = work ? work->mesh : PolyAccess::mesh(poly);
      // Without faces there are no edges, and every further level keeps the mesh as is.
      if (m.n_faces() == 0) break;
      // m may refer to the mesh inside work, so the next level must be finished before work is
      // overwritten.
      auto next = split(m, level_points(m));
      if (auto* e = std::get_if<Error>(&next)) return std::move(*e);
      work = std::move(std::get<0>(next));
    }
    if (work) PolyAccess::replace(poly, std::move(work));
    return std::nullopt;
  });
}

std::optional<Error> split_topology(PolyMesh& poly) {
  return guarded([&]() -> std::optional<Error> {
    const OMesh& m = PolyAccess::mesh(poly);
    std::vector<Position> points;
    points.reserve(m.n_vertices());
    for (std::size_t v = 0; v < m.n_vertices(); ++v) points.push_back(at(m, VH(static_cast<int>(v))));
    auto next = split(m, std::move(points));
    if (auto* e = std::get_if<Error>(&next)) return std::move(*e);
    PolyAccess::replace(poly, std::move(std::get<0>(next)));
    return std::nullopt;
  });
}

// Flattens the connectivity into index lists. Each offset list starts with 0 and gains the running
// total after each item, so an item without entries gets an empty range; valences 2 and 3 give 0,
// 2, 5.
PolyView view(const PolyMesh& poly) {
  const OMesh& m = PolyAccess::mesh(poly);
  // The library marks a missing handle with a negative index; this maps it to none.
  const auto index = [](int i) { return i < 0 ? PolyView::none : static_cast<uint32_t>(i); };
  PolyView out;
  const std::size_t nh = m.n_halfedges();
  out.halfedge_heads.resize(nh);
  out.halfedge_faces.resize(nh);
  for (std::size_t h = 0; h < nh; ++h) {
    const HH hh(static_cast<int>(h));
    out.halfedge_heads[h] = index(m.to_vertex_handle(hh).idx());
    out.halfedge_faces[h] = index(m.face_handle(hh).idx());
  }
  const std::size_t nv = m.n_vertices();
  out.vertex_halfedge.resize(nv);
  out.outgoing_offsets.reserve(nv + 1);
  out.outgoing_offsets.push_back(0);
  for (std::size_t v = 0; v < nv; ++v) {
    const VH vh(static_cast<int>(v));
    out.vertex_halfedge[v] = index(m.halfedge_handle(vh).idx());
    for (HH h : m.voh_range(vh)) out.outgoing.push_back(index(h.idx()));
    out.outgoing_offsets.push_back(static_cast<uint32_t>(out.outgoing.size()));
  }
  const std::size_t nf = m.n_faces();
  out.corner_offsets.reserve(nf + 1);
  out.corner_offsets.push_back(0);
  for (std::size_t f = 0; f < nf; ++f) {
    for (HH h : m.fh_range(FH(static_cast<int>(f)))) out.corners.push_back(index(m.to_vertex_handle(h).idx()));
    out.corner_offsets.push_back(static_cast<uint32_t>(out.corners.size()));
  }
  return out;
}

uint32_t diagonal_vertex(const PolyMesh& poly, uint32_t face, uint32_t vertex) {
  const OMesh& m = PolyAccess::mesh(poly);
  if (face >= m.n_faces()) return vertex;
  std::vector<uint32_t> loop;
  for (HH h : m.fh_range(FH(static_cast<int>(face)))) {
    loop.push_back(static_cast<uint32_t>(m.to_vertex_handle(h).idx()));
  }
  if (loop.empty()) return vertex;
  const auto found = std::find(loop.begin(), loop.end(), vertex);
  const std::size_t i = found == loop.end() ? 0 : static_cast<std::size_t>(found - loop.begin());
  // Steps half the loop length, rounded down, and wraps. In a pentagon, position 3 leads to (3 +
  // 2) % 5 = 0; in a triangle the result is just the next corner.
  return loop[(i + loop.size() / 2) % loop.size()];
}

Result<Position> limit_position(const PolyMesh& poly, uint32_t vertex) {
  const OMesh& m = PolyAccess::mesh(poly);
  if (vertex >= m.n_vertices()) {
    return topology("NoVertex { vertex: " + std::to_string(vertex) + " }");
  }
  const VH vh(static_cast<int>(vertex));
  const Position p = at(m, vh);
  std::size_t valence = 0;
  Position edges{};
  Position diagonals{};
  for (HH h : m.voh_range(vh)) {
    ++valence;
    add_to(edges, at(m, m.to_vertex_handle(h)));
    const FH f = m.face_handle(h);
    // A side without a face adds no diagonal although it still counts towards n, so the weights
    // below add up only at interior vertices; project_to_limit skips the others.
    if (f.is_valid()) {
      const uint32_t d = diagonal_vertex(poly, static_cast<uint32_t>(f.idx()), vertex);
      add_to(diagonals, at(m, VH(static_cast<int>(d))));
    }
  }
  // A vertex without edges has no neighbourhood to average over.
  if (valence == 0) return p;
  const float n = count_f32(valence);
  Position out;
  for (int i = 0; i < 3; ++i) {
    // Weights are n² for the vertex, 4 per edge neighbour and 1 per diagonal, together n² + 5n,
    // which is the divisor. With n = 4 that is 16, 4 and 1 over 36.
    out[i] = ((p[i] * (n * n)) + 4.0f * edges[i] + diagonals[i]) / ((5.0f + n) * n);
  }
  return out;
}

std::optional<Error> project_to_limit(PolyMesh& poly) {
  return guarded([&]() -> std::optional<Error> {
    OMesh& m = PolyAccess::mesh(poly);
    // New positions are collected first and written afterwards, because each limit reads its
    // neighbours' positions and must see them unmoved.
    std::vector<std::pair<VH, Position>> moved;
    for (std::size_t v = 0; v < m.n_vertices(); ++v) {
      const VH vh(static_cast<int>(v));
      const HH h = m.halfedge_handle(vh);
      // One look is enough because a boundary vertex stores a boundary halfedge as its outgoing
      // one; an isolated vertex stores none.
      if (!h.is_valid() || !m.face_handle(h).is_valid()) continue;
      auto limit = limit_position(poly, static_cast<uint32_t>(v));
      if (auto* e = std::get_if<Error>(&limit)) return std::move(*e);
      moved.emplace_back(vh, std::get<Position>(limit));
    }
    for (const auto& [vh, p] : moved) m.set_point(vh, point(p));
    return std::nullopt;
  });
}

Result<Mesh> subdivide(const Mesh& mesh, const modifier::Subdivision& subdivision) {
  // Returns before to_poly, so the faces are not validated when there is nothing to do.
  if (subdivision.levels == 0) return mesh;
  auto poly = to_poly(mesh);
  if (auto* e = std::get_if<Error>(&poly)) return std::move(*e);
  PolyMesh& p = std::get<PolyMesh>(poly);
  if (auto e = catmull_clark(p, subdivision.levels)) return std::move(*e);
  // Projection runs once, after the last level, because further refinement has to start from
  // unprojected points.
  if (subdivision.limit_surface == LimitSurface::Project) {
    if (auto e = project_to_limit(p)) return std::move(*e);
  }
  return from_poly(p);
}

}  // namespace evaluator
