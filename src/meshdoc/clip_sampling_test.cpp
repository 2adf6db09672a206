/*
 * Checks clips from text to sampled value: how long a clip lasts, which markers and spans a run of
 * frames touches, how keys and cycles become values, and what binding refuses. Helpers parse a
 * clip, bind it through a resolver that uses channel indexes as targets, and reduce the result to
 * a number, string or list that can be compared. Marker crossings are held against a
 * frame-by-frame walk for small ranges and against counts worked out by hand near the top of the
 * 32-bit range.
 */
#include "meshdoc/clip_sampling.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "common/test_guard.h"
#include "dataformat/blocks.h"

namespace animation {
namespace clip_sampling_test {
namespace {

// A parse failure is recorded without ending the test, and an empty clip is returned so that the
// caller can go on.
clip::Clip read(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view l : datafile::split_lines(text)) lines.emplace_back(l);
  auto c = clip::Clip::parse(lines);
  EXPECT_TRUE(c) << c.error().message();
  return c ? std::move(*c) : clip::Clip{};
}

// Every channel bound by its inferred kind, with an optional rest value.
class Inferred : public bind::Resolver {
 public:
  // The clip is kept by reference and has to outlive the resolver; the rest value is copied.
  explicit Inferred(const clip::Clip& c, std::optional<value::Value> rest = std::nullopt) : clip_(c), rest_(rest) {}
  std::optional<bind::Binding> resolve(const clip::Channel& ch) const override {
    // With no binding returned, bind lists the channel under `unbound` and carries on instead of
    // failing.
    if (ch.target.starts_with("unknown")) return std::nullopt;
    auto kind = ch.inferred_kind();
    // Pointer subtraction gives the channel's index in the clip, so a third channel gets target 2
    // even if those before it yield no track. A channel without an inferred kind is bound as
    // Scalar, which leaves it to bind to judge the keys.
    return bind::Binding{rest_, static_cast<std::size_t>(&ch - clip_.channels.data()), kind.value_or(value::Kind::Scalar)};
  }

