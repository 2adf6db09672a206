#include "world/roadside.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "world/scenery.h"
#include "world/world.h"

namespace roadside_test {

namespace {

using vector::Vector;
using world::Place;
using world::Prop;
using world::PropKind;
using world::RoadId;
using world::RoadRecord;
using world::Span;
using world::World;
using world::roads::new_line;
using world::scenery::Keepout;
using world::scenery::Site;

// The highways as short stubs far out in the desert, so that lookups by id find a road
// that carries no power line (shorter than its first station) and no billboard.
std::vector<RoadRecord> stubs(std::vector<RoadId> ids) {
  std::vector<RoadRecord> out;
  float x = 60000.0f;
  for (const RoadId id : ids) {
    out.push_back(new_line(id, "", world::track({{x, 60000}, {x, 60100}}), 9.0f));
    x += 1000.0f;
  }
  return out;
}

World with(std::vector<RoadRecord> roads, std::vector<Place> places = {}) {
  World w;
  for (RoadRecord& r : roads) w.roads.push_back(std::move(r));
  w.places = std::move(places);
  return w;
}

Site site_of(const World& w, std::vector<Keepout> keepouts = {}) {
  return Site(w, Site::index_roads(w), std::move(keepouts));
}

// A straight road up the +y axis from (x, y0) of the given length; its right-hand side is +x.
RoadRecord straight(RoadId id, float x, float y0, float length, float width = 9.0f) {
  return new_line(id, "", world::track({{x, y0}, {x, y0 + length}}), width);
}

std::vector<Prop> scatter(const World& w) {
  std::vector<Prop> props;
  world::scenery::roadside_scatter(site_of(w), props);
  return props;
}

bool same(const std::vector<Prop>& a, const std::vector<Prop>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].radius != b[i].radius || a[i].height != b[i].height ||
        a[i].yaw != b[i].yaw || a[i].kind != b[i].kind) {
      return false;
    }
  }
  return true;
}

std::vector<Prop> of_kind(const std::vector<Prop>& props, PropKind kind) {
  std::vector<Prop> out;
  for (const Prop& p : props) {
    if (p.kind == kind) out.push_back(p);
  }
  return out;
}

const World& dovr() { return world::built_for_tests(); }

TEST(RoadsideScatter, StaysInItsBandAndStepsAlongTheRoad) {
  // The road far out (x = 30000) so that nothing but the road itself limits the scatter.
  struct Case {
    RoadId id;
    float width, spacing, reach;
  };
  for (const Case c : {Case{RoadId::North, 9.0f, 26.0f, 520.0f}, Case{RoadId::CrashTrack, 5.0f, 40.0f, 180.0f}}) {
    SCOPED_TRACE(world::to_string(c.id));
    const World w = with({straight(c.id, 30000, 30000, 3000, c.width)});
    const std::vector<Prop> props = scatter(w);
    ASSERT_GT(props.size(), 3000 / (1.4f * c.spacing));
    EXPECT_LE(props.size(), 3000 / (0.6f * c.spacing) + 1);
    const float d0 = (c.width + 6) + 6;
    for (std::size_t i = 0; i < props.size(); ++i) {
      const Prop& p = props[i];
      const float lateral = std::fabs(p.x - 30000.0f);
      EXPECT_GE(lateral, d0);
      EXPECT_LE(lateral, d0 + c.reach);
      EXPECT_GE(p.yaw, 0.0f);
      EXPECT_LT(p.yaw, 2 * std::numbers::pi_v<float>);
      if (p.kind == PropKind::Cactus) {
        EXPECT_EQ(p.radius, 0.5f);
        EXPECT_GE(p.height, 3.0f);
        EXPECT_LE(p.height, 7.0f);
      } else {
        ASSERT_EQ(p.kind, PropKind::Rock);
        EXPECT_GE(p.radius, 0.6f);
        EXPECT_LE(p.radius, 2.6f);
        EXPECT_GE(p.height, 0.6f * p.radius * 0.999f);
        EXPECT_LE(p.height, 1.4f * p.radius * 1.001f);
      }
      if (i > 0) {
        // Steps of 0.6 to 1.4 spacings, each item shifted by up to 8 m along the road.
        const float step = p.y - props[i - 1].y;
        EXPECT_GE(step, 0.6f * c.spacing - 16.0f);
        EXPECT_LE(step, 1.4f * c.spacing + 16.0f);
      }
    }
    EXPECT_FALSE(of_kind(props, PropKind::Cactus).empty());
    EXPECT_FALSE(of_kind(props, PropKind::Rock).empty());
  }
}

