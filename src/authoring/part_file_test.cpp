/*
 * Checks part files in both directions: text to entries, entries to a Part, and back to text.
 * chain_of and chain_line_fails wrap lines in a Chains section with one entry, and written gives
 * the text of a single entry. Tests of a whole file go through Part::from_text, with two_splats in
 * place of a splat file where the splats themselves do not matter. Many expectations are exact
 * strings, so a change to key order, defaults or number format shows up here.
 */
#include "authoring/part_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace part_file_test {

namespace {

using dabframe::BoneEntry;
using dabframe::ChainEntry;
using dabframe::ChainShape;
using dabframe::ChainShapeKind;
using dabframe::HideEntry;
using dabframe::Part;
using dabframe::PartFile;
using dabframe::PartFileError;
using dabframe::PartInfo;
using dabframe::PartSkin;
using splats::Influences;
using splats::Splat;
using splats::TailLineError;
using splats::Vector;

constexpr float inf = std::numeric_limits<float>::infinity();

// A failed parse is recorded as a test failure and an empty file is returned, so the caller must
// not rely on entries being there.
PartFile parse_ok(const std::string& text) {
  auto r = PartFile::parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? std::move(r).value() : PartFile{};
}

// The line error inside a failed parse.
const TailLineError* line_error(const datafile::ParseError& e) {
  const auto* at = std::get_if<datafile::ParseError::SectionAt>(&e.variant());
  // Null when the error has no section position or its source is of another type.
  return at ? dynamic_cast<const TailLineError*>(at->source.get()) : nullptr;
}

// Returns a copy because the error belongs to the local result. If the line was accepted after
// all, the unknown key "" is returned, which matches none of the expected errors.
TailLineError chain_line_fails(const std::string& line) {
  auto r = PartFile::parse("# Chains\n## c\n" + line + "\n");
  EXPECT_FALSE(r.ok()) << line;
  if (r.ok()) return TailLineError::unknown_key("");
  const TailLineError* e = line_error(r.error());
  EXPECT_NE(e, nullptr) << r.error().message();
  return e ? *e : TailLineError::unknown_key("");
}

// Returns a copy, since the file that owns the entry ends with this function.
ChainEntry chain_of(const std::string& body) {
  const PartFile file = parse_ok("# Chains\n## c\n" + body);
  const ChainEntry* c = file.sections.chains.get("c");
  EXPECT_NE(c, nullptr);
  return c ? *c : ChainEntry{};
}

std::string written(const auto& entry) {
  std::string out;
  entry.serialize(out);
  return out;
}

// Two splats that differ in position, so a comparison also notices a changed order.
std::vector<Splat> two_splats() {
  Splat a;
  a.position = {0.1f, 1, 0};
  a.color = {1, 0, 0, 1};
  Splat b = a;
  b.position = {0.2f, 1.1f, 0.05f};
  return {a, b};
}

TEST(PartFile, TheOnePartEntryIsRequired) {
  // Free text under the header is not an entry; only a "##" line starts one. The chain has a
  // shape, so splats are not what is lacking.
  auto none = Part::from_text("# Part\nonly free text\n\n# Chains\n## c\ndensity 30\npoints 0 0 0 1 0 0\n", {}, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), PartFileError::Kind::NoPart);
  EXPECT_EQ(none.error().message(), "the file has no `# Part` block");

  // Two entries under one header and one entry under each of two headers count the same, since
  // sections of one name add up.
  for (const char* text : {"# Part\n## a\n## b\n", "# Part\n## a\n\n# Part\n## b\n"}) {
    auto many = Part::from_text(text, two_splats(), {});
    ASSERT_FALSE(many.ok()) << text;
    EXPECT_EQ(many.error().kind(), PartFileError::Kind::ManyParts);
    EXPECT_EQ(many.error().count(), 2u);
    EXPECT_EQ(many.error().message(), "the file has 2 `# Part` blocks, it needs one");
  }
}

