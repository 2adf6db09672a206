/*
 * Checks the compiled-in riders: the two lookup tables, the decoded splats and skeletons, the rig
 * texts, the pinned bytes and the generator that makes them. The general checks walk both tables
 * through one helper, so a new row is covered without further work, while the key lists and the
 * hash pins must be edited by hand. The rig check reads the rig text with a small reader of its
 * own and fits a chain to the splats, then measures how many of them that chain can reach. The
 * generator check runs a separate program through the shell and compares its files with the stored
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include <xxhash.h>

#include "common/test_dir.h"
#include "rider/builtin.h"
#include "splats/pose.h"
#include "splats/render/capacity.h"
#include "vsplat/decode.h"
#include "vsplat/install.h"

namespace builtin_test {

namespace {

using splats::Vector;
namespace builtin = rider::builtin;

// The pointers lead into the static tables, not into the temporary spans, so they outlive this
// call. Offered riders come first, then the cast.
std::vector<const builtin::Row*> all_rows() {
  std::vector<const builtin::Row*> rows;
  for (const auto table : {builtin::offered(), builtin::cast()}) {
    for (const builtin::Row& row : table) rows.push_back(&row);
  }
  return rows;
}

TEST(BuiltinRiders, Tables) {
  ASSERT_EQ(builtin::offered().size(), 1u);
  EXPECT_EQ(builtin::offered()[0].key, "reda");
  std::vector<std::string_view> cast;
  for (const builtin::Row& row : builtin::cast()) cast.push_back(row.key);
  EXPECT_EQ(cast, (std::vector<std::string_view>{"ottilie", "dune", "pip", "vex", "marrow", "sol"}));
  // Addresses are compared, so find must hand out the table's own row and not an equal copy.
  EXPECT_EQ(builtin::find("pip"), &builtin::cast()[2]);
  EXPECT_EQ(builtin::find("jackal"), nullptr);
  // Keys match by exact case.
  EXPECT_EQ(builtin::find("Reda"), nullptr);
  EXPECT_FALSE(builtin::find("dune")->rig.has_value());
  EXPECT_FALSE(builtin::find("sol")->rig.has_value());
  EXPECT_EQ(*builtin::find("marrow")->rig,
            "# Tails\n\n## tail\nparent pelvis\nroot -0.08 0.78 0\nmin -inf 0.36 -0.12\nmax -0.12 0.8 0.12\n"
            "bind-min -inf 0.3 -0.13\nbind-max -0.09 0.82 0.13\nsegments 3\nlift 0.2\nlimb-radius 0.1\n"
            "reach 0.2\nstiffness 60\ndamping 6\n");
  for (const builtin::Row* row : all_rows()) {
    if (!row->rig) continue;
    // The rig texts must use bare line feeds and end with one, whatever line endings their source
    // files had.
    EXPECT_EQ(row->rig->find('\r'), std::string_view::npos) << row->key;
    EXPECT_EQ(row->rig->back(), '\n') << row->key;
  }
  EXPECT_TRUE(builtin::find("reda")->rig->starts_with("# Capes\n\n## feathers\nparent pelvis\n"));
}

TEST(BuiltinRiders, EachDecodesRigged) {
  for (const builtin::Row* row : all_rows()) {
    SCOPED_TRACE(std::string(row->key));
    const auto c = vsplat::decode::decode(row->bytes);
    ASSERT_TRUE(c.ok()) << c.error().message();
    EXPECT_EQ(row->bytes[8], 1);
    EXPECT_GE(c->splats.size(), 13000u);
    EXPECT_LE(c->splats.size(), 13400u);
    EXPECT_EQ(c->influences.size(), c->splats.size());
    EXPECT_EQ(c->skeleton.size(), 86u);
    EXPECT_TRUE(c->skeleton.index_of("head").has_value());
    EXPECT_TRUE(c->skeleton.index_of("pelvis").has_value());
    // Four influences and 86 joint rows in the file itself.
    const uint32_t j = row->bytes[16] | (row->bytes[17] << 8);
    // The length is read low byte first, so bytes 0x34 0x12 would mean 0x1234, or 4660 characters,
    // starting at byte 20 of the file.
    const std::string header(row->bytes.begin() + 20, row->bytes.begin() + 20 + j);
    EXPECT_NE(header.find("\"boneIndex\":{\"components\":4,"), std::string::npos);
    EXPECT_NE(header.find("\"joints\":{\"components\":3,\"count\":86,"), std::string::npos);
    // Standing on y = 0, about 1.75 m tall, facing +x with the left side at -z.
    float lo = 1e9f, hi = -1e9f;
    for (const splats::Splat& s : c->splats) {
      lo = std::fmin(lo, s.position.y);
      hi = std::fmax(hi, s.position.y);
    }
    EXPECT_NEAR(lo, 0.0f, 0.01f);
    EXPECT_NEAR(hi, 1.75f, 0.05f);
    for (const splats::Influences& inf : c->influences) {
      float sum = 0;
      for (float w : inf.weights) sum += w;
      EXPECT_NEAR(sum, 1.0f, 0.01f);
      for (std::size_t k = 0; k < 4; ++k) {
        // A slot with zero weight moves nothing, so its bone index is left unchecked; a weighted
        // slot must name one of the 86 bones, 0 to 85.
        if (inf.weights[k] > 0) {
          EXPECT_LT(inf.bones[k], 86);
        }
      }
    }
  }
}

// The bounds and chain settings of a rig text's one tail or cape, read from its lines.
struct RigShape {
  bool cape = false;
  // Infinite defaults mean that a side the text leaves out sets no limit.
  Vector min{-INFINITY, -INFINITY, -INFINITY}, max{INFINITY, INFINITY, INFINITY};
  Vector bind_min{-INFINITY, -INFINITY, -INFINITY}, bind_max{INFINITY, INFINITY, INFINITY};
  Vector root, top_left, top_right;
  std::size_t segments = 4, columns = 3;
  float reach = 0;
};

Vector vector_of(std::istringstream& in) {
  // The numbers are read as words first because stream extraction into a float rejects "-inf",
  // which the rig texts use for open sides, while std::stof accepts it.
  std::string x, y, z;
  in >> x >> y >> z;
  return {std::stof(x), std::stof(y), std::stof(z)};
}

RigShape shape_of(std::string_view text) {
  RigShape shape;
  shape.cape = text.starts_with("# Capes");
  // These record whether the text gave either side of a box, since the tail defaults below apply
  // only when both sides are absent.
  bool region = false, bind = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    // The comma keeps both assignments under the one condition; assignment binds tighter, so the
    // vector is stored before the flag is set.
    if (key == "min") shape.min = vector_of(in), region = true;
    if (key == "max") shape.max = vector_of(in), region = true;
    if (key == "bind-min") shape.bind_min = vector_of(in), bind = true;
    if (key == "bind-max") shape.bind_max = vector_of(in), bind = true;
    if (key == "root") shape.root = vector_of(in);
    if (key == "top-left") shape.top_left = vector_of(in);
    if (key == "top-right") shape.top_right = vector_of(in);
    if (key == "segments") in >> shape.segments;
    if (key == "columns") in >> shape.columns;
    if (key == "reach") in >> shape.reach;
  }
  // A tail without min and max is shaped by the splats with x below -0.2 and y below 1.0. If only
  // min is given, max stays infinite and this default is not used. Capes get no default box.
  if (!shape.cape && !region) shape.max = {-0.2f, 1.0f, INFINITY};
  if (!shape.cape && !bind) shape.bind_max = {-0.12f, INFINITY, INFINITY};
  return shape;
}

bool inside(const Vector& p, const Vector& lo, const Vector& hi) {
  // The box is half open: a point on the low side is inside and one on the high side is outside,
  // so two boxes sharing a face do not both claim a splat on it.
  return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x < hi.x && p.y < hi.y && p.z < hi.z;
}

// A chain through the means of equal groups of the splats, nearest the root first.
std::vector<Vector> fitted(std::vector<Vector> points, const Vector& root, std::size_t segments) {
  // A stable sort keeps splats at equal distance in file order, so the same file gives the same
  // groups and the same chain.
  std::stable_sort(points.begin(), points.end(), [&](const Vector& a, const Vector& b) {
    return vector::length(a - root) < vector::length(b - root);
  });
  std::vector<Vector> chain = {root};
  if (points.empty()) return chain;
  // Rounding up keeps the number of groups from exceeding the segments: 10 points in 4 segments
  // give groups of 3, 3, 3 and 1. Very few points can give fewer groups, as 5 points in 4 segments
  // make only 2, 2 and 1, so callers check the chain's length.
  const std::size_t chunk = (points.size() + segments - 1) / segments;
  for (std::size_t at = 0; at < points.size(); at += chunk) {
    Vector sum{};
    const std::size_t end = std::min(points.size(), at + chunk);
    for (std::size_t i = at; i < end; ++i) sum += points[i];
    // The last group may be short, so the mean divides by its real size and not by the chunk.
    chain.push_back(sum / static_cast<float>(end - at));
  }
  return chain;
}

// The distance to a chain is the smallest distance to one of its segments. A chain holding only
// its root has no segment and gives infinity, which no finite reach covers.
float distance_to(const std::vector<Vector>& chain, const Vector& p) {
  float best = INFINITY;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const Vector ab = chain[i + 1] - chain[i];
    float t = vector::dot(p - chain[i], ab) / vector::dot(ab, ab);
    // Clamping holds the nearest point on the segment: for a segment 2 long and a point 3 along
    // it, t is 6 / 4 = 1.5 and becomes 1, the far end.
    t = std::clamp(t, 0.0f, 1.0f);
    best = std::fmin(best, vector::length(p - (chain[i] + ab * t)));
  }
  return best;
}

// Every tail and cape column has splats to shape it and splats within its reach to bind.
// Each passes the rider test with room to spare: its drawing cost well inside the budget and
// its largest splat well inside the renderer's scale bound.
TEST(BuiltinRiders, WellInsideTheDrawingBounds) {
  for (const builtin::Row* row : all_rows()) {
    SCOPED_TRACE(std::string(row->key));
    const auto c = vsplat::install::read_rider(row->bytes);
    ASSERT_TRUE(c.ok()) << c.error().message();
    const double cost = splats::render::drawing_cost(c->splats, splats::vertical_extent(c->splats).height);
    float largest = 0;
    for (const splats::Splat& s : c->splats) largest = std::max({largest, s.scale.x, s.scale.y, s.scale.z});
    std::printf("%-8s %zu splats, drawing cost %.3f, largest scale %.4f m\n", std::string(row->key).c_str(),
                c->splats.size(), cost, largest);
    // The factors are the margin: the cost must stay under an eighth of the budget and the largest
    // scale under a hundredth of its bound.
    EXPECT_LT(cost * 8, splats::render::kCostBudget);
    EXPECT_LT(largest * 100, splats::render::kMaxSplatScale);
  }
}

TEST(BuiltinRiders, RigRegionsHoldSplats) {
  for (const builtin::Row* row : all_rows()) {
    if (!row->rig) continue;
    SCOPED_TRACE(std::string(row->key));
    const RigShape shape = shape_of(*row->rig);
    const auto c = vsplat::decode::decode(row->bytes);
    ASSERT_TRUE(c.ok());
    // A tail is handled as a single column, so the loops below serve both kinds, and a cape has at
    // least one.
    const std::size_t columns = shape.cape ? std::max<std::size_t>(shape.columns, 1) : 1;
    std::vector<std::vector<Vector>> shaping(columns);
    std::vector<Vector> binding;
    for (const splats::Splat& s : c->splats) {
      // The bind box is tested before the shaping box can skip the splat, because the two boxes
      // are independent and a splat may lie in one, both or neither.
      if (inside(s.position, shape.bind_min, shape.bind_max)) binding.push_back(s.position);
      if (!inside(s.position, shape.min, shape.max)) continue;
      std::size_t column = 0;
      if (shape.cape && columns > 1) {
        const Vector span = shape.top_right - shape.top_left;
        // The splat is projected onto the cape's top edge and scaled to column steps. With 3
        // columns, a splat 0.3 of the way across gives 0.6 and rounds to column 1; the clamp puts
        // splats beyond either corner in the outer columns.
        float across = vector::dot(s.position - shape.top_left, span) / vector::dot(span, span) *
                       static_cast<float>(columns - 1);
        across = std::clamp(across, 0.0f, static_cast<float>(columns - 1));
        column = static_cast<std::size_t>(std::round(across));
      }
      shaping[column].push_back(s.position);
    }
    EXPECT_GT(binding.size(), 200u);
    for (std::size_t col = 0; col < columns; ++col) {
      SCOPED_TRACE(col);
      EXPECT_GT(shaping[col].size(), 100u);
      // Column roots are spread evenly from corner to corner, at 0, 0.5 and 1 for 3 columns. A
      // lone column hangs from the middle of the edge, which also avoids dividing by zero.
      const float t = columns > 1 ? static_cast<float>(col) / static_cast<float>(columns - 1) : 0.5f;
      const Vector root = shape.cape ? shape.top_left + (shape.top_right - shape.top_left) * t : shape.root;
      const std::vector<Vector> chain = fitted(shaping[col], root, shape.segments);
      ASSERT_EQ(chain.size(), shape.segments + 1);
      std::size_t near = 0;
      for (const Vector& p : shaping[col]) {
        if (inside(p, shape.bind_min, shape.bind_max) && distance_to(chain, p) <= shape.reach) ++near;
      }
      // Nearly all the splats that shape the chain lie within its reach.
      EXPECT_GT(near, shaping[col].size() * 95 / 100);
    }
  }
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hash covers all of a rider's bytes, so a change in the generator's output, however small,
// fails here until the pin is updated.
TEST(BuiltinRiders, PinnedContent) {
  const std::pair<std::string_view, uint64_t> pins[] = {
      {"reda", 14941489792039109128ull},    {"ottilie", 1344645055591459616ull},
      {"dune", 7802635095951940736ull},     {"pip", 14730929257069005832ull},
      {"vex", 14725888041401710734ull},     {"marrow", 2216764291373095844ull},
      {"sol", 5864994601201858771ull},
  };
  for (const auto& [key, hash] : pins) {
    const builtin::Row* row = builtin::find(key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(XXH3_64bits(row->bytes.data(), row->bytes.size()), hash) << key;
  }
}

TEST(BuiltinRiders, GeneratorIsRepeatable) {
  const common::testing::TestDir scratch("dovr-gen-riders");
  const std::filesystem::path& base = scratch.path();
  // The first target is nested under a folder that this test does not make, so the generator has
  // to create missing parents itself.
  for (const char* run : {"a/new", "b"}) {
    const std::filesystem::path out = base / "out.txt";
    const std::string command = std::string(DOVR_GEN_RIDERS) + " '" + (base / run).string() + "' > '" +
                                out.string() + "' 2>&1";
    std::filesystem::create_directories(base);
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Both output streams go to this file, so an empty one means the generator ran without
    // printing a word. The next run overwrites it, hence the check inside the loop.
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
  }
  for (const builtin::Row* row : all_rows()) {
    const std::string name = std::string(row->key) + ".vsplat";
    const std::vector<uint8_t> a = read_file(base / "a/new" / name);
    EXPECT_EQ(a, read_file(base / "b" / name)) << name;
    // Giving both ends of both ranges makes files of different length unequal, where a
    // three-iterator call would read past a shorter one.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), row->bytes.begin(), row->bytes.end())) << name;
  }
}

}  // namespace

}  // namespace builtin_test