TEST(RoadsideScatter, ShortRoadsAndTheRunwayGetNothing) {
  // Highway steps start at 15.6 m, the Dirt Track's at 24 m.
  EXPECT_TRUE(scatter(with({straight(RoadId::North, 30000, 30000, 15.5f)})).empty());
  EXPECT_EQ(scatter(with({straight(RoadId::North, 30000, 30000, 15.7f)})).size(), 1u);
  EXPECT_TRUE(scatter(with({straight(RoadId::CrashTrack, 30000, 30000, 23.9f, 5)})).empty());
  EXPECT_EQ(scatter(with({straight(RoadId::CrashTrack, 30000, 30000, 24.1f, 5)})).size(), 1u);
  EXPECT_TRUE(scatter(with({straight(RoadId::Runway, 30000, 30000, 8000, 30)})).empty());
}

TEST(RoadsideScatter, RoadsShareOneCounterButTheRunwayDrawsNone) {
  const RoadRecord highway = straight(RoadId::East, 30000, 30000, 2000);
  const std::vector<Prop> alone = scatter(with({highway}));
  ASSERT_FALSE(alone.empty());
  EXPECT_TRUE(same(scatter(with({straight(RoadId::Runway, -30000, 30000, 8000, 30), highway})), alone));

  const std::vector<Prop> after_track = scatter(with({straight(RoadId::CrashTrack, -30000, 30000, 500, 5), highway}));
  std::vector<Prop> highway_part;
  for (const Prop& p : after_track) {
    if (p.x > 0) highway_part.push_back(p);
  }
  EXPECT_FALSE(same(highway_part, alone));
}

TEST(Billboards, OneEvery2400MetresFromStation900OnTheRight) {
  struct Case {
    float length;
    std::size_t count;
  };
  for (const Case c : {Case{1200, 0}, Case{1201, 1}, Case{3600, 1}, Case{3601, 2}}) {
    SCOPED_TRACE(c.length);
    const World w = with({straight(RoadId::Link(0), 30000, 30000, c.length)});
    std::vector<Prop> props;
    world::scenery::billboards(site_of(w), props);
    ASSERT_EQ(props.size(), c.count);
    for (std::size_t k = 0; k < props.size(); ++k) {
      const Prop& p = props[k];
      EXPECT_EQ(p.kind, PropKind::Billboard);
      EXPECT_FLOAT_EQ(p.x, 30000.0f + 18.0f);  // (9 + 6) + 3 to the right
      EXPECT_FLOAT_EQ(p.y, 30000.0f + 900.0f + 2400.0f * static_cast<float>(k));
      EXPECT_FLOAT_EQ(p.yaw, std::atan2(-1.0f, -0.0f));  // facing back down the road
      EXPECT_EQ(p.radius, 1.2f);
      EXPECT_EQ(p.height, 6.0f);
    }
  }
}

TEST(Billboards, SkipTheRingRunwayAndTrackAndSpotsNearAKeepout) {
  const World w = with({straight(RoadId::Ring, 30000, 30000, 5000), straight(RoadId::Runway, 31000, 30000, 5000),
                        straight(RoadId::CrashTrack, 32000, 30000, 5000), straight(RoadId::South, 33000, 30000, 5000)});
  std::vector<Prop> props;
  world::scenery::billboards(site_of(w), props);
  ASSERT_EQ(props.size(), 2u);
  EXPECT_FLOAT_EQ(props[0].x, 33018.0f);

  // A keep-out whose radius + 2 exceeds the distance removes the board; at exactly
  // radius + 2 it stays.
  for (const auto& [radius, count] : {std::pair{9.0f, 2u}, std::pair{9.5f, 1u}}) {
    props.clear();
    world::scenery::billboards(site_of(w, {{{33018.0f, 30900.0f + 11.0f}, radius}}), props);
    EXPECT_EQ(props.size(), count) << radius;
  }
}