TEST(PartFile, PartEntryKeys) {
  auto bare = Part::from_text("# Part\n## cap\n", two_splats(), {});
  ASSERT_TRUE(bare.ok()) << bare.error().message();
  EXPECT_EQ(bare->name, "cap");
  // The arguments are root blend, then reach: the defaults of PartInfo.
  EXPECT_EQ(bare->skin, PartSkin::chains(0.5f, 0.25f));

  // "Named" is not a skin word; "Skin" is not the skin key but an extra pair.
  auto capital = PartFile::parse("# Part\n## p\nskin Named\n");
  ASSERT_FALSE(capital.ok());
  EXPECT_EQ(capital.error().message(), "line 3: skin: cannot read \"Named\"");
  const PartFile file = parse_ok("# Part\n## p\nSkin named\nreach 2\nroot-blend +0.25\ndriver tentacle\nnote a b\nnote c\n");
  const PartInfo& info = file.sections.part.items[0].value;
  // Still true although the text says "Skin named", because that line was taken as an extra pair.
  EXPECT_TRUE(info.skinned_by_chain);
  EXPECT_TRUE(info.tentacle_driver);
  EXPECT_EQ(info.reach, 2);
  EXPECT_EQ(info.root_blend, 0.25f);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Order, repeated keys and the space inside a value are all kept.
  EXPECT_EQ(info.extra, (Pairs{{"Skin", "named"}, {"note", "a b"}, {"note", "c"}}));
  // Known keys come first and in a fixed order, so "Skin named" moves from the first place to
  // behind the driver. The plus sign of "+0.25" is not kept.
  EXPECT_EQ(written(info), "skin chain\nreach 2\nroot-blend 0.25\ndriver tentacle\nSkin named\nnote a b\nnote c\n");

  auto driver = PartFile::parse("# Part\n## p\ndriver spring\n");
  ASSERT_FALSE(driver.ok());
  EXPECT_EQ(driver.error().message(), "line 3: driver: cannot read \"spring\"");
}

TEST(PartFile, NamedSkinNeedsThePalette) {
  const std::string text = "# Part\n## p\nskin named\n";
  auto without = Part::from_text(text, two_splats(), {});
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().kind(), PartFileError::Kind::NamedWithoutPalette);
  EXPECT_EQ(without.error().message(), "part p is skinned by name, but no splat file with a palette was given");

  // Holds one Influences while two splats are given, so the success below shows that the mismatch
  // gets through to_part.
  const PartSkin::Palette palette{{"head", "neck_01"}, {Influences{{1, 0, 0, 0}, {0, 1, 0, 0}}}};
  auto with = Part::from_text(text, two_splats(), palette);
  ASSERT_TRUE(with.ok());
  // Counts are checked when composing, not here.
  EXPECT_EQ(with->skin, PartSkin::palette(palette));
  // A chain-skinned part drops a palette unread.
  auto chains = Part::from_text("# Part\n## p\n", two_splats(), palette);
  ASSERT_TRUE(chains.ok());
  EXPECT_NE(chains->skin.as_chains(), nullptr);
}

TEST(PartFile, BadValuesNameTheWordOrTheWholeValue) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  // Which text is reported depends on where reading stops. "0 0 x" fails at the word x, so only
  // that word is named. "0 0 0 1 0" consists of good numbers, but five of them do not make points,
  // so the whole value is named. The last two lines show the same rule for spring settings.
  const Case cases[] = {
      {"points 0 0 0 1 0", "points", "0 0 0 1 0"},
      {"points 0 0 x", "points", "x"},
      {"color 1 0", "color", "1 0"},
      {"color 1 0 0 1", "color", "1 0 0 1"},
      {"radius 1 2 3", "radius", "1 2 3"},
      {"radius", "radius", ""},
      {"radius thin", "radius", "thin"},
      {"width 0x10", "width", "0x10"},
      {"density nan(1)", "density", "nan(1)"},
      {"density 1,5", "density", "1,5"},
      {"shape Tube", "shape", "Tube"},
      {"gravity 0 -9.81", "gravity", "0 -9.81"},
      {"stiffness ++1", "stiffness", "++1"},
  };
  for (const Case& c : cases) {
    const TailLineError e = chain_line_fails(c.line);
    EXPECT_EQ(e, TailLineError::bad_value(c.key, c.value)) << c.line;
  }
  // A chain refuses unknown keys, where the Part entry would keep them. The second case shows that
  // capitals count.
  EXPECT_EQ(chain_line_fails("colour 1 0 0"), TailLineError::unknown_key("colour"));
  EXPECT_EQ(chain_line_fails("Points 0 0 0"), TailLineError::unknown_key("Points"));
}

