/*
 * Pins the text form of clips: what each line accepts, the exact error text with its line number,
 * the defaults, and the form written back. Most tests parse a string through small helpers and
 * compare either the fields or the message. Further tests cover the kind inferred from a channel's
 * values, the older layout that nests timed frames in an entry, and clips held as entries of a
 * larger document. Messages are compared whole, so changing the wording or the order of checks in
 * the parser breaks them.
 */
#include "meshdoc/clip.h"

#include <gtest/gtest.h>

#include "dataformat/blocks.h"
#include "meshdoc/animation_sections.h"

namespace animation {
namespace clip_test {
namespace {

// The lines are copied into strings, so the result does not depend on the text it was split from.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view l : datafile::split_lines(text)) out.emplace_back(l);
  return out;
}

datafile::Result<clip::Clip> read(std::string_view text) { return clip::Clip::parse(lines_of(text)); }

std::string error_of(std::string_view text) {
  auto r = read(text);
  return r ? "ok" : r.error().message();
}

std::string written(const clip::Clip& c) {
  // serialize is given a string to write into, so each call here starts from an empty one.
  std::string out;
  c.serialize(out);
  return out;
}

// Written exactly as the serializer lays it out, with a blank line before each channel and before
// the marker, because the test compares bytes.
constexpr std::string_view kWorked =
    "fps 24\nlength 48\nloop\n\nchannel hips.translation\nk 0 0 0 1\nk 24 0 0 1.25 ease-out\n\n"
    "channel chest.morph breathe\ncycle 48 0 0.5 0.5 sine\n\nmarker 12 step left\n";

TEST(ClipFormat, WorkedExampleRoundTripsByteForByte) {
  auto c = read(kWorked);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->fps, 24u);
  EXPECT_EQ(c->length, 48.0);
  EXPECT_TRUE(c->looping);
  ASSERT_EQ(c->channels.size(), 2u);
  EXPECT_EQ(c->channels[0].keys[1].easing, Easing::EaseOut);
  EXPECT_EQ(c->channels[1].arguments, std::vector<std::string>{"breathe"});
  ASSERT_EQ(c->markers.size(), 1u);
  EXPECT_EQ(c->markers[0].arguments, std::vector<std::string>{"left"});
  EXPECT_EQ(written(*c), kWorked);
  // Reading the written text again and comparing whole clips also covers fields that the checks
  // above do not name.
  auto again = read(written(*c));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *c);
}