// The North Highway straight up x = 0 from y = 0, the other highways as stubs.
World north_only(float length, std::vector<Place> places = {}) {
  std::vector<RoadRecord> roads{straight(RoadId::North, 0, 0, length)};
  for (RoadRecord& r : stubs({RoadId::East, RoadId::South, RoadId::West})) roads.push_back(std::move(r));
  return with(std::move(roads), std::move(places));
}

TEST(PowerLines, PylonsEvery340MetresJoinedByTwoCables) {
  const World w = north_only(2000);
  std::vector<Prop> props;
  std::vector<Span> spans;
  world::scenery::power_lines(site_of(w), props, spans);
  // Stations 250, 590, ..., 1950 on the left-hand side, 51 m out.
  ASSERT_EQ(props.size(), 6u);
  for (std::size_t k = 0; k < props.size(); ++k) {
    EXPECT_EQ(props[k].kind, PropKind::Pylon);
    EXPECT_FLOAT_EQ(props[k].x, -51.0f);
    EXPECT_FLOAT_EQ(props[k].y, 250.0f + 340.0f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(props[k].yaw, std::numbers::pi_v<float> / 2);
  }
  ASSERT_EQ(spans.size(), 10u);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    const Prop& from = props[i / 2];
    const Prop& to = props[i / 2 + 1];
    const float z = i % 2 == 0 ? 23.0f : 20.0f;
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.a, (Vector{from.x, from.y, z}));
    EXPECT_EQ(s.b, (Vector{to.x, to.y, z}));
  }
}

TEST(PowerLines, APlaceOnAStationBreaksTheLine) {
  // A town disc over the third pylon (station 930).
  const World w = north_only(2000, {{"Last Pump", {-51, 930, 0}, 20, world::place_kind::last_pump, 0}});
  std::vector<Prop> props;
  std::vector<Span> spans;
  world::scenery::power_lines(site_of(w), props, spans);
  ASSERT_EQ(props.size(), 5u);
  EXPECT_FLOAT_EQ(props[1].y, 590.0f);
  EXPECT_FLOAT_EQ(props[2].y, 1270.0f);
  // 250-590 and 1270-1610-1950 are joined; 590 and 1270 are not.
  ASSERT_EQ(spans.size(), 6u);
  for (const Span& s : spans) EXPECT_FLOAT_EQ(s.b.y - s.a.y, 340.0f);

  // The Ring Road's disc does not break it.
  const World ring = north_only(2000, {{"Ring Road", {-51, 930, 0}, 20, world::place_kind::ring_road, 0}});
  props.clear();
  spans.clear();
  world::scenery::power_lines(site_of(ring), props, spans);
  EXPECT_EQ(props.size(), 6u);
  EXPECT_EQ(spans.size(), 10u);
}