TEST(PartFile, ChainValues) {
  const ChainEntry red = chain_of("color 1 0 0\n");
  ASSERT_TRUE(red.shape);
  // Three numbers fill both halves of the color; six are taken as they stand.
  EXPECT_EQ(red.shape->color, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(chain_of("color 1 0 0 0 0 1\n").shape->color, (std::array<float, 6>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(chain_of("radius 0.05\n").shape->radius, (std::array<float, 2>{0.05f, 0.05f}));
  EXPECT_EQ(chain_of("width 0.1 .5\n").shape->width, (std::array<float, 2>{0.1f, 0.5f}));

  // The first points line is replaced, but its "+4", "5." and "-6e0" still have to be readable, or
  // the entry would fail. A key with no value, as parent here, gives an empty string.
  const ChainEntry c = chain_of("parent\npoints 1 2 3 +4 5. -6e0\nstiffness 50\npoints 0 0 0 0 1 0\nwind 1 0 0\n");
  EXPECT_EQ(c.parent, "");
  EXPECT_EQ(c.points, (std::vector<Vector>{{0, 0, 0}, {0, 1, 0}}));  // the later line wins
  EXPECT_EQ(c.springs.stiffness, 50);
  EXPECT_EQ(c.springs.wind, (Vector{1, 0, 0}));
  // Parent, points and spring settings do not create a shape.
  EXPECT_FALSE(c.shape);
  // No numbers at all is a valid points line, as zero is a multiple of three.
  EXPECT_TRUE(chain_of("points\n").points.empty());

  // A lone density makes a tube with every other default.
  const ChainEntry dense = chain_of("density 30\n");
  ChainShape expected;
  expected.density = 30;
  ASSERT_TRUE(dense.shape);
  // Compares the whole shape, so every field except the density must have its default.
  EXPECT_EQ(*dense.shape, expected);
  EXPECT_EQ(dense.shape->kind, ChainShapeKind::Tube);
}

TEST(PartFile, LineErrorsCarryTheFileLine) {
  // Line 12 of the file, after two blank lines inside the entry.
  const std::string text =
      "# Part\n"           // 1
      "## tail\n"          // 2
      "\n"                 // 3
      "# Chains\n"         // 4
      "## t\n"             // 5
      "parent pelvis\n"    // 6
      "points 0 0 0 1 0 0\n"  // 7
      "\n"                 // 8
      "density 40\n"       // 9
      "\n"                 // 10
      "jitter 0\n"         // 11
      "radius thin\n"      // 12
      "stretch 2\n";       // 13
  // The bad line is neither the first nor the last of its entry, and blank lines and an earlier
  // section come before it, so a count relative to the section or the entry would give another
  // number.
  auto r = Part::from_text(text, {}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), PartFileError::Kind::Parse);
  EXPECT_EQ(r.error().message(), "line 12: radius: cannot read \"thin\"");
  ASSERT_NE(r.error().parse_error(), nullptr);
  EXPECT_EQ(r.error().parse_error()->line(), 12u);
  // The wrapper adds nothing to the chain of causes.
  ASSERT_NE(r.error().source(), nullptr);
  EXPECT_EQ(r.error().source()->message(), "radius: cannot read \"thin\"");
}

TEST(PartFile, SplatsComeFromTheShapesOrTheSplatFile) {
  // The chain "bare" has no shape and stands between two that have one: it must add no splats, yet
  // stay in its place among the chains.
  const std::string text =
      "# Part\n## tail\n\n# Chains\n## a\nparent pelvis\npoints 0 0 0 1 0 0\ndensity 30\n"
      "## bare\nparent pelvis\npoints 0 0 0 0 1 0\n## b\nparent pelvis\npoints 0 0 0 0 0 1\ncolor 1 0 0\n";
  auto made = Part::from_text(text, {}, {});
  ASSERT_TRUE(made.ok()) << made.error().message();
  // The expected splats are made straight from shapes with the same settings and joined in file
  // order, as to_part does. Chain b sets only a color, which is enough to give it a shape with the
  // default density.
  ChainShape a;
  a.density = 30;
  ChainShape b;
  b.color = {1, 0, 0, 1, 0, 0};
  std::vector<Splat> expected = a.generate(std::vector<Vector>{{0, 0, 0}, {1, 0, 0}});
  const std::vector<Splat> second = b.generate(std::vector<Vector>{{0, 0, 0}, {0, 0, 1}});
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(made->splats, expected);
  ASSERT_EQ(made->chains.size(), 3u);
  EXPECT_EQ(made->chains[1].name, "bare");
  EXPECT_EQ(made->chains[1].points, (std::vector<Vector>{{0, 0, 0}, {0, 1, 0}}));

  // Given splats win over the shapes.
  auto given = Part::from_text(text, two_splats(), {});
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given->splats, two_splats());

  // One case passes no list and the other an empty list. The first finds no shape to generate from
  // and the second skips generating, and both must end in NoSplats.
  for (const auto& splats : {std::optional<std::vector<Splat>>{}, std::optional<std::vector<Splat>>{std::vector<Splat>{}}}) {
    auto none = Part::from_text("# Part\n## p\n# Chains\n## c\npoints 0 0 0 1 0 0\n", splats, {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind(), PartFileError::Kind::NoSplats);
    EXPECT_EQ(none.error().message(), "part p has no splats: no splat file beside it and no chain with a shape");
  }
}

TEST(PartFile, GeneratedSplatsAreCapped) {
  // 3001 rings of 565 splats: known from the count before any splat is made.
  auto dense = Part::from_text("# Part\n## fur\n# Chains\n## c\npoints 0 0 0 1 0 0\ndensity 3000\n", {}, {});
  ASSERT_FALSE(dense.ok());
  EXPECT_EQ(dense.error().kind(), PartFileError::Kind::TooManySplats);
  // 3001 * 565 = 1695565, which is above the cap of 1048576. The exact count is reported, not the
  // cap.
  EXPECT_EQ(dense.error().count(), 3001u * 565u);
  EXPECT_EQ(dense.error().message(), "part fur would generate 1695565 splats, more than 1048576");

  // Far past the cap in samples, ring size or strip width, and over two chains together.
  for (const char* chain : {"points 0 0 0 1 0 0\ndensity 1e9\n", "points 0 0 0 1e6 0 0\ndensity 60\n",
                            "points 0 0 0 1 0 0\nradius 1e30\n", "points 0 0 0 1 0 0\nshape sheet\nwidth 1e12\n",
                            "points 0 0 0 1 0 0\ndensity 2000\n## d\npoints 0 0 0 1 0 0\ndensity 2000\n"}) {
    auto r = Part::from_text(std::string("# Part\n## p\n# Chains\n## c\n") + chain, {}, {});
    ASSERT_FALSE(r.ok()) << chain;
    EXPECT_EQ(r.error().kind(), PartFileError::Kind::TooManySplats) << chain;
    EXPECT_GT(r.error().count(), dabframe::max_generated_splats) << chain;
  }
  // Given splats are not counted.
  EXPECT_TRUE(Part::from_text("# Part\n## p\n# Chains\n## c\npoints 0 0 0 1 0 0\ndensity 1e9\n", two_splats(), {}).ok());
}

TEST(PartFile, BoneRotationsAndPositions) {
  // All three numbers are readable, so it is the count that fails and the whole value is reported.
  auto three = PartFile::parse("# Bones\n## b\nrotation 0 0 1\n");
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error().message(), "line 3: rotation: cannot read \"0 0 1\"");

  const PartFile file = parse_ok("# Bones\n## id\nrotation 0 0 0 1\n## bare\n## turned\nparent head\nposition 1 2 3\n"
                                 "rotation 0.5 -0.5 0.5 0.5\n");
  const BoneEntry& id = *file.sections.bones.get("id");
  // Reading negates the first and third zero into -0, and writing negates them back, so no minus
  // sign appears.
  EXPECT_EQ(written(id), "parent \nposition 0 0 0\nrotation 0 0 0 1\n");
  // The identity with positive zeros: x and z are the negated yz and xy.
  const BoneEntry& bare = *file.sections.bones.get("bare");
  EXPECT_EQ(bare.rotation, splats::Rotor::identity());
  // The comparison above cannot tell 0 from -0, so the sign is tested on its own.
  EXPECT_FALSE(std::signbit(bare.rotation.xy));
  // An entry that was never given a rotation holds positive zeros, and writing negates two of
  // them.
  EXPECT_EQ(written(bare), "parent \nposition 0 0 0\nrotation -0 0 -0 1\n");
  const PartFile again = parse_ok("# Bones\n## bare\n" + written(bare));
  // Reading "-0" negates once more, so the file comes back to the same rotor.
  EXPECT_EQ(*again.sections.bones.get("bare"), bare);
  const BoneEntry& turned = *file.sections.bones.get("turned");
  EXPECT_EQ(turned.parent, "head");
  EXPECT_EQ(turned.position, (Vector{1, 2, 3}));
  // The file's 0.5 -0.5 0.5 0.5 gives scalar = 0.5 from the last number, xy = -0.5 from the
  // negated third, xz = -0.5 from the second and yz = -0.5 from the negated first.
  EXPECT_EQ(turned.rotation, (splats::Rotor{0.5f, -0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(written(turned), "parent head\nposition 1 2 3\nrotation 0.5 -0.5 0.5 0.5\n");
}

TEST(PartFile, HideBoxes) {
  // "INF" is read in capitals and written in lower case below.
  const PartFile file = parse_ok("# Hide\n## open\n## floor\nmin 0 -inf -inf\n## box\nmin -1 -2 -3\nmax 1 2 INF\n");
  const HideEntry& open = *file.sections.hide.get("open");
  EXPECT_TRUE(open.bounds.is_open());
  // A box open on all sides writes no lines at all; its header alone reads back as the same box.
  EXPECT_EQ(written(open), "");
  // One bounded coordinate is enough for the whole min line to be written, while the open max is
  // left out.
  EXPECT_EQ(written(*file.sections.hide.get("floor")), "min 0 -inf -inf\n");
  EXPECT_EQ(written(*file.sections.hide.get("box")), "min -1 -2 -3\nmax 1 2 inf\n");
  // Keys belong to their own section: min is known in Hide and unknown in a chain.
  EXPECT_EQ(chain_line_fails("min 0 0 0"), TailLineError::unknown_key("min"));
  auto bad = PartFile::parse("# Hide\n## h\nmax 1 2\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "line 3: max: cannot read \"1 2\"");
}

TEST(PartFile, ChainsAreWrittenWithTheirShape) {
  // Without a shape the text ends after the spring settings. Stiffness, damping and gravity are
  // written even at their defaults.
  EXPECT_EQ(written(chain_of("points 0 0 0 1 0 0\n")),
            "parent \npoints 0 0 0 1 0 0\nstiffness 120\ndamping 8\ngravity 0 -9.81 0\n");
  // A tube keeps no width; a sheet writes it.
  EXPECT_EQ(written(chain_of("parent tail_03\nwidth 0.5\ndrag -0\ngust-frequency 0.7\n")),
            "parent tail_03\npoints \nstiffness 120\ndamping 8\ngravity 0 -9.81 0\ndrag -0\n"
            "shape tube\nradius 0.03 0.03\ncolor 0.7 0.7 0.7 0.7 0.7 0.7\ndensity 60\njitter 0.12\nstretch 1\n");
  // The three color numbers are written as all six, and the width stands between density and
  // jitter.
  EXPECT_EQ(written(chain_of("shape sheet\nwidth 0.5 0.25\ncolor 1 0 0\n")),
            "parent \npoints \nstiffness 120\ndamping 8\ngravity 0 -9.81 0\n"
            "shape sheet\nradius 0.03 0.03\ncolor 1 0 0 1 0 0\ndensity 60\nwidth 0.5 0.25\njitter 0.12\nstretch 1\n");
}

TEST(PartFile, NumbersAreWrittenShortestAndPlain) {
  const std::vector<float> values{1, 0.25f, 0.0000001f, -0.0f, inf, -inf, std::nanf(""), 1e20f, -9.81f, 3};
  // The shortest digits that read back to the same float are used, filled up with zeros and
  // without an exponent. The float nearest to 1e20 is not exactly that number, yet it is written
  // as a 1 with twenty zeros.
  EXPECT_EQ(dabframe::file::joined(values), "1 0.25 0.0000001 -0 inf -inf NaN 100000000000000000000 -9.81 3");
  EXPECT_EQ(dabframe::file::joined({}), "");
  // Each reads back to the same f32.
  auto back = dabframe::file::numbers("k", dabframe::file::joined(values));
  ASSERT_TRUE(back.ok());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A NaN is not equal to itself, so it is tested apart.
    if (std::isnan(values[i])) {
      EXPECT_TRUE(std::isnan((*back)[i]));
    } else {
      // Compares bits, because a plain comparison would accept 0 where -0 was written.
      EXPECT_EQ(std::bit_cast<uint32_t>((*back)[i]), std::bit_cast<uint32_t>(values[i])) << i;
    }
  }
}

TEST(PartFile, TextRoundTripGivesAnEqualPart) {
  Part part;
  part.name = "tail";
  part.splats = two_splats();
  part.bones = {{"tail_root", "pelvis", splats::Pose{splats::Rotor{0.6f, 0.8f, 0, 0}, Vector{-0.1f, 0.95f, 0}}},
                {"tip", "tail_root", splats::Pose{}}};
  splats::SpringSettings springs;
  // The negative zero goes through the text as well.
  springs.wind = {0.5f, 0, -0.0f};
  springs.gust_frequency = 2;
  part.chains = {{"tail", "tail_root", {{-0.1f, 0.9f, 0}, {-0.5f, 0.7f, 0}, {-0.9f, 0.6f, 0.1f}}, springs}};
  // The first box is open and the second is bounded on some sides only, so both forms of writing
  // are covered.
  part.hide = {splats::Bounds{}, splats::Bounds{{-1, 0, -inf}, {0, inf, inf}}};
  // Neither value is a default, so a line that was not written or not read would show in the
  // comparison.
  part.skin = PartSkin::chains(0.3f, 0);
  const std::string text = part.to_text();
  // An open box still gets its header; without it the part would come back with one box fewer.
  EXPECT_NE(text.find("## box-1\n"), std::string::npos);
  EXPECT_NE(text.find("## box-2\nmin -1 0 -inf\nmax 0 inf inf\n"), std::string::npos);
  // The splats are handed back in because the text does not hold them.
  auto back = Part::from_text(text, part.splats, {});
  ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << text;
  EXPECT_EQ(*back, part);
  // Writing the part that was read must give the same text again, a stricter test than equality
  // where 0 and -0 meet.
  EXPECT_EQ(back->to_text(), text);

  part.skin = PartSkin::palette({{"pelvis"}, {Influences{{1, 0, 0, 0}, {}}, Influences{{1, 0, 0, 0}, {}}}});
  const std::string named = part.to_text();
  // The 0.3 and 0 of the chain skin are gone: a named skin has neither value, so the defaults are
  // written.
  EXPECT_TRUE(named.starts_with("# Part\n\n## tail\nskin named\nreach 0.25\nroot-blend 0.5\n")) << named;
  // The palette has to be supplied again, or the read would fail with NamedWithoutPalette.
  auto named_back = Part::from_text(named, part.splats, *part.skin.as_palette());
  ASSERT_TRUE(named_back.ok());
  EXPECT_EQ(*named_back, part);
}

TEST(PartFile, SectionsAddUpAndOthersStay) {
  const std::string text =
      "@title fur\n\n# Chains\n## a\npoints 0 0 0 1 0 0\n\n# notes\nkept as written\n\n# Chains\nfree text\n"
      "## b\npoints 0 0 0 0 1 0\n\n# Part\n## p\n";
  const PartFile file = parse_ok(text);
  ASSERT_EQ(file.sections.chains.items.size(), 2u);
  // Entries of the second Chains section are appended to those of the first.
  EXPECT_EQ(file.sections.chains.items[1].name, "b");
  // Text between a section header and its first entry is kept as lines of the section.
  EXPECT_EQ(file.sections.chains.lines, (std::vector<std::string>{"free text"}));
  ASSERT_EQ(file.unknown.size(), 1u);
  EXPECT_EQ(file.unknown[0].name, "notes");
  const std::string out = file.serialize();
  EXPECT_NE(out.find("# notes\n\nkept as written\n"), std::string::npos) << out;
  // Known sections are written in the order of PartSections::lists, so Part moves to the front
  // although it stood last in the text.
  EXPECT_LT(out.find("# Part"), out.find("# Chains")) << out;
  EXPECT_EQ(parse_ok(out), file);

  // A name colliding in one list is qualified in every list.
  PartFile imported = parse_ok("# Part\n## p\n# Bones\n## a\n# Chains\n## a\n## z\n");
  const PartFile target = parse_ok("# Chains\n## a\n");
  // The name "a" is taken only among the chains of the target, yet the bone "a" is renamed along
  // with the chain. Renaming just one of them would break a pair that shares a name. "z" and "p"
  // collide with nothing and stay as they are.
  imported.sections.qualify_collisions(target.sections, "fur");
  EXPECT_EQ(imported.sections.bones.items[0].name, "fur::a");
  EXPECT_EQ(imported.sections.chains.items[0].name, "fur::a");
  EXPECT_EQ(imported.sections.chains.items[1].name, "z");
  EXPECT_EQ(imported.sections.part.items[0].name, "p");
}

}  // namespace

}  // namespace part_file_test