 private:
  const clip::Clip& clip_;
  std::optional<value::Value> rest_;
};

std::string bind_error(const clip::Clip& c) {
  auto b = c.bind(Inferred(c));
  return b ? "ok" : b.error().message();
}

double scalar_at(const clip::Clip& c, double frame) {
  auto b = c.bind(Inferred(c));
  EXPECT_TRUE(b);
  auto v = b->clip.tracks.at(0).at(frame, b->clip.looping, b->clip.length);
  // NaN stands for a track that gives no value. std::get throws if the value is of another kind,
  // so this suits scalar channels only.
  return v ? std::get<value::Scalar>(v->v).v : std::nan("");
}

std::vector<uint32_t> frames_of(const timeline::Crossed& crossed) {
  std::vector<uint32_t> out;
  for (const auto& m : crossed.markers) out.push_back(m.frame);
  return out;
}

TEST(ClipSampling, LengthsAndLocalFrames) {
  EXPECT_EQ(read("channel a\nk 0 1\nk 48 2\nmarker 60 m\n").length_or_content(), 60.0);
  // Keys out of order still parse. The content length follows the last key written, 10, and not
  // the largest frame, 48; the order is refused at binding.
  const clip::Clip backwards = read("channel hips.translation\nk 48 0 0 0\nk 10 0 0 0\n");
  EXPECT_EQ(backwards.length_or_content(), 10.0);
  EXPECT_EQ(bind_error(backwards), "channel `hips.translation`: key 1 is earlier than the key before it");
  // Frame counts round up, 2.1 to 3, and a loop counts at least one frame, so any frame folds to 0
  // in a loop of length 0. With length 48, frame 130 folds to 130 - 2 * 48 = 34; without a loop it
  // stays 130.
  EXPECT_EQ(read("length 0\n").length_frames(), 0u);
  EXPECT_EQ(read("length 0\nloop\n").length_frames(), 1u);
  EXPECT_EQ(read("length 2.1\n").length_frames(), 3u);
  EXPECT_EQ(read("length 48\nloop\n").local_frame(130), 34u);
  EXPECT_EQ(read("length 0\nloop\n").local_frame(130), 0u);
  EXPECT_EQ(read("length 48\n").local_frame(130), 130u);
}

TEST(ClipSampling, MarkersAndSpans) {
  const clip::Clip plain = read("marker 0 a\nmarker 7 b\nmarker 5 c\n");
  // A range leaves out its start and includes its end, so frame 0 is crossed only when there is no
  // start. Results come in frame order, 5 before 7, though the text has 7 first.
  EXPECT_EQ(frames_of(plain.markers_crossed(std::nullopt, 0)), std::vector<uint32_t>{0});
  EXPECT_TRUE(plain.markers_crossed(5, 5).markers.empty());
  EXPECT_TRUE(plain.markers_crossed(10, 5).markers.empty());
  EXPECT_EQ(frames_of(plain.markers_crossed(0, 10)), (std::vector<uint32_t>{5, 7}));
  // Adding 1 to this start in 32 bits would wrap to 0 and turn an empty range into one over all
  // frames.
  EXPECT_TRUE(plain.markers_crossed(4294967295u, 4294967295u).markers.empty());

  const clip::Clip looping = read("length 10\nloop\nmarker 2 step\nmarker 10 never\n");
  // Frames 2, 12 and 22 cross the first marker, each reported with its frame in the clip. A marker
  // at 10 equals the length, and local frames stop at 9.
  EXPECT_EQ(frames_of(looping.markers_crossed(0, 25)), (std::vector<uint32_t>{2, 2, 2}));
  EXPECT_EQ(looping.markers_crossed(0, 25).markers.size(), 3u);
  // A length-1 loop without markers below its length returns at once, and the cycle
  // count never wraps near the top of the range.
  EXPECT_TRUE(read("length 1\nloop\n").markers_crossed(std::nullopt, 4294967295u).markers.empty());
  EXPECT_TRUE(read("length 1\nloop\nmarker 3 x\n").markers_crossed(std::nullopt, 4294967295u).markers.empty());
  EXPECT_EQ(read("length 1\nloop\nmarker 0 x\n").markers_crossed(4294967290u, 4294967295u).markers.size(), 5u);

  const clip::Clip spans = read("length 10\nloop\nspan 0 3 a\nspan 4 9 b\nspan 3 3 c\n");
  // Frame 13 folds to 3. Both ends of a span count, so 0..3 and the single-frame 3..3 match while
  // 4..9 does not.
  auto at13 = spans.spans_at(13);
  ASSERT_EQ(at13.size(), 2u);
  EXPECT_EQ(at13[0].name, "a");
  EXPECT_EQ(at13[1].name, "c");
}

// The crossings by walking every cycle, for ranges small enough to list.
std::vector<std::string> walked(const clip::Clip& c, std::optional<uint32_t> from, uint32_t to) {
  std::vector<const timeline::Marker*> ordered;
  for (const auto& m : c.markers) ordered.push_back(&m);
  // The stable sort keeps markers on the same frame in the order of the text, which the comparison
  // by name depends on.
  std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->frame < b->frame; });
  // 64 bits keep the start from wrapping, and let the loop below end when `to` is the largest
  // 32-bit value.
  const uint64_t lo = from ? uint64_t{*from} + 1 : 0;
  // The cycle is a whole number of frames, 9.5 becoming 10, and at least 1 so the modulo is
  // defined. The 0 for a clip that does not loop is not used as a divisor.
  const uint64_t l = c.looping ? std::max<uint64_t>(static_cast<uint64_t>(std::ceil(c.length_or_content())), 1) : 0;
  std::vector<std::string> out;
  for (uint64_t t = lo; t <= to; ++t) {
    for (const auto* m : ordered) {
      if (c.looping ? (m->frame < l && t % l == m->frame) : t == m->frame) out.push_back(m->name);
    }
  }
  return out;
}

std::vector<std::string> names_of(const timeline::Crossed& crossed) {
  std::vector<std::string> out;
  for (const auto& m : crossed.markers) out.push_back(m.name);
  return out;
}

TEST(ClipSampling, MarkersCrossedMatchAWalkOverEveryFrame) {
  // Two markers share frame 2 with `b` written before `a`, so sorting by name would show up as a
  // mismatch.
  const std::string markers = "marker 9 late\nmarker 2 b\nmarker 0 start\nmarker 2 a\nmarker 10 end\nmarker 14 past\n";
  // A bare `loop` takes its length from the content, here 14, which leaves the marker at 14
  // outside the cycle.
  for (const std::string head : {"length 10\nloop\n", "length 9.5\nloop\n", "loop\n", "length 1\nloop\n", "length 12\n", ""}) {
    const clip::Clip c = read(head + markers);
    for (uint32_t to = 0; to <= 45; ++to) {
      std::vector<std::optional<uint32_t>> froms{std::nullopt};
      // Starts run to one past the end, which covers the empty range and the reversed one.
      for (uint32_t f = 0; f <= to + 1; ++f) froms.push_back(f);
      for (const auto from : froms) {
        const timeline::Crossed got = c.markers_crossed(from, to);
        EXPECT_EQ(names_of(got), walked(c, from, to)) << head << (from ? int64_t{*from} : -1) << " to " << to;
        EXPECT_EQ(got.more, 0u);
      }
    }
  }
}