TEST(ClipFormat, LinesAndTheirErrors) {
  struct Case {
    std::string_view text, expected;
  };
  // Several rows fix the order of checks. `k 0` is refused for its shape before the lack of a
  // channel is noticed, and a period of 0 is reported even when the wave word is missing too. Line
  // numbers count blank lines, and the quoted line is trimmed. `24.0` passes as a whole number,
  // while 4294967296 is one more than a 32-bit frame can hold.
  const Case cases[] = {
      {"fps 24.0\n", "ok"},
      {"fps +24\n", "ok"},
      {"fps 24.5\n", "line 1: `fps` expects a whole number above 0, found `fps 24.5`"},
      {"\n\nfps 0\n", "line 3: `fps` expects a whole number above 0, found `fps 0`"},
      {"fps -1\n", "line 1: `fps` expects a whole number above 0, found `fps -1`"},
      {"fps +\n", "line 1: `fps` expects a whole number above 0, found `fps +`"},
      {"fps 24 25\n", "line 1: `fps` expects a whole number above 0, found `fps 24 25`"},
      {"@fps 0\n", "line 1: `fps` expects a whole number above 0, found `@fps 0`"},
      {"length -0\n", "ok"},
      {"length -1\n", "line 1: `length` expects a frame count of 0 or more, found `length -1`"},
      {"length inf\n", "line 1: `length` expects a frame count of 0 or more, found `length inf`"},
      {"length nan\n", "line 1: `length` expects a frame count of 0 or more, found `length nan`"},
      {"loop 1\n", "line 1: unknown animation line `loop 1`"},
      {"  wobble  \n", "line 1: unknown animation line `wobble`"},
      {"channel\n", "line 1: `channel` expects `<target>[.<property>]`, found `channel`"},
      {"k 0\n", "line 1: `k` expects `<frame> <value…> [easing]`, found `k 0`"},
      {"k x 1\n", "line 1: `k` expects `<frame> <value…> [easing]`, found `k x 1`"},
      {"k 0 1\n", "line 1: `k` before any `channel` line"},
      {"cycle 10 0 1 0 sine\n", "line 1: `cycle` before any `channel` line"},
      {"channel a\ncycle 10 0 1 0\n",
       "line 2: expected `cycle <period> <phase> <amplitude> <offset> sine|triangle|gait [duty]`, found `cycle 10 0 1 0`"},
      {"channel a\ncycle 0 0 1 0 sine\n", "line 2: cycle period must be above 0, found `0`"},
      {"channel a\ncycle 0 0 1 0\n", "line 2: cycle period must be above 0, found `0`"},
      {"channel a\ncycle 10 0 1 0 sine 0.5\n",
       "line 2: expected `cycle <period> <phase> <amplitude> <offset> sine|triangle|gait [duty]`, found `cycle 10 0 1 0 sine 0.5`"},
      {"channel a\ncycle 10 0 1 0 gait 0.99\n", "line 2: gait duty must be within 0.05..=0.95, found `0.99`"},
      {"channel a\ncycle 10 0 1 0 gait nan\n", "line 2: gait duty must be within 0.05..=0.95, found `NaN`"},
      {"span 5 3 walk\n", "line 1: `span` expects `<from> <to> <name> [argument…]` with from ≤ to, found `span 5 3 walk`"},
      {"span 3 3 walk\n", "ok"},
      {"marker 1.5 x\n", "line 1: `marker` expects `<frame> <name> [argument…]`, found `marker 1.5 x`"},
      {"marker 4294967296 x\n", "line 1: `marker` expects `<frame> <name> [argument…]`, found `marker 4294967296 x`"},
      {"Fps 1\n", "line 1: unknown animation line `Fps 1`"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

TEST(ClipFormat, LoopingEasingsAndTokens) {
  // The later of `loop` and `hold` wins. `@fps` turns looping on by itself, which a plain `fps`
  // does not, and `hold` turns it off again.
  EXPECT_FALSE(read("loop\nhold\n")->looping);
  EXPECT_TRUE(read("@fps 30\n")->looping);
  EXPECT_FALSE(read("@fps 30\nhold\n")->looping);
  EXPECT_FALSE(read("fps 30\n")->looping);

  // A trailing easing word counts as an easing only when something is left for the line to hold.
  // `k 0 linear` therefore has the value `linear`, `k 1 1 linear` has the value 1 with an easing,
  // and `channel ease` names a target.
  auto c = read("channel arm.rotation ease\nk 0 linear\nk 1 1 linear\nchannel face.morph smile quad-in\nchannel ease\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->channels[0].easing, Easing::Ease);
  EXPECT_TRUE(c->channels[0].arguments.empty());
  EXPECT_EQ(c->channels[0].keys[0].values, std::vector<std::string>{"linear"});
  // An absent easing stays absent on the key and is not filled in from the channel.
  EXPECT_FALSE(c->channels[0].keys[0].easing);
  EXPECT_EQ(c->channels[0].keys[1].easing, Easing::Linear);
  EXPECT_EQ(c->channels[1].arguments, std::vector<std::string>{"smile"});
  EXPECT_EQ(c->channels[1].easing, Easing::QuadIn);
  EXPECT_EQ(c->channels[2].target, "ease");
  EXPECT_FALSE(c->channels[2].easing);

  // A quoted word ends at its closing quote, so `.label` becomes a separate argument and not a
  // property of the target. A quote inside a word, or one that is not closed, is kept as an
  // ordinary character.
  auto q = read("channel \"left arm\".label\nk 0 \"\" a\"b \"open\n");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->channels[0].target, "left arm");
  EXPECT_EQ(q->channels[0].arguments, std::vector<std::string>{".label"});
  EXPECT_EQ(q->channels[0].keys[0].values, (std::vector<std::string>{"", "a\"b", "\"open"}));
  EXPECT_EQ(written(*q), "fps 1\n\nchannel \"left arm\" .label\nk 0 \"\" a\"b \"\"open\"\n");

  EXPECT_EQ(written(*read("")), "fps 1\n");
  // Numbers are written in full without an exponent, and negative zero keeps its sign.
  EXPECT_EQ(written(*read("channel a\nk -0 1\nk 1e21 2\nk 1e-7 3\n")),
            "fps 1\n\nchannel a\nk -0 1\nk 1000000000000000000000 2\nk 0.0000001 3\n");
  // Easing words are matched with their case, so the capital makes this one unknown.
  EXPECT_FALSE(easing::from_str("Linear"));
  EXPECT_EQ(easing::from_str("Linear").error().message(), "unknown easing `Linear`");
  EXPECT_EQ(easing::name(Easing::EaseOutBack), "ease-out-back");
}

TEST(ClipFormat, CyclesReadAndWrite) {
  auto c = read("channel a\ncycle 10 0 1 0 gait\ncycle 40 0.5 2 1 triangle\n");
  ASSERT_TRUE(c);
  const auto& cy = c->channels[0].cycles;
  ASSERT_EQ(cy.size(), 2u);
  EXPECT_EQ(cy[0].wave, WaveShape::Gait);
  // A gait without a duty gets 0.6, and writing spells it out. Other waves are written without a
  // duty.
  EXPECT_EQ(cy[0].duty, 0.6);
  EXPECT_EQ(cy[0].text(), "cycle 10 0 1 0 gait 0.6");
  EXPECT_EQ(cy[1].text(), "cycle 40 0.5 2 1 triangle");
}

TEST(ClipFormat, ValueKinds) {
  using value::Kind;
  auto kind_of = [](std::string_view text) {
    auto c = read(text);
    return c->channels[0].inferred_kind();
  };
  // The `.rotation` property decides the kind by itself: a single number would otherwise be a
  // Scalar.
  EXPECT_EQ(kind_of("channel a.rotation\nk 0 1\n"), Kind::Rotor);
  // `rest` says nothing about the kind, so the next key decides. Six decimal digits are read as a
  // number first; a colour made of such digits needs the `#`, as two lines below.
  EXPECT_EQ(kind_of("channel a\nk 0 rest\nk 1 123456\n"), Kind::Scalar);
  EXPECT_EQ(kind_of("channel a\nk 0 ffffff\n"), Kind::Color);
  EXPECT_EQ(kind_of("channel a\nk 0 #123456\n"), Kind::Color);
  // Four hexadecimal digits are no colour here, so the word is a Symbol.
  EXPECT_EQ(kind_of("channel a\nk 0 cafe\n"), Kind::Symbol);
  // Inference counts `inf` as a number, although parsing a vector that contains it fails further
  // down.
  EXPECT_EQ(kind_of("channel a\nk 0 1 inf\n"), Kind::Vec2);
  // Five numbers fit no kind, nor does a number next to a word; `rest` alone leaves the kind open.
  EXPECT_EQ(kind_of("channel a\nk 0 1 2 3 4 5\n"), std::nullopt);
  EXPECT_EQ(kind_of("channel a\nk 0 1 x\n"), std::nullopt);
  EXPECT_EQ(kind_of("channel a\nk 0 rest\n"), std::nullopt);
  EXPECT_EQ(kind_of("channel a\ncycle 1 0 1 0 sine\n"), Kind::Scalar);

  auto color = value::hex_color("#ff8000");
  ASSERT_TRUE(color);
  // Each pair of digits is divided by 255, so `80` gives 128/255, and alpha is 1 when the text has
  // none.
  EXPECT_EQ(*color, (std::array<double, 4>{1.0, 128.0 / 255.0, 0.0, 1.0}));
  EXPECT_FALSE(value::hex_color("#ff80"));
  EXPECT_FALSE(value::hex_color("gg0000"));
  const std::vector<std::string> three{"1", "2", "3"};
  // The count has to fit the kind: three numbers are refused for a Rotor and accepted for a Vec3.
  EXPECT_FALSE(value::Value::parse(Kind::Rotor, three));
  EXPECT_TRUE(value::Value::parse(Kind::Vec3, three));
  EXPECT_FALSE(value::Value::parse(Kind::Vec3, std::vector<std::string>{"1", "2", "inf"}));
  EXPECT_EQ(value::kind_name(Kind::Symbol), "Symbol");
  // Copies share a symbol's text.
  auto sym = value::Value::parse(Kind::Symbol, std::vector<std::string>{"open"});
  value::Value copy = *sym;
  // Comparing the pointers, not the strings, is what proves the text is shared.
  EXPECT_EQ(std::get<value::Symbol>(copy.v).text.get(), std::get<value::Symbol>(sym->v).text.get());
}

datafile::Instance entry(std::vector<std::string> own, std::vector<datafile::Instance> frames) {
  return datafile::Instance{"clip", std::move(own), std::move(frames), 10};
}
// `line` is likewise the number of the frame's first line; a blank line still counts towards the
// numbers after it.
datafile::Instance frame(std::string name, std::vector<std::string> lines, std::size_t line) {
  return datafile::Instance{std::move(name), std::move(lines), {}, line};
}

TEST(ClipFormat, LegacyFrames) {
  // Durations are in seconds and become frames at 60 fps: the second frame starts at 0.5 * 60 =
  // 30, and the whole lasts 0.75 * 60 = 45. The blank lines of the entry itself do not count as
  // channel lines, which could not be combined with frames.
  auto c = clip::Clip::parse_nested(entry({"", "  "}, {frame("a", {"duration 0.5", "jaw 1", "hand 0.5 0.25"}, 12),
                                                          frame("b", {"", "duration 0.25", "easing ease"}, 16)}));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->fps, 60u);
  EXPECT_TRUE(c->looping);
  EXPECT_EQ(c->length, 45.0);
  ASSERT_EQ(c->channels.size(), 2u);
  EXPECT_EQ(c->channels[0].target, "jaw");
  // Step is the channel's default, so values jump from frame to frame unless a frame has an
  // `easing` line, which goes on that frame's keys.
  EXPECT_EQ(c->channels[0].easing, Easing::Step);
  ASSERT_EQ(c->channels[0].keys.size(), 2u);
  EXPECT_EQ(c->channels[0].keys[1].frame, 30.0);
  EXPECT_EQ(c->channels[0].keys[0].values, std::vector<std::string>{"1"});
  // The second frame does not mention `jaw`, and the key made for it there holds `rest`.
  EXPECT_EQ(c->channels[0].keys[1].values, std::vector<std::string>{"rest"});
  EXPECT_EQ(c->channels[0].keys[1].easing, Easing::Ease);
  // Two numbers after a name make it a point, stored under `.position`; one number leaves the name
  // as it is.
  EXPECT_EQ(c->channels[1].target, "hand.position");
  EXPECT_EQ(c->channels[1].keys[0].values, (std::vector<std::string>{"0.5", "0.25"}));

  auto message = [](const datafile::Instance& e) {
    auto r = clip::Clip::parse_nested(e);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(message(entry({"fps 30"}, {frame("a", {"duration 1"}, 12)})),
            "line 10: a clip cannot hold both `channel` lines and `###` frames");
  // A missing duration is reported at the frame's first line, whether or not the frame has any
  // lines.
  EXPECT_EQ(message(entry({}, {frame("a", {"jaw 1"}, 12)})), "line 12: frame `a` has no `duration` line");
  EXPECT_EQ(message(entry({}, {frame("a", {}, 12)})), "line 12: frame `a` has no `duration` line");
  EXPECT_EQ(message(entry({}, {frame("a", {"", "duration -1"}, 12)})),
            "line 13: `frame` expects `duration <seconds>`, found `duration -1`");
  // A malformed line is reported ahead of the missing duration, which these last two frames also
  // lack.
  EXPECT_EQ(message(entry({}, {frame("a", {"easing wobble"}, 12)})),
            "line 12: `frame` expects `easing <word>`, found `easing wobble`");
  EXPECT_EQ(message(entry({}, {frame("a", {"a b c d"}, 12)})),
            "line 12: `frame` expects `<point> <x> <y>` or `<parameter> <value>`, found `a b c d`");
  // Plain entries number their errors from the entry's first body line.
  EXPECT_EQ(message(entry({"fps 1", "bad"}, {})), "line 11: unknown animation line `bad`");
}


TEST(ClipFormat, AnimationSectionsAccumulateBlocks) {
  // The heading appears twice and the name `a` is used twice. Both sections feed one list, entries
  // with equal names are kept apart, and writing merges everything under a single heading with the
  // free text first.
  auto doc = datafile::Document<AnimationSections>::parse_with(
      "# Animations\n\nfree\n\n## a\nfps 2\n\n# Animations\n\n## a\nfps 3\n## b\n", false);
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& list = doc->sections.animations;
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].value.fps, 2u);
  EXPECT_EQ(list.items[1].value.fps, 3u);
  EXPECT_EQ(list.items[2].name, "b");
  std::string out;
  doc->sections.serialize(out);
  EXPECT_EQ(out, "# Animations\n\nfree\n\n## a\nfps 2\n\n## a\nfps 3\n\n## b\nfps 1\n");
  // Errors inside an entry carry the line number of the whole document, here 5, and not the
  // entry's own count.
  auto bad = datafile::Document<AnimationSections>::parse_with("# Animations\n\n## a\nfps 2\nk 0 1\n", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "line 5: `k` before any `channel` line");
}

}  // namespace
}  // namespace clip_test
}  // namespace animation