TEST(PowerLines, InTheDesertCablesJoinNeighbouringPylons) {
  const World& w = dovr();
  std::vector<Prop> props;
  std::vector<Span> spans;
  world::scenery::power_lines(site_of(w, Site::reserved_spots(w)), props, spans);
  ASSERT_GT(props.size(), 100u);
  ASSERT_FALSE(spans.empty());
  ASSERT_EQ(spans.size() % 2, 0u);
  const auto is_pylon = [&](float x, float y) {
    for (const Prop& p : props) {
      if (p.x == x && p.y == y) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < spans.size(); i += 2) {
    const Span& top = spans[i];
    const Span& low = spans[i + 1];
    EXPECT_EQ(top.a.z, 23.0f);
    EXPECT_EQ(low.a.z, 20.0f);
    EXPECT_EQ(top.a.x, low.a.x);
    EXPECT_EQ(top.b.y, low.b.y);
    EXPECT_TRUE(is_pylon(top.a.x, top.a.y));
    EXPECT_TRUE(is_pylon(top.b.x, top.b.y));
    // 340 m of road apart, 51 m to the side of highways that bend gently.
    const float chord = std::hypot(top.b.x - top.a.x, top.b.y - top.a.y);
    EXPECT_LE(chord, 340.0f * 1.02f);
    EXPECT_GE(chord, 340.0f * 0.98f);
  }
  // Fewer cable pairs than pylons minus the four line starts: some stations are blocked.
  EXPECT_LT(spans.size() / 2, props.size() - 4);
}

// The props and spans of the overpasses near the North Highway at x = 0.
struct Overpasses {
  std::vector<Prop> props;
  std::vector<Span> spans;
};
Overpasses overpasses_on(const World& w, std::vector<Keepout> keepouts = {}) {
  Overpasses out;
  world::scenery::overpasses(site_of(w, std::move(keepouts)), out.props, out.spans);
  std::erase_if(out.props, [](const Prop& p) { return std::fabs(p.x) > 1000; });
  std::erase_if(out.spans, [](const Span& s) { return std::fabs(s.a.x) > 1000; });
  return out;
}

TEST(Overpasses, IntactAndBrokenSpans) {
  // off = (9 + 6) + 4 = 19, L = 49; the road runs up +y, its right-hand side is +x.
  const Overpasses o = overpasses_on(north_only(12000));
  ASSERT_EQ(o.props.size(), 12u);
  ASSERT_EQ(o.spans.size(), 2u);
  const float h = std::numbers::pi_v<float> / 2;
  struct Expected {
    float x, y, radius, height, yaw;
    PropKind kind;
  };
  const Expected expected[] = {
      // Station 3800, intact: legs, left abutment, right abutment.
      {-19, 3795, 1.6f, 9, h, PropKind::Pillar},
      {-19, 3805, 1.6f, 9, h, PropKind::Pillar},
      {19, 3795, 1.6f, 9, h, PropKind::Pillar},
      {19, 3805, 1.6f, 9, h, PropKind::Pillar},
      {-63, 3800, 13, 9, h, PropKind::Block},
      {63, 3800, 13, 9, h, PropKind::Block},
      // Station 10300, broken: legs, left abutment and rubble, no right abutment.
      {-19, 10295, 1.6f, 9, h, PropKind::Pillar},
      {-19, 10305, 1.6f, 9, h, PropKind::Pillar},
      {19, 10295, 1.6f, 9, h, PropKind::Pillar},
      {19, 10305, 1.6f, 9, h, PropKind::Pillar},
      {-63, 10300, 13, 9, h, PropKind::Block},
      {0.8f * 49, 10300, 6, 4, h + 0.7f, PropKind::Block},
  };
  for (std::size_t i = 0; i < o.props.size(); ++i) {
    SCOPED_TRACE(i);
    const Prop& p = o.props[i];
    EXPECT_NEAR(p.x, expected[i].x, 1e-3f);
    EXPECT_NEAR(p.y, expected[i].y, 1e-3f);
    EXPECT_EQ(p.radius, expected[i].radius);
    EXPECT_EQ(p.height, expected[i].height);
    EXPECT_FLOAT_EQ(p.yaw, expected[i].yaw);
    EXPECT_EQ(p.kind, expected[i].kind);
  }
  // Decks at z 9 from the left end across the road; the broken one stops at 0.35 L.
  EXPECT_EQ(o.spans[0].kind, 0);
  EXPECT_NEAR(o.spans[0].a.x, -49, 1e-3f);
  EXPECT_NEAR(o.spans[0].b.x, 49, 1e-3f);
  EXPECT_NEAR(o.spans[1].a.x, -49, 1e-3f);
  EXPECT_NEAR(o.spans[1].b.x, 0.35f * 49, 1e-3f);
  for (const Span& s : o.spans) {
    EXPECT_EQ(s.a.z, 9.0f);
    EXPECT_EQ(s.b.z, 9.0f);
    EXPECT_EQ(s.a.y, s.b.y);
  }
}

TEST(Overpasses, OneFailingLegDropsTheWholeOverpass) {
  const World w = north_only(12000);
  // A keep-out 2.5 m from one leg of the intact overpass: within its radius + 2.
  const Overpasses hit = overpasses_on(w, {{{19, 3805 + 2.5f}, 1.0f}});
  ASSERT_EQ(hit.props.size(), 6u);
  ASSERT_EQ(hit.spans.size(), 1u);
  for (const Prop& p : hit.props) EXPECT_GT(p.y, 10000);
  EXPECT_GT(hit.spans[0].a.y, 10000);
  // Exactly radius + 2 away still leaves it standing.
  EXPECT_EQ(overpasses_on(w, {{{19, 3805 + 3.0f}, 1.0f}}).props.size(), 12u);

  // A road crossing close to a leg drops that overpass; the abutments' tests do not
  // reach the legs.
  World crossed = north_only(12000);
  crossed.roads.push_back(new_line(RoadId::Link(0), "", world::track({{28, 3000}, {28, 4600}}), 3.0f));
  const Overpasses dropped = overpasses_on(crossed);
  for (const Prop& p : dropped.props) EXPECT_GT(p.y, 10000);
}

TEST(Overpasses, AbutmentsAndRubbleTestOnlyTheRoads) {
  // A road 19 m past the right abutment's centre removes it but not the legs or deck.
  World w = north_only(12000);
  w.roads.push_back(new_line(RoadId::Link(0), "", world::track({{85, 3000}, {85, 4600}}), 3.0f));
  const Overpasses o = overpasses_on(w);
  ASSERT_EQ(o.props.size(), 11u);
  EXPECT_EQ(o.props[4].x, -63.0f);
  EXPECT_EQ(o.props[5].kind, PropKind::Pillar);

  // A keep-out over the left abutment does not remove it.
  const Overpasses kept = overpasses_on(north_only(12000), {{{-63, 3800}, 10}});
  EXPECT_EQ(kept.props.size(), 12u);
}

TEST(Overpasses, InTheDesertBrokenDecksHaveNoRightAbutment) {
  const World& w = dovr();
  std::vector<Prop> props;
  std::vector<Span> spans;
  world::scenery::overpasses(site_of(w, Site::reserved_spots(w)), props, spans);
  // L = (9 + 6) + 4 + 30 = 49 on the highways. A deck runs from L left of the road to L
  // (intact) or 0.35 L (broken) right of it.
  constexpr float l = 49.0f;
  std::size_t intact_count = 0, broken_count = 0;
  for (const Span& deck : spans) {
    EXPECT_EQ(deck.kind, 0);
    const float length = std::hypot(deck.b.x - deck.a.x, deck.b.y - deck.a.y);
    const bool intact = std::fabs(length - 2 * l) < 0.01f;
    ASSERT_TRUE(intact || std::fabs(length - 1.35f * l) < 0.01f) << length;
    (intact ? intact_count : broken_count) += 1;
    const float ux = (deck.b.x - deck.a.x) / length, uy = (deck.b.y - deck.a.y) / length;
    const auto block_at = [&](float along, float radius) {
      const float x = deck.a.x + ux * along, y = deck.a.y + uy * along;
      for (const Prop& p : props) {
        if (p.kind == PropKind::Block && p.radius == radius && std::hypot(p.x - x, p.y - y) < 0.01f) return true;
      }
      return false;
    };
    if (intact) {
      EXPECT_FALSE(block_at(l + 0.8f * l, 6.0f));
    } else {
      EXPECT_FALSE(block_at(2 * l + 14.0f, 13.0f));
    }
  }
  EXPECT_GT(intact_count, 0u);
  EXPECT_GT(broken_count, 0u);
}

}  // namespace

}  // namespace roadside_test
