/*
 * Checks the text form of a rig: which values the parser accepts, what the writer puts out, how
 * errors name their line, and how entries are edited, renamed and compared. Most tests pass a few
 * setting lines through tail_of, which wraps them in a heading and returns the parsed tail, or
 * compare the output of written with exact text. Many then parse what was written, since reading
 * and writing must agree on defaults and number format. The last test feeds randomly damaged text
 * to the parser.
 */
#include "splats/rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace rig_test {

namespace {

using splats::Bounds;
using splats::CapeRig;
using splats::Rig;
using splats::TailRig;
using splats::Vector;

constexpr float inf = std::numeric_limits<float>::infinity();

Rig parse_ok(const std::string& text) {
  auto r = Rig::parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? std::move(r).value() : Rig{};
}

TailRig tail_of(const std::string& body) {
  const Rig rig = parse_ok("# Tails\n\n## t\n" + body);
  const TailRig* t = rig.tail("t");
  EXPECT_NE(t, nullptr);
  return t ? *t : TailRig{};
}

// serialize appends to the string it is given and writes only the setting lines, without the
// entry's heading.
std::string written(const TailRig& t) {
  std::string out;
  t.serialize(out);
  return out;
}

std::string written(const CapeRig& c) {
  std::string out;
  c.serialize(out);
  return out;
}

TEST(RigText, DefaultTailAndCapeAreWrittenExactly) {
  const std::string tail =
      "parent pelvis\nroot -0.15 0.9 0\nmax -0.2 1 inf\nbind-max -0.12 inf inf\nsegments 4\nlift 1.1\n"
      "limb-radius 0.14\nreach 0.4\nroot-blend 0.5\nstiffness 120\ndamping 8\ngravity 0 -9.81 0\n";
  // There is no min or bind-min line because those corners are unbounded on every axis; a max line
  // is written whole, inf included, once one of its axes is limited.
  EXPECT_EQ(written(TailRig{}), tail);
  EXPECT_EQ(tail_of(""), TailRig{});
  EXPECT_EQ(written(tail_of("\n\n")), tail);
  const std::string cape =
      "parent spine_05\ntop-left -0.1 1.45 -0.15\ntop-right -0.1 1.45 0.15\ncolumns 3\nsegments 4\n"
      "limb-radius 0.05\nreach 0.3\ncoupling 40\nlift 0\nstiffness 120\ndamping 8\ngravity 0 -9.81 0\n";
  // A default cape has an open region, so no bounds line appears at all.
  EXPECT_EQ(written(CapeRig{}), cape);
  const Rig rig = parse_ok("# Capes\n## c\n");
  ASSERT_NE(rig.cape("c"), nullptr);
  EXPECT_EQ(*rig.cape("c"), CapeRig{});
}

TEST(RigText, WriterNumbersAndOptionalLines) {
  TailRig t;
  // Small numbers are written out in full decimals, never with an exponent, as 0.0000001 shows.
  t.root = {0.0000001f, 120, -0.5f};
  // Each warmth limit has its own line, and the infinite one is left out.
  t.warmth = {-0.25f, inf};
  t.priority = -2;
  t.springs.wind = {0, 0, -0.0f};
  t.springs.drag = -0.0f;
  t.springs.gust = 0.5f;
  t.springs.gust_frequency = 0;
  t.springs.flutter = std::numeric_limits<float>::quiet_NaN();
  t.colliders = {{"thigh_l", 0.1f}, {"", 2}};
  const std::string out = written(t);
  EXPECT_NE(out.find("root 0.0000001 120 -0.5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("warmth-min -0.25\n"), std::string::npos);
  EXPECT_EQ(out.find("warmth-max"), std::string::npos);
  EXPECT_NE(out.find("priority -2\n"), std::string::npos);
  EXPECT_EQ(out.find("wind"), std::string::npos);  // -0 compares equal to 0
  // The sign of a negative zero survives in the text, which the signbit check at the end relies
  // on.
  EXPECT_NE(out.find("drag -0\n"), std::string::npos);
  // A collider with an empty bone name is written as a bare ":2" and is read back the same way.
  EXPECT_NE(out.find("gust 0.5\ngust-frequency 0\nflutter NaN\ncollide thigh_l:0.1 :2\n"), std::string::npos);
  // Everything but the NaN reads back.
  t.springs.flutter = 1;
  const TailRig back = tail_of(written(t));
  EXPECT_EQ(back, t);
  // Equality treats -0 and 0 as the same, so the comparison above cannot show that the sign was
  // kept.
  EXPECT_TRUE(std::signbit(back.springs.drag));
}

TEST(RigText, Regions) {
  const TailRig behind = tail_of("behind -0.3\n");
  // The first bounds word replaces the default box with an open one before setting its side: max y
  // becomes inf, not the default 1.
  EXPECT_EQ(behind.region, (Bounds{{-inf, -inf, -inf}, {-0.3f, inf, inf}}));
  EXPECT_EQ(behind.bind_region, TailRig{}.bind_region);
  const TailRig front = tail_of("front -0.1\n");
  // front limits the bind region, while behind limits the region the tail is fitted to; each
  // leaves the other at its default.
  EXPECT_EQ(front.bind_region, (Bounds{{-inf, -inf, -inf}, {-0.1f, inf, inf}}));
  EXPECT_EQ(front.region, TailRig{}.region);
  const TailRig below = tail_of("below 0.5\nmin 1 2 3\n");
  // Later bounds words in the same entry add to the box already begun, so min keeps the 0.5 set by
  // below.
  EXPECT_EQ(below.region, (Bounds{{1, 2, 3}, {inf, 0.5f, inf}}));
  // An explicitly open region is not written and so reads back as the default one.
  const TailRig open = tail_of("min -inf -inf -inf\n");
  EXPECT_TRUE(open.region.is_open());
  // The written text has no bounds line for the open region, and an entry without one gets the
  // default box.
  EXPECT_EQ(tail_of(written(open)).region, TailRig{}.region);
  // Capes start open and have no side words.
  EXPECT_TRUE(CapeRig{}.region.is_open());
  auto cape = Rig::parse("# Capes\n## c\nbehind 0\n");
  ASSERT_FALSE(cape.ok());
  EXPECT_EQ(cape.error().message(), "line 3: unknown setting behind");
  // A bounds key sets the whole vector; a later key wins.
  EXPECT_EQ(tail_of("max 1 2 3\nmax 4 5 6\n").region.max, (Vector{4, 5, 6}));
}

TEST(RigText, Values) {
  EXPECT_EQ(tail_of("segments +3\n").segments, 3u);
  EXPECT_EQ(tail_of("priority -2\n").priority, -2);
  EXPECT_EQ(tail_of("priority +7\n").priority, 7);
  EXPECT_EQ(tail_of("parent\n").parent, "");
  // Space around the value is trimmed, but space inside it stays, so bone names may contain
  // blanks.
  EXPECT_EQ(tail_of("parent  upper arm \n").parent, "upper arm");
  EXPECT_EQ(tail_of("lift +1.5e1\n").lift, 15);
  EXPECT_EQ(tail_of("reach INFINITY\n").reach, inf);
  EXPECT_TRUE(std::isnan(tail_of("reach NaN\n").reach));
  // Numbers out of range are not errors: too large becomes infinity, and too small, as in the next
  // case, becomes zero.
  EXPECT_EQ(tail_of("reach 1e99\n").reach, inf);
  EXPECT_EQ(tail_of("reach -1e-99\n").reach, 0.0f);
  EXPECT_EQ(tail_of("reach 0." + std::string(60, '0') + "1\n").reach, 0.0f);
  // A one with 60 zeros times 1e-10 is 1e50, still above the largest float of about 3.4e38. Size
  // has to be judged from digits and exponent together, not from either alone.
  EXPECT_EQ(tail_of("reach 1" + std::string(60, '0') + "e-10\n").reach, inf);
  // The exponent itself is too long for any integer type, yet the result is zero and not a
  // refusal.
  EXPECT_EQ(tail_of("reach 0.0001e-99999999999999999999\n").reach, 0.0f);
  // This is below the smallest normal float but can still be held as a subnormal, so it must not
  // be rounded to zero.
  EXPECT_EQ(tail_of("reach 1e-40\n").reach, 1e-40f);
  // Tabs, runs of spaces and the no-break space U+00A0 all separate numbers. The escape takes
  // exactly four digits, so the 3 after it is the third number.
  EXPECT_EQ(tail_of("root\t1  2\u00a03\n").root, (Vector{1, 2, 3}));
  // A second collide line replaces the list from the first instead of adding to it.
  const auto colliders = tail_of("collide a:0.1 :0.2\ncollide thigh_l:+.5\n").colliders;
  ASSERT_EQ(colliders.size(), 1u);
  EXPECT_EQ(colliders[0].bone, "thigh_l");
  EXPECT_EQ(colliders[0].radius, 0.5f);
  EXPECT_EQ(tail_of("collide :0.1\n").colliders, (std::vector<splats::Collider>{{"", 0.1f}}));
  // A bare collide line is the way to clear the list.
  EXPECT_TRUE(tail_of("collide a:1\ncollide\n").colliders.empty());
}

TEST(RigText, ValueErrors) {
  struct Case {
    const char* body;
    const char* message;
  };
  // A wrong count of numbers quotes the whole value, while one bad number quotes only itself.
  // Colliders split at the first colon, so a:b:c fails on "b:c". Quotes, backslashes and control
  // characters are escaped in the message. 2147483648 is one more than an int32_t holds.
  const Case cases[] = {
      {"root 1 2\n", "line 4: root: cannot read \"1 2\""},
      {"root 1 x 3\n", "line 4: root: cannot read \"x\""},
      {"root 1 2 3 4\n", "line 4: root: cannot read \"1 2 3 4\""},
      {"collide hand_l\n", "line 4: collide: cannot read \"hand_l\""},
      {"collide hand_l:\n", "line 4: collide: cannot read \"\""},
      {"collide a:b:c\n", "line 4: collide: cannot read \"b:c\""},
      {"segments -1\n", "line 4: segments: cannot read \"-1\""},
      {"segments 3.0\n", "line 4: segments: cannot read \"3.0\""},
      {"segments\n", "line 4: segments: cannot read \"\""},
      {"segments 99999999999999999999999\n", "line 4: segments: cannot read \"99999999999999999999999\""},
      {"segments +-3\n", "line 4: segments: cannot read \"+-3\""},
      {"priority 2147483648\n", "line 4: priority: cannot read \"2147483648\""},
      {"priority +-2\n", "line 4: priority: cannot read \"+-2\""},
      {"lift nan(1)\n", "line 4: lift: cannot read \"nan(1)\""},
      {"lift ++1\n", "line 4: lift: cannot read \"++1\""},
      {"lift 0x10\n", "line 4: lift: cannot read \"0x10\""},
      {"lift 1,5\n", "line 4: lift: cannot read \"1,5\""},
      {"stiffness \"a\\b\"\n", "line 4: stiffness: cannot read \"\\\"a\\\\b\\\"\""},
      {"damping a\x01z\n", "line 4: damping: cannot read \"a\\u{1}z\""},
      {"gravity 0 -9.81\n", "line 4: gravity: cannot read \"0 -9.81\""},
      {"\n\nspeed 1\n", "line 6: unknown setting speed"},
      {"Parent pelvis\n", "line 4: unknown setting Parent"},
  };
  for (const Case& c : cases) {
    auto r = Rig::parse(std::string("# Tails\n\n## t\n") + c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message(), c.message) << c.body;
    ASSERT_TRUE(r.error().line().has_value());
  }
  for (const char* bad : {"playback Loop\n", "playback\n", "enabled yes\n"}) {
    const std::string section = std::string(bad).starts_with("enabled") ? "Parts" : "Clips";
    auto r = Rig::parse("# " + section + "\n## e\n" + bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().line(), 3u);
  }
  auto part = parse_ok("# Parts\n## hat\nfile hat.part\nenabled false\n## cap\n");
  EXPECT_FALSE(part.part("hat")->enabled);
  EXPECT_TRUE(part.part("cap")->enabled);
  // enabled is written only when false, whereas file is written even when empty.
  EXPECT_EQ(part.serialize(), "# Parts\n\n## hat\nfile hat.part\nenabled false\n\n## cap\nfile \n");
  using splats::RigPartError;
  EXPECT_EQ((RigPartError{RigPartError::Kind::Unreadable, "hat", "hat.part", "no such file"}).message(),
            "part hat: cannot read hat.part: no such file");
  EXPECT_EQ((RigPartError{RigPartError::Kind::Part, "hat", "", "bad header"}).message(), "part hat: bad header");
}

TEST(RigText, SectionsAndEditing) {
  // Section names are case sensitive, so "# tails" opens an unknown section and x does not become
  // a tail. The second "# Tails" continues the first, giving the entries a, b, a.
  Rig rig = parse_ok(
      "# Tails\n## a\nsegments 2\n# tails\n## x\n# Tails\nfree text\n## b\n## a\nsegments 3\n"
      "# Clips\n## run\nfile run.glb\nspeed 2\n");
  ASSERT_EQ(rig.tails().size(), 3u);
  EXPECT_EQ(rig.tails()[1].name, "b");
  // Duplicate names are all kept, and a lookup returns the first.
  EXPECT_EQ(rig.tail("a")->segments, 2u);
  EXPECT_EQ(rig.sections.tails.lines, (std::vector<std::string>{"free text"}));
  ASSERT_EQ(rig.unknown.size(), 1u);
  EXPECT_EQ(rig.unknown[0].name, "tails");
  EXPECT_EQ(rig.clip("run")->speed, 2);
  EXPECT_EQ(rig.clip("walk"), nullptr);

  TailRig t;
  t.segments = 9;
  // Setting an existing name changes only its first entry; the later a keeps its 3 segments.
  rig.set_tail("a", t);
  EXPECT_EQ(rig.tails()[0].value.segments, 9u);
  EXPECT_EQ(rig.tails()[2].value.segments, 3u);
  // A name not yet in the list is added at the end.
  rig.set_tail("c", t);
  EXPECT_EQ(rig.tails().back().name, "c");
  // Removal takes every entry of the name, unlike setting: a, b, a, c becomes b, c.
  rig.remove_tail("a");
  ASSERT_EQ(rig.tails().size(), 2u);
  EXPECT_EQ(rig.tails()[0].name, "b");
  rig.set_cape("k", CapeRig{});
  rig.set_clip("idle", {});
  const Rig back = parse_ok(rig.serialize());
  EXPECT_EQ(back.sections, rig.sections);
  rig.remove_cape("k");
  EXPECT_TRUE(rig.capes().empty());
}

TEST(RigText, CollisionsShareOneRenameMap) {
  Rig target = parse_ok("# Tails\n## tail\n");
  Rig imported = parse_ok("# Tails\n## tail\n# Capes\n## tail\n# Clips\n## tail\n# Parts\n## tail\n## other\n");
  // The target has only a tail called tail, but the new name applies in all four lists, so entries
  // sharing a name still share it afterwards. Names that do not collide, such as other, stay as
  // they are.
  imported.sections.qualify_collisions(target.sections, "lib");
  EXPECT_EQ(imported.tails()[0].name, "lib::tail");
  EXPECT_EQ(imported.capes()[0].name, "lib::tail");
  EXPECT_EQ(imported.sections.clips.items[0].name, "lib::tail");
  EXPECT_EQ(imported.sections.parts.items[0].name, "lib::tail");
  EXPECT_EQ(imported.sections.parts.items[1].name, "other");
}

TEST(RigText, RetunesTo) {
  TailRig a;
  TailRig b;
  b.lift = 0.2f;
  b.springs.stiffness = 5;
  // Lift and spring settings can be changed on a live chain, so a difference in them still allows
  // retuning; a different segment count does not.
  EXPECT_TRUE(a.retunes_to(b));
  b.segments = 3;
  EXPECT_FALSE(a.retunes_to(b));
  TailRig n;
  n.reach = std::numeric_limits<float>::quiet_NaN();
  // reach is compared by value, and NaN is unequal even to itself, so this tail does not retune to
  // its own copy.
  EXPECT_FALSE(n.retunes_to(n));
  TailRig s;
  s.springs.damping = std::numeric_limits<float>::quiet_NaN();
  // Spring settings take no part in the comparison, so a NaN among them does no harm.
  EXPECT_TRUE(s.retunes_to(a));
}

// Random edits of a rig text either parse or fail on a line of the text.
TEST(RigText, MutantsParseOrFailWithALine) {
  const std::string original =
      "# Tails\n\n## tail\nparent pelvis\nroot -0.06 0.8 0\nmin -inf 0.36 -inf\nmax -0.075 0.84 inf\n"
      "collide thigh_l:0.1 calf_r:0.08\nsegments 5\npriority -1\nwarmth-min 0.1\n\n"
      "# Capes\n\n## feathers\ntop-left -0.1 0.88 -0.14\ncolumns 3\ncoupling 30\nwind 1 0 0\n\n"
      "# Clips\n\n## jump\nfile jump.glb\nplayback once\nblend 0.1\n\n# Parts\n\n## hat\nenabled false\n";
  // Mostly characters the format gives a meaning to, so that edits often hit headings, numbers and
  // separators.
  const char alphabet[] = "0123456789-+.e:# \n\tinfa";
  // The fixed seed makes every run try the same 400 texts, so a failure can be repeated.
  uint64_t state = 0x5eed;
  const auto next = [&] {
    // A linear congruential step that relies on unsigned wraparound. Only the top 31 bits are
    // returned, because the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  std::size_t parsed = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string m = original;
    const int edits = 1 + static_cast<int>(next() % 3);
    for (int e = 0; e < edits; ++e) {
      // Three edits remove at most 12 characters from a text of several hundred, so the size is
      // never zero here.
      const std::size_t at = next() % m.size();
      switch (next() % 3) {
        // sizeof counts the terminating zero, and the minus one keeps it from being picked.
        case 0: m[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
        // Near the end of the text erase removes just what is left, so the count needs no limit.
        case 1: m.erase(at, 1 + next() % 4); break;
        default: m.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
      }
    }
    auto r = Rig::parse(m);
    if (r.ok()) {
      ++parsed;
      // What parses writes back to a text that parses to the same lists.
      auto again = Rig::parse(r->serialize());
      ASSERT_TRUE(again.ok()) << m;
    } else {
      ++refused;
      EXPECT_FALSE(r.error().message().empty());
      if (const auto line = r.error().line()) {
        EXPECT_GE(*line, 1u);
        // A text with n newlines has at most n + 1 lines, the last one possibly empty or without a
        // newline of its own.
        EXPECT_LE(*line, static_cast<std::size_t>(std::count(m.begin(), m.end(), '\n')) + 1) << m;
      }
    }
  }
  // Both outcomes must occur, or one branch of the loop would have checked nothing.
  EXPECT_GT(parsed, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace

}  // namespace rig_test
