/*
 * Exercises the PLY reader and writer, first on small files built in memory and then on real
 * models. The in-memory tests pin down exact error texts, header rules, float narrowing, the
 * splitting of long faces and the writer's refusals, mostly by writing a mesh and reading it back.
 * The last test compares vertex and face counts with the assimp command-line tool, both for
 * installed models and for files written here, and is skipped where the package or the tool is
 * absent.
 */
#include "meshdoc/ply.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/test_dir.h"
#include "meshdoc/model.h"

namespace mesh {
namespace ply_test {
namespace {

// The span borrows the characters. A temporary string passed in lives to the end of the full
// expression, by which time from_ply has returned.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Folds success and failure into one string, so a table can expect ok beside the error texts.
std::string read_error(std::string_view text) {
  auto r = CageMesh::from_ply(bytes_of(text));
  return r ? "ok" : r.error().message();
}

// Three vertices and one face in ASCII, with no body, so that each case appends its own.
const std::string kHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

// The second body puts the values on other lines than the header suggests and ends without a line
// feed; it must still read, because the reader goes by tokens and not by lines.
TEST(PlyFiles, AsciiTriangle) {
  auto m = CageMesh::from_ply(bytes_of(kHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->positions, (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(m->faces.nested(), (std::vector<std::vector<uint32_t>>{{0, 1, 2}}));
  // Line breaks carry no meaning; carriage returns and tabs are white space.
  EXPECT_TRUE(CageMesh::from_ply(bytes_of(kHeader + "0 0 0 1 0\r\n0\t0 1 0 3 0 1 2")));
}

// Several rows depend on the order of checks. The \xff row has a correct first line but fails the
// UTF-8 test that comes earlier. In the row with x among the numbers, entries 0 and 1 read whole
// and entry 2 stops at its second token, hence entry 2 of 3. The row declaring 3000000000000
// vertices must fail at entry 1 without first reserving room for them, and the last row declares a
// list of 4294967295 items with no bytes behind it.
TEST(PlyFiles, EveryErrorText) {
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "PLY header has no `end_header` line"},
      {"ply\nend_h", "PLY header has no `end_header` line"},
      {"ply\nformat ascii 1.0\nend_header", "PLY header has no `end_header` line"},
      {"PLY\nformat ascii 1.0\nend_header\n", "not a PLY file: missing `ply` magic line"},
      {"ply\ncomment \xff\nend_header\n", "not a PLY file: missing `ply` magic line"},
      {"ply\nend_header\n", "PLY header has no `format` line"},
      {"ply\nformat binary_big_endian 1.0\nend_header\n",
       "unsupported PLY format `binary_big_endian`, expected ascii or binary_little_endian"},
      {"ply\nformat\nend_header\n", "malformed PLY header line `format`"},
      {"ply\nformat ascii 1.0\nelement vertex\nend_header\n", "malformed PLY header line `element vertex`"},
      {"ply\nformat ascii 1.0\nelement vertex -1\nend_header\n", "malformed PLY header line `element vertex -1`"},
      {"ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\nend_header\n",
       "malformed PLY header line `element vertex 99999999999999999999999`"},
      {"ply\nformat ascii 1.0\nproperty float x\nend_header\n", "malformed PLY header line `property float x`"},
      {"ply\nformat ascii 1.0\nelement v 1\nproperty float\nend_header\n", "malformed PLY header line `property float`"},
      {"ply\nformat ascii 1.0\nelement v 1\nproperty list uchar int\nend_header\n",
       "malformed PLY header line `property list uchar int`"},
      {"ply\nformat ascii 1.0\n  bogus line  \nend_header\n", "malformed PLY header line `bogus line`"},
      {"ply\nformat ascii 1.0\nelement f 1\nproperty list uchar integer vertex_index\nend_header\n",
       "unknown PLY property type `integer`"},
      {"ply\nformat ascii 1.0\nelement f 0\nproperty list uchar int32 vertex_index\nend_header\n",
       "PLY file has no `vertex` element"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float Z\nend_header\n",
       "PLY `vertex` element has no `z` property"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar float x\nend_header\n",
       "PLY `vertex` element has no `x` property"},
      {kHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "PLY face references vertex index 3, but the file has 3 vertices"},
      {kHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1", "PLY body ended early inside element `face` entry 0 of 1"},
      {kHeader + "0 0 0\n1 0 0\n0 x 0\n3 0 1 2", "PLY body ended early inside element `vertex` entry 2 of 3"},
      {kHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 -5\n", "ok"},  // -5 saturates to 0
      {"ply\nformat ascii 1.0\nelement vertex 3000000000000\nproperty float x\nproperty float y\nproperty float z\n"
       "end_header\n1 2 3\n",
       "PLY body ended early inside element `vertex` entry 1 of 3000000000000"},
      {"ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uint uint vertex_indices\nend_header\n" + std::string(12, '\0') +
           std::string("\xff\xff\xff\xff", 4),
       "PLY body ended early inside element `face` entry 0 of 1"},
  };
  // The input is streamed as the failure message, since the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.expected) << c.text;
  EXPECT_EQ(PlyError::truncated("face", 0, 1).debug(), "Truncated { element: \"face\", entry: 0, expected: 1 }");
}

// In the first case the search stops at the comment, so the element line after it counts as body
// and no vertex element is known. The second file puts faces before vertices and places a list
// between nx and x.
TEST(PlyFiles, HeaderRules) {
  // A comment holding end_header ends the header after that line.
  EXPECT_EQ(read_error("ply\nformat ascii 1.0\ncomment end_header here\nelement vertex 1\n"), "PLY file has no `vertex` element");
  // An extra property before x; a vertex element after the face element.
  auto m = CageMesh::from_ply(bytes_of(
      "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar uint vertex_index\nproperty list uchar uint vertex_indices\n"
      "element vertex 3\nproperty float nx\nproperty list uchar float skip\nproperty float x\nproperty double y\n"
      "property float z\nend_header\n3 0 1 2 2 1 0\n9 0 1 2 3\n9 1 0 4 5 6\n9 2 0 0 7 8 9\n"));
  ASSERT_TRUE(m) << m.error().message();
  // In the row 9 1 0 4 5 6, nx is 9, the list has length 1 and holds 0, and x, y, z are 4, 5, 6.
  // Counting the list as a slot, or leaving its items unread, would shift the coordinates.
  EXPECT_EQ(m->positions, (std::vector<std::array<float, 3>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  // The row 3 0 1 2 2 1 0 fills both index lists of one entry, so it becomes two faces, in
  // property order.
  EXPECT_EQ(m->faces.nested(), (std::vector<std::vector<uint32_t>>{{0, 1, 2}, {1, 0}}));
  EXPECT_EQ(*ply::parse_scalar_type("float64"), ply::ScalarType::Float64);
  EXPECT_EQ(ply::parse_scalar_type("").error().message(), "unknown PLY property type ``");
  // Values beyond f32 become infinities.
  auto big = CageMesh::from_ply(bytes_of(
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty double x\nproperty double y\nproperty double z\nend_header\n"
      "1e300 -1e300 1e-300\n"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->positions[0][0], INFINITY);
  EXPECT_EQ(big->positions[0][1], -INFINITY);
  // 1e-300 is too small for a float and rounds to zero, while the two values above pass the upper
  // limit and keep their signs.
  EXPECT_EQ(big->positions[0][2], 0.0f);
}

TEST(PlyFiles, WriterAndLongFaces) {
  CageMesh tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}};
  const std::vector<uint8_t> bytes = *tri.to_ply();
  const std::string header =
      "ply\nformat binary_little_endian 1.0\ncomment written by polyforge\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\nproperty list uchar uint vertex_indices\nend_header\n";
  // Three vertices of three 4-byte floats make 36 bytes; the face takes one length byte and three
  // 4-byte corners, 13 in all.
  ASSERT_EQ(bytes.size(), header.size() + 36 + 13);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
  EXPECT_EQ(*CageMesh::from_ply(bytes), tri);

  // A face of 300 corners has to be split, while the empty and the two-corner face after it must
  // come through unchanged.
  CageMesh poly;
  std::vector<uint32_t> face;
  for (uint32_t i = 0; i < 300; ++i) {
    poly.positions.push_back({static_cast<float>(i), 0, 0});
    face.push_back(i);
  }
  poly.faces.push_back(face);
  poly.faces.push_back({});
  poly.faces.push_back({7, 8});
  auto back = CageMesh::from_ply(*poly.to_ply());
  ASSERT_TRUE(back) << back.error().message();
  // Two pieces of the long face, then the empty face, then the pair.
  ASSERT_EQ(back->faces.size(), 4u);
  EXPECT_EQ(back->faces[0].size(), 255u);
  // The second piece holds corners 0 and 254 again, followed by the 45 corners from 255 to 299.
  EXPECT_EQ(back->faces[1].size(), 47u);
  EXPECT_EQ(back->faces[1][0], 0u);
  EXPECT_EQ(back->faces[1][1], 254u);
  EXPECT_TRUE(back->faces[2].empty());
  // Splitting changes the face list but not the triangles or their order. The long face gives 300
  // - 2 = 298 of them, and the two short faces give none.
  EXPECT_EQ(back->triangle_indices(), poly.triangle_indices());
  EXPECT_EQ(back->triangle_indices().size(), 298u * 3);

  EXPECT_EQ((CageMesh{{}, {{4, 5, 6, 7}}}).triangle_indices(), (std::vector<uint32_t>{4, 5, 6, 4, 6, 7}));
  EXPECT_TRUE((CageMesh{{}, {{1, 2}}}).triangle_indices().empty());

  // The document wraps the mesh as one object, with the given name, in a single scene called Main.
  // A reader failure comes back with the same text.
  auto doc = Document::from_ply(bytes, "part");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->scenes.size(), 1u);
  EXPECT_EQ(doc->scenes[0].name, "Main");
  ASSERT_EQ(doc->scenes[0].objects.size(), 1u);
  EXPECT_EQ(doc->scenes[0].objects[0].name, "part");
  EXPECT_EQ(doc->scenes[0].objects[0].faces, tri.faces.nested());
  EXPECT_EQ(Document::from_ply(bytes_of("ply\n"), "x").error().message(), "PLY header has no `end_header` line");
}

// Covers the bound on both sides: an index equal to the position count is refused, and an empty
// face is accepted even with no positions at all. When several corners are wrong, the first one in
// order is reported, so 0, 1, 4294967295 against one position names index 1.
TEST(PlyFiles, WriterRefusesCornersPastThePositions) {
  std::vector<uint32_t> long_face;
  // The bad corner is the last of 301 and would land in the second piece. The error must still
  // name face 1, the place in the caller's list.
  for (uint32_t i = 0; i <= 300; ++i) long_face.push_back(i);  // 300 is one past the positions
  const struct {
    std::size_t positions;
    std::vector<std::vector<uint32_t>> faces;
    const char* expected;
  } cases[] = {
      {3, {{0, 1, 2}, {2, 1}, {}}, "ok"},
      {0, {{}}, "ok"},
      {3, {{0, 1, 3}}, "PLY face 0 references vertex index 3, but the mesh has 3 vertices"},
      {1, {{0, 1, 4294967295u}}, "PLY face 0 references vertex index 1, but the mesh has 1 vertices"},
      {3, {{0, 1, 2}, {2, 1, 0}, {0, 4294967295u, 7}}, "PLY face 2 references vertex index 4294967295, but the mesh has 3 vertices"},
      {0, {{0}}, "PLY face 0 references vertex index 0, but the mesh has 0 vertices"},
      {300, {{0, 1, 2}, long_face}, "PLY face 1 references vertex index 300, but the mesh has 300 vertices"},
  };
  for (const auto& c : cases) {
    CageMesh m;
    m.positions.resize(c.positions);
    // The same faces go through both overloads, once as a FaceList and once as nested vectors, and
    // must give the same result and the same bytes.
    m.faces = FaceList::from_nested(c.faces);
    const auto written = m.to_ply();
    EXPECT_EQ(written ? "ok" : written.error().message(), c.expected);
    const auto nested = ply::write_ply(m.positions, c.faces);
    EXPECT_EQ(nested ? "ok" : nested.error().message(), c.expected);
    if (written) {
      EXPECT_EQ(*written, *nested);
      EXPECT_TRUE(CageMesh::from_ply(*written));
    }
  }
  EXPECT_EQ(PlyError::unwritable_face(2, 9, 3).debug(), "UnwritableFace { face: 2, index: 9, count: 3 }");
}

// --- Real files: Debian's assimp test models, checked against `assimp info -r`. ---

std::optional<std::string> run(const std::string& command) {
  // Collects standard output only, so callers redirect the error stream themselves. A command that
  // cannot start, exits with a nonzero status or is killed gives nothing, even if it printed
  // something before.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

std::string shell_quoted(const std::string& path) {
  std::string out = "'";
  // Within single quotes the shell treats every character as plain, except the quote itself. That
  // one closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Counts {
  std::size_t vertices = 0, faces = 0;
};

std::optional<Counts> assimp_counts(const std::string& path) {
  // The -r flag asks for a raw import without post-processing, which could change the counts.
  const auto out = run("assimp info " + shell_quoted(path) + " -r 2>/dev/null");
  if (!out) return std::nullopt;
  Counts c;
  bool v = false, f = false;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests for a prefix, and 9 is the length of the label including its
    // colon. The flag records whether a number followed.
    if (line.rfind("Vertices:", 0) == 0) v = static_cast<bool>(std::istringstream(line.substr(9)) >> c.vertices);
    if (line.rfind("Faces:", 0) == 0) f = static_cast<bool>(std::istringstream(line.substr(6)) >> c.faces);
  }
  // Both numbers are required, so output in another layout shows up as a failure to read and not
  // as a count of zero.
  if (!v || !f) return std::nullopt;
  return c;
}

// A file that cannot be opened gives an empty vector, which from_ply then reports as a header
// without end.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PlyRealFiles, AssimpTestModelsAndOurOutput) {
  // dpkg -L fails when the package is not installed, which run turns into an empty result and so
  // into a skip.
  const auto listing = run("dpkg -L assimp-testmodels 2>/dev/null");
  if (!listing) GTEST_SKIP() << "the assimp-testmodels package is not installed";
  if (!run("command -v assimp >/dev/null 2>&1")) GTEST_SKIP() << "the assimp tool (assimp-utils) is not installed";
  std::vector<std::string> files;
  std::istringstream lines(*listing);
  for (std::string line; std::getline(lines, line);) {
    // The listing also names directories, so the extension alone is not enough.
    if (line.size() > 4 && line.substr(line.size() - 4) == ".ply" && std::filesystem::is_regular_file(line)) {
      files.push_back(line);
    }
  }
  // With the package present, finding no model is a failure and not a reason to skip.
  ASSERT_FALSE(files.empty());
  // Files that break the format's rules fail with this reader's error, whatever assimp
  // makes of them.
  const std::map<std::string, std::string> expected_errors{
      {"empty.ply", "PLY header has no `end_header` line"},
      // A header line without the `comment` word.
      // The vertex element declares a list that its lines do not hold.
      {"issue623.ply", "PLY body ended early inside element `vertex` entry 16 of 24"},
      // The binary body is 69 bytes shorter than its 70051 vertices need.
      {"pond.0.ply", "PLY body ended early inside element `vertex` entry 70048 of 70051"},
      {"Wuson.ply", "malformed PLY header line `Created by Blender3D 247 - www.blender.org, source file:`"},
  };
  std::size_t read = 0;
  for (const std::string& path : files) {
    const std::string name = std::filesystem::path(path).filename().string();
    auto ours = CageMesh::from_ply(slurp(path));
    // Listed files must fail with exactly the given text; one that starts to read is reported here
    // too. They are left out of the comparison with assimp and of the read count.
    if (auto it = expected_errors.find(name); it != expected_errors.end()) {
      EXPECT_FALSE(ours) << path;
      if (!ours) {
        EXPECT_EQ(ours.error().message(), it->second) << path;
      }
      continue;
    }
    ASSERT_TRUE(ours) << path << ": " << ours.error().message();
    const auto theirs = assimp_counts(path);
    ASSERT_TRUE(theirs) << "assimp could not read " << path;
    EXPECT_EQ(ours->positions.size(), theirs->vertices) << path;
    EXPECT_EQ(ours->faces.size(), theirs->faces) << path;
    ++read;
  }
  // Guards against a run in which each file was on the error list and nothing was compared.
  EXPECT_GE(read, 1u);

  // The scratch object has to outlive dir, which is a reference obtained from it.
  const common::testing::TestDir scratch("dovr-ply");
  const std::filesystem::path& dir = scratch.path();
  const Shape sphere{ShapeKind{ShapeKind::Sphere{1}}, std::nullopt};
  CageMesh polygon;
  std::vector<uint32_t> ring;
  for (uint32_t i = 0; i < 300; ++i) {
    // 6.2831855 is a full turn in radians, so the 300 corners are spread evenly around a unit
    // circle. One face of that size forces the writer to split it.
    const float a = static_cast<float>(i) * 6.2831855f / 300.0f;
    polygon.positions.push_back({std::cos(a), std::sin(a), 0});
    ring.push_back(i);
  }
  polygon.faces.push_back(ring);
  for (const auto& [file, mesh] : {std::pair{"sphere.ply", sphere.tessellate(0.01f)}, std::pair{"polygon300.ply", polygon}}) {
    const std::string path = (dir / file).string();
    const std::vector<uint8_t> bytes = mesh.to_ply().value();
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before slurp and assimp open it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    auto back = CageMesh::from_ply(slurp(path));
    ASSERT_TRUE(back) << path;
    // Triangles are compared rather than faces, because the polygon comes back as two faces.
    EXPECT_EQ(back->triangle_indices(), mesh.triangle_indices()) << path;
    const auto theirs = assimp_counts(path);
    ASSERT_TRUE(theirs) << "assimp could not read " << path;
    EXPECT_EQ(back->positions.size(), theirs->vertices) << path;
    // The counts of the mesh read back are used, not those of the original: the polygon has one
    // face in memory but two in the file.
    EXPECT_EQ(back->faces.size(), theirs->faces) << path;
  }
}

}  // namespace
}  // namespace ply_test
}  // namespace mesh