TEST(ClipSampling, MarkersCrossedListAtMostTheBoundAndCountTheRest) {
  constexpr std::size_t kMax = timeline::Crossed::kMaxListed;
  // Every frame of the whole range crosses the one marker.
  const double start = common::testing::cpu_seconds();
  const timeline::Crossed every = read("fps 1\nlength 1\nloop\nmarker 0 tick\n").markers_crossed(0, 4294967295u);
  EXPECT_LT(common::testing::cpu_seconds() - start, 1.0);  // a walk of every frame takes far longer
  EXPECT_EQ(every.markers.size(), kMax);
  EXPECT_EQ(every.more, 4294967295u - kMax);

  // Three markers a cycle; the last cycle (from 4294967290) reaches frame 5 of 10.
  const timeline::Crossed three = read("length 10\nloop\nmarker 9 c\nmarker 0 a\nmarker 2 b\n").markers_crossed(std::nullopt, 4294967295u);
  ASSERT_EQ(three.markers.size(), kMax);
  // Frames 0 to 4294967295 make 429496729 full cycles of 10 and six frames more. Those six reach
  // the markers at 0 and 2 but not 9, hence the 2 added.
  EXPECT_EQ(three.markers.size() + three.more, 429496729u * 3 + 2);
  EXPECT_EQ(three.markers[kMax - 2].name, "c");  // kMax is one past a whole number of cycles
  EXPECT_EQ(three.markers[kMax - 1].name, "a");

  // A clip that does not loop lists its first markers in frame order.
  clip::Clip many;
  // Markers are added from frame 69999 down to 0, so the list has to be sorted before it is cut
  // for its last entry to be frame kMax - 1.
  for (uint32_t i = 70'000; i-- > 0;) many.markers.push_back({i, "m", {}});
  const timeline::Crossed plain = many.markers_crossed(std::nullopt, 4294967295u);
  ASSERT_EQ(plain.markers.size(), kMax);
  EXPECT_EQ(plain.markers.back().frame, kMax - 1);
  EXPECT_EQ(plain.more, 70'000 - kMax);
  EXPECT_EQ(many.markers_crossed(100, 199).markers.size(), 99u);
}

TEST(ClipSampling, KeysEasingsAndWrapping) {
  const clip::Clip plain = read("channel a\nk 10 1\nk 20 3\n");
  // Before the first key and after the last the nearest key's value holds; halfway between 1 and 3
  // gives 2.
  EXPECT_EQ(scalar_at(plain, 0), 1);
  EXPECT_EQ(scalar_at(plain, 15), 2);
  EXPECT_EQ(scalar_at(plain, 99), 3);
  const clip::Clip loop = read("length 48\nloop\nchannel a\nk 0 0 linear\nk 24 1 linear\n");
  // The last key at 24 blends towards the first key one length later, at 48, so 36 is halfway from
  // 1 back to 0.
  EXPECT_EQ(scalar_at(loop, 36), 0.5);
  EXPECT_EQ(read("length 48\nloop\nchannel a\nk 0 0\nk 24 1\n").bind(Inferred(loop))->clip.sample(36)[0].second,
            (value::Value{value::Scalar{0.5}}));
  EXPECT_EQ(scalar_at(read("length 20\nloop\nchannel a\nk 0 0\nk 24 1\n"), 30), 1);  // last key past the length
  const clip::Clip step = read("channel a step\nk 0 0\nk 24 1\n");
  // A step holds the earlier key's value until the next key's own frame.
  EXPECT_EQ(scalar_at(step, 23.9), 0);
  EXPECT_EQ(scalar_at(step, 24), 1);
  const clip::Clip same = read("channel a\nk 0 0\nk 10 5\nk 10 7\nk 20 9\n");
  // Of two keys on frame 10, the first ends the segment before it, giving 2.5 at frame 5, and the
  // second takes over at frame 10 itself.
  EXPECT_EQ(scalar_at(same, 5), 2.5);
  EXPECT_EQ(scalar_at(same, 10), 7);
  // This easing overshoots: at 0.58 the factor is about 1.1, so a channel ending at 10 passes
  // through 11.
  EXPECT_NEAR(scalar_at(read("channel a\nk 0 0 ease-out-back\nk 1 10\n"), 0.58), 11.0, 0.1);
  EXPECT_TRUE(std::isnan(scalar_at(plain, std::nan(""))));

  auto symbol_at = [](const clip::Clip& c, double frame) {
    auto b = c.bind(Inferred(c));
    return *std::get<value::Symbol>(b->clip.tracks[0].at(frame, false, b->clip.length)->v).text;
  };
  const clip::Clip door = read("channel d\nk 0 open\nk 10 closed\n");
  EXPECT_EQ(symbol_at(door, 9.99), "open");
  EXPECT_EQ(symbol_at(door, 10), "closed");
  // Symbols cannot be mixed, so the switch comes once the eased factor reaches 1. With the
  // overshooting curve that has happened by frame 3.8 of 10.
  EXPECT_EQ(symbol_at(read("channel d\nk 0 open ease-out-back\nk 10 closed\n"), 3.8), "closed");

  // A quaternion and its negative are the same rotation, so the blend stays at `a` throughout,
  // even at t = 1.
  const value::Value a{value::Rotor{{1, 0, 0, 0}}}, b{value::Rotor{{-1, 0, 0, 0}}};
  for (double t : {0.0, 0.3, 1.0}) EXPECT_EQ(value::Value::blend(a, b, t), a);
  const clip::Clip secs = read("fps 24\nlength 48\nloop\nchannel a\nk 0 0\nk 48 48\n");
  // -0.25 s at 24 fps is frame -6, which folds to 42 in a loop of 48.
  EXPECT_EQ(secs.bind(Inferred(secs))->clip.sample_seconds(-0.25)[0].second, (value::Value{value::Scalar{42}}));
}

TEST(ClipSampling, CyclesAndBindingErrors) {
  auto cycle_at = [](std::string_view line, double x) {
    std::vector<std::string_view> toks = tokens::split(line);
    return Cycle::parse(toks).value().at(x);
  };
  // The numbers are period, phase, amplitude and offset. The wave starts at its peak, 1 + 2 = 3,
  // and is lowest half a period later, 1 - 2 = -1; a phase of 0.5 moves that low point to frame 0.
  EXPECT_NEAR(cycle_at("40 0 2 1 sine", 0), 3, 1e-12);
  EXPECT_NEAR(cycle_at("40 0 2 1 sine", 20), -1, 1e-12);
  EXPECT_NEAR(cycle_at("40 0.5 2 1 sine", 0), -1, 1e-12);
  EXPECT_EQ(cycle_at("40 0 2 1 triangle", 0), 3);
  EXPECT_EQ(cycle_at("40 0 2 1 triangle", 20), -1);
  // Without a duty the gait uses 0.6, so its lowest point falls at frame 6 of 10.
  EXPECT_NEAR(cycle_at("10 0 1 0 gait", 6), -1, 1e-12);

  EXPECT_EQ(bind_error(read("channel hips.translation\nk 0 0 0 0\ncycle 10 0 1 0 sine\n")),
            "channel `hips.translation`: `cycle` needs a scalar channel");
  const clip::Clip only = read("channel w\ncycle 40 0 2 1 sine\n");
  // A channel with cycles and no keys still makes a track, whose value is the cycle alone.
  EXPECT_NEAR(scalar_at(only, 0), 3, 1e-12);
  EXPECT_EQ(bind_error(read("channel jaw\nk 0 rest\nk 1 2\n")), "channel `jaw`: key 0 is `rest` but the target has no rest value");
  const clip::Clip rest = read("channel jaw\nk 0 rest\nk 10 2\n");
  auto with_rest = rest.bind(Inferred(rest, value::Value{value::Scalar{4}}));
  ASSERT_TRUE(with_rest);
  EXPECT_EQ(with_rest->clip.tracks[0].keys[0].value, (value::Value{value::Scalar{4}}));
  const clip::Clip mixed = read("channel unknown.x\nk 0 1\nchannel empty\nchannel a\nk 0 1\nk 1 b\n");
  EXPECT_EQ(bind_error(mixed), "channel `a`: key 1 is not a Scalar value");
  const clip::Clip unknown = read("channel unknown.x\nk 0 1\nchannel empty\nchannel a\nk 0 1\n");
  auto bound = unknown.bind(Inferred(unknown));
  ASSERT_TRUE(bound);
  // A channel with neither keys nor cycles makes no track and is not reported as unbound, but it
  // still counts in the target index below.
  EXPECT_EQ(bound->unbound, std::vector<std::string>{"unknown.x"});
  ASSERT_EQ(bound->clip.tracks.size(), 1u);
  EXPECT_EQ(bound->clip.tracks[0].target, 2u);
}

}  // namespace
}  // namespace clip_sampling_test
}  // namespace animation
