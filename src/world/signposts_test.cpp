#include "world/signposts.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "roads/graph.h"
#include "world/scenery.h"
#include "world/world.h"

namespace signposts_test {

namespace {

using vector::Vector;
using world::Place;
using world::RoadRecord;
using world::SignLine;
using world::Signpost;
using world::World;
using world::roads::new_line;
using world::scenery::Keepout;
using world::scenery::RoadIndex;
using world::scenery::Segment;
using world::scenery::Site;
namespace sp = world::scenery::signposts;

// ---------------------------------------------------------------------------------------
// Lettering

struct TextCase {
  const char* name;
  float distance;
  uint8_t direction;
  const char* text;
};

TEST(LineText, ArrowUpperCaseNameAndKilometres) {
  const TextCase cases[] = {
      {"Last Pump", 4500, 0, "< LAST PUMP  4.5 KM"},
      {"Salt Flats", 12300, 1, "^ SALT FLATS  12 KM"},
      {"Old Sol's Observatory", 700, 2, "> OLD SOL'S OBSERVATORY  0.7 KM"},
      // One decimal below 10 km, even when it rounds up to 10.
      {"Bone Flats", 9960, 1, "^ BONE FLATS  10.0 KM"},
      {"Bone Flats", 10000, 1, "^ BONE FLATS  10 KM"},
      {"Bone Flats", 9949, 1, "^ BONE FLATS  9.9 KM"},
      {"Bone Flats", 0, 1, "^ BONE FLATS  0.0 KM"},
      // Exact halves round to even, as exact decimal formatting does.
      {"Jackal Den", 10500, 0, "< JACKAL DEN  10 KM"},
      {"Jackal Den", 11500, 0, "< JACKAL DEN  12 KM"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(sp::line_text(SignLine{c.name, c.distance, c.direction}), c.text) << c.name << " " << c.distance;
  }
}

TEST(BoardWidth, LongestLineInCharactersTimesWidthPlusMargin) {
  EXPECT_EQ(sp::board_width({}), 1.0f);
  // "< SALT FLATS  4.5 KM" has 20 characters.
  const std::vector<SignLine> twenty{{"Salt Flats", 4500, 0}};
  ASSERT_EQ(sp::line_text(twenty[0]).size(), 20u);
  EXPECT_EQ(sp::board_width(twenty), 12.0f);
  // The longest line sets the width, wherever it stands.
  const std::vector<SignLine> three{{"Gap", 900, 1}, {"Salt Flats", 4500, 0}, {"Den", 12000, 2}};
  EXPECT_EQ(sp::board_width(three), 12.0f);
  // Characters, not bytes: "< ÑANDÚ  4.5 KM" is 15 characters in 17 bytes.
  const std::vector<SignLine> accented{{"\xc3\x91" "and\xc3\x9a", 4500, 0}};
  EXPECT_EQ(sp::line_text(accented[0]), "< \xc3\x91" "AND\xc3\x9a  4.5 KM");
  EXPECT_EQ(sp::board_width(accented), 15.0f * 0.55f + 1.0f);
}

// ---------------------------------------------------------------------------------------
// Helpers

TEST(TurnBetween, StraightBelowHalfARadianThenLeftOrRight) {
  const Vector east{1, 0, 0};
  struct Case {
    float angle;  // of v from east, radians
    uint8_t turn;
  };
  const Case cases[] = {{0.0f, 1}, {0.49f, 1}, {-0.49f, 1}, {0.51f, 0}, {-0.51f, 2},
                        {1.5708f, 0}, {-1.5708f, 2}, {3.0f, 0}, {-3.0f, 2}};
  for (const Case& c : cases) {
    const Vector v{7.0f * std::cos(c.angle), 7.0f * std::sin(c.angle), 0};
    EXPECT_EQ(sp::turn_between(east, v), c.turn) << c.angle;
  }
  // The u-turn: atan2(0, -1) = pi counts as left.
  EXPECT_EQ(sp::turn_between(east, Vector{-1, 0, 0}), 0);
}

RoadRecord square_loop() {
  return new_line(world::RoadId::Ring, "Loop",
                  world::track({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}), 10);
}

TEST(Stations, WrapOnLoopsOnly) {
  const RoadRecord loop = square_loop();
  const RoadRecord line = new_line(world::RoadId::North, "Line", world::track({{0, 0}, {4000, 0}}), 9);
  EXPECT_TRUE(sp::is_loop(loop));
  EXPECT_FALSE(sp::is_loop(line));
  EXPECT_EQ(sp::station(loop, -100), 3900);
  EXPECT_EQ(sp::station(loop, 4100), 100);
  EXPECT_EQ(sp::station(loop, 4000), 0);
  EXPECT_EQ(sp::station(line, -100), -100);
  EXPECT_EQ(sp::station(line, 4100), 4100);
  // A road without points is a loop of length 0, wrapped by 1 m.
  const RoadRecord empty = new_line(world::RoadId::North, "", {}, 0);
  EXPECT_TRUE(sp::is_loop(empty));
  EXPECT_EQ(sp::station(empty, 2.25f), 0.25f);
}

TEST(HeadingAlong, FollowsTheRoadSignedAndFallsBack) {
  const RoadRecord loop = square_loop();
  EXPECT_EQ(sp::heading_along(loop, 1500, 1), (Vector{0, 1, 0}));
  EXPECT_EQ(sp::heading_along(loop, 1500, -1), (Vector{-0.0f, -1, 0}));
  const RoadRecord lone = new_line(world::RoadId::North, "", world::track({{5, 6}}), 0);
  EXPECT_EQ(sp::heading_along(lone, 0, -1), (Vector{-1, 0, 0}));
  EXPECT_EQ(sp::position_at(lone, 30), (Vector{5, 6, 0}));
  EXPECT_EQ(sp::position_at(new_line(world::RoadId::North, "", {}, 0), 30), (Vector{}));
  EXPECT_EQ(sp::position_at(loop, 2500), (Vector{500, 1000, 0}));
}

TEST(FlatDistance, IgnoresHeightAndDoesNotOverflow) {
  EXPECT_EQ(sp::flat_distance({0, 0, 5}, {3, 4, -9}), 5.0f);
  EXPECT_FLOAT_EQ(sp::flat_distance({0, 0, 0}, {2e38f, 2e38f, 0}), 2e38f * std::numbers::sqrt2_v<float>);
}

// ---------------------------------------------------------------------------------------
// The boards of a small world: a through road from (-3000, 0) to (3000, 0) and a spur
// from its middle north to (0, 2500); one junction at the origin.
//
// West End lies just past the west end, North Well beside the spur (first reached at
// 700 m though its centre is 1000 m up), and Far East off the east end (never reached,
// so the road's end is measured from).

Place place(std::string_view name, float x, float y, float radius, uint16_t kind, uint16_t index = 0) {
  return {name, {x, y, 0}, radius, kind, index};
}

World tee_world(std::vector<Place> extra = {}) {
  World w;
  w.roads.push_back(new_line(world::RoadId::East, "Through", world::track({{-3000, 0}, {3000, 0}}), 5));
  w.roads.push_back(new_line(world::RoadId::North, "Spur", world::track({{0, 0}, {0, 2500}}), 5));
  w.places = {place("West End", -3200, 0, 100, 1), place("North Well", 0, 1000, 200, 2),
              place("Far East", 3000, 800, 100, 3)};
  for (const Place& p : extra) w.places.push_back(p);
  for (std::size_t i = 0; i < w.roads.size(); ++i) w.road_grid.insert(i, w.roads[i]);
  w.graph = wayweave::graph::RoadGraph::build(w.roads, w.road_grid, {20, 15, 40}, {});
  return w;
}

// The one node where more than two edge ends meet.
std::size_t junction_node(const World& w) {
  for (std::size_t n = 0; n < w.graph.nodes.size(); ++n) {
    if (w.graph.degree(n) > 2) return n;
  }
  ADD_FAILURE() << "no junction";
  return 0;
}

std::vector<Signpost> boards(const World& w, std::vector<Keepout> keepouts = {}) {
  return Site(w, Site::index_roads(w), std::move(keepouts)).signposts();
}

std::vector<std::string> texts(const Signpost& s) {
  std::vector<std::string> out;
  for (const SignLine& l : s.lines) out.push_back(sp::line_text(l));
  return out;
}

TEST(SignpostSite, TheTeeHasOneJunctionAndThreeApproaches) {
  const World w = tee_world();
  std::size_t junctions = 0;
  for (std::size_t n = 0; n < w.graph.nodes.size(); ++n) {
    if (w.graph.degree(n) <= 2) continue;
    ++junctions;
    EXPECT_EQ(w.graph.nodes[n], (Vector{0, 0, 0}));
    const std::vector<sp::Approach> all = sp::approaches(w, w.graph.roads_at(n), w.graph.nodes[n]);
    ASSERT_EQ(all.size(), 3u);  // east, west, north; the spur does not go south
    EXPECT_EQ(all[0].road, 0u);
    EXPECT_EQ(all[0].station, 3000);
    EXPECT_EQ(all[0].sigma, 1);
    EXPECT_EQ(all[1].road, 0u);
    EXPECT_EQ(all[1].sigma, -1);
    EXPECT_EQ(all[2].road, 1u);
    EXPECT_EQ(all[2].station, 0);
    EXPECT_EQ(all[2].sigma, 1);
  }
  EXPECT_EQ(junctions, 1u);
}

TEST(SignpostSite, EveryArrivalGetsItsBoardOnTheRight) {
  const World w = tee_world();
  const std::vector<Signpost> signs = boards(w);
  ASSERT_EQ(signs.size(), 3u);
  // From the east, riding west: the west end straight on, the spur to the right.
  EXPECT_EQ(texts(signs[0]), (std::vector<std::string>{"^ WEST END  3.0 KM", "> NORTH WELL  0.7 KM"}));
  // From the west, riding east: the spur to the left, the east end measured from the
  // road's end (3000 m of road plus 800 m to Far East).
  EXPECT_EQ(texts(signs[1]), (std::vector<std::string>{"< NORTH WELL  0.7 KM", "^ FAR EAST  3.8 KM"}));
  EXPECT_EQ(signs[1].lines[1].distance, 3800.0f);
  // From the north, riding south.
  EXPECT_EQ(texts(signs[2]), (std::vector<std::string>{"< FAR EAST  3.8 KM", "> WEST END  3.0 KM"}));

  // The first spot, 90 m out, half a board plus 7 m beyond the road's width.
  const float half0 = sp::board_width(signs[0].lines) / 2;
  EXPECT_EQ(half0, 6.0f);
  EXPECT_EQ(signs[0].position, (Vector{90, 5 + 6 + half0 + 1, 0}));
  EXPECT_EQ(signs[0].yaw, 0.0f);  // facing east, toward the riders
  const float half1 = sp::board_width(signs[1].lines) / 2;
  EXPECT_EQ(signs[1].position, (Vector{-90, -(5 + 6 + half1 + 1), 0}));
  const float half2 = sp::board_width(signs[2].lines) / 2;
  EXPECT_EQ(half2, (18 * 0.55f + 1) / 2);
  EXPECT_EQ(signs[2].position.x, -(5 + 6 + half2 + 1));
  EXPECT_FLOAT_EQ(signs[2].position.y, 90);
  // Each board faces back along its road, toward the riders.
  const Vector faces[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::cos(signs[i].yaw), faces[i].x, 1e-6f) << i;
    EXPECT_NEAR(std::sin(signs[i].yaw), faces[i].y, 1e-6f) << i;
  }
}

TEST(SignpostSite, PlacesNearTheNodeBarBoardsOrDropTheirKind) {
  // A place whose edge lies within 60 m of the node: no boards at all.
  EXPECT_TRUE(boards(tee_world({place("Shack", 0, -100, 50, 4)})).empty());
  EXPECT_TRUE(boards(tee_world({place("Shack", 0, -109.9f, 50, 4)})).empty());
  EXPECT_EQ(boards(tee_world({place("Shack", 0, -110, 50, 4)})).size(), 3u);
  // The Ring Road place never counts, however near.
  EXPECT_EQ(boards(tee_world({place("Ring", 0, 0, 3000, world::place_kind::ring_road)})).size(), 3u);

  // A local place of Far East's kind removes Far East from every board: riding east now
  // leads to the candidate nearest the east end, North Well, which the spur's line
  // repeats and so loses; that board keeps one line and is not built.
  const World w = tee_world({place("Camp", 0, -300, 50, 3)});
  const std::vector<Place> local{w.places[3]};
  const Vector c{0, 0, 0};
  const std::vector<sp::Approach> all = sp::approaches(w, w.graph.roads_at(junction_node(w)), c);
  ASSERT_EQ(all.size(), 3u);
  const std::vector<SignLine> from_west = sp::sign_lines(w, c, all[1], all, local);
  ASSERT_EQ(from_west.size(), 1u);
  EXPECT_EQ(from_west[0].name, "North Well");
  EXPECT_FLOAT_EQ(from_west[0].distance, 3000.0f + std::hypot(3000.0f, 1000.0f));
  EXPECT_EQ(from_west[0].direction, 1);

  const std::vector<Signpost> signs = boards(w);
  ASSERT_EQ(signs.size(), 2u);
  EXPECT_EQ(texts(signs[0]), (std::vector<std::string>{"^ WEST END  3.0 KM", "> NORTH WELL  0.7 KM"}));
  EXPECT_EQ(texts(signs[1]), (std::vector<std::string>{"< NORTH WELL  6.2 KM", "> WEST END  3.0 KM"}));
}

TEST(SignpostSite, TakenSpotsMoveTheBoardOutOrDropIt) {
  const World w = tee_world();
  const float y = boards(w)[0].position.y;  // 18
  // A keep-out exactly touching the board's disc leaves the spot free.
  std::vector<Signpost> signs = boards(w, {{{90, y + 10}, 4}});
  EXPECT_EQ(signs[0].position.x, 90);
  signs = boards(w, {{{90, y + 10}, 4.5f}});
  EXPECT_NEAR(signs[0].position.x, 130, 0.01f);
  signs = boards(w, {{{90, y}, 1}, {{130, y}, 1}, {{180, y}, 1}});
  EXPECT_NEAR(signs[0].position.x, 240, 0.01f);
  // All four spots taken: the board from the east is gone, the others stand.
  signs = boards(w, {{{90, y}, 1}, {{130, y}, 1}, {{180, y}, 1}, {{240, y}, 1}});
  ASSERT_EQ(signs.size(), 2u);
  EXPECT_EQ(signs[0].position.x, -90);

  // A road in the index (not in the world) whose edge passes 11 m from the spots, 1 m
  // short of the board's clearance, takes them all.
  RoadIndex index = Site::index_roads(w);
  index.add(Segment{{50, y + 16}, {300, y + 16}, 5});
  signs = Site(w, std::move(index), {}).signposts();
  ASSERT_EQ(signs.size(), 2u);
  EXPECT_EQ(signs[0].position.x, -90);
}

TEST(SignpostSite, ScanStopsAtTheFirstStepThatReachesAPlace) {
  World w = tee_world();
  // Two places beside the spur, both first reached from (0, 600) (150 m off, within
  // 10 + 150; (0, 500) is 180 m off): the first in list order wins.
  w.places = {place("Right", 150, 600, 10, 5), place("Left", -150, 600, 10, 6)};
  const auto d = sp::destination(w, {1, 0, 1}, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Right");
  EXPECT_EQ(d->distance, 600);
}

TEST(Destination, LocalKindsAndOutpostsAreLeftOut) {
  World w = tee_world();
  w.places = {place("Outpost 3", 0, 900, 100, 10, 3), place("Outpost 4", 0, 1800, 100, 10, 4),
              place("Well", 0, 2400, 100, 2)};
  const sp::Approach north{1, 0, 1};
  EXPECT_EQ(sp::destination(w, north, {})->name, "Outpost 3");
  EXPECT_EQ(sp::destination(w, north, {})->distance, 700);
  // A local outpost hides only the outpost of its own number.
  EXPECT_EQ(sp::destination(w, north, {place("Near", 0, 0, 10, 10, 3)})->name, "Outpost 4");
  // Any other local place hides every place of its kind.
  EXPECT_EQ(sp::destination(w, north, {place("Near", 0, 0, 10, 10, 3), place("Near", 0, 0, 10, 10, 4)})->name,
            "Well");
  EXPECT_FALSE(sp::destination(w, north, {place("A", 0, 0, 1, 10, 3), place("B", 0, 0, 1, 10, 4),
                                          place("C", 0, 0, 1, 2)}));
  // No way back from the spur's start: nothing of the road remains, so the end rule
  // measures from the start itself.
  const auto back = sp::destination(w, {1, 0, -1}, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Outpost 3");
  EXPECT_EQ(back->distance, 900);
}

TEST(Destination, ScansAroundALoop) {
  World w;
  w.roads.push_back(square_loop());
  w.places = {place("West Gate", -140, 500, 1, 1)};
  // From station 100 backwards: 0, then 3900, 3800, ... along the west side; (0, 500)
  // at station 3500 is the sixth step.
  const auto d = sp::destination(w, {0, 100, -1}, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->distance, 600);
  // Forwards the whole loop (4000 m) is scanned before reaching it at 3400 m.
  EXPECT_EQ(sp::destination(w, {0, 100, 1}, {})->distance, 3400);
  // A loop always offers both approaches, even at its very start.
  // (Road 5 does not exist and is passed over.)
  const std::vector<sp::Approach> all = sp::approaches(w, {0, 5}, {50, 0, 0});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].station, 50);
  EXPECT_EQ(all[0].sigma, 1);
  EXPECT_EQ(all[1].sigma, -1);
}

TEST(SignLines, SortedByTurnThenDistanceAndCutToFour) {
  // A star of six roads out of the origin, every 60 degrees, each ending near a place.
  World w;
  std::vector<Place> places;
  const char* names[] = {"A", "B", "C", "D", "E", "F"};
  for (int i = 0; i < 6; ++i) {
    const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 3;
    const float len = 1000.0f + 500.0f * static_cast<float>(i);
    w.roads.push_back(new_line(world::RoadId::Link(static_cast<uint16_t>(i)), "Arm",
                               world::track({{0, 0}, {len * std::cos(a), len * std::sin(a)}}), 5));
    // On the arm 200 m before its end: first reached 300 m before the end.
    places.push_back(place(names[i], (len - 200) * std::cos(a), (len - 200) * std::sin(a), 20,
                           static_cast<uint16_t>(i)));
  }
  w.places = places;
  std::vector<sp::Approach> all;
  for (std::size_t r = 0; r < 6; ++r) all.push_back({r, 0, 1});
  // Arriving along arm 0 (riding west): arms 1 and 2 turn right, 4 and 5 left, 3 runs
  // straight on.
  const std::vector<SignLine> lines = sp::sign_lines(w, {0, 0, 0}, all[0], all, {});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "E");
  EXPECT_EQ(lines[0].direction, 0);
  EXPECT_EQ(lines[1].name, "F");  // 3200 m after E's 2700 m
  EXPECT_EQ(lines[1].direction, 0);
  EXPECT_EQ(lines[2].name, "D");
  EXPECT_EQ(lines[2].direction, 1);
  EXPECT_EQ(lines[3].name, "B");  // B (1200 m) before C (1700 m); C is cut
  EXPECT_EQ(lines[3].distance, 1200);
  EXPECT_EQ(lines[3].direction, 2);
}

// ---------------------------------------------------------------------------------------
// The boards of the real world.

class DovrSigns : public testing::Test {
 protected:
  static const World& w() { return world::built_for_tests(); }
};

TEST_F(DovrSigns, BoardsAreSortedClearAndRepeatable) {
  const std::vector<Signpost>& signs = w().signposts;
  ASSERT_FALSE(signs.empty());
  const RoadIndex index = Site::index_roads(w());
  for (const Signpost& s : signs) {
    ASSERT_GE(s.lines.size(), 2u);
    ASSERT_LE(s.lines.size(), 4u);
    for (std::size_t i = 1; i < s.lines.size(); ++i) {
      const SignLine& a = s.lines[i - 1];
      const SignLine& b = s.lines[i];
      EXPECT_TRUE(a.direction < b.direction || (a.direction == b.direction && a.distance <= b.distance));
      EXPECT_NE(a.name, b.name);
    }
    EXPECT_EQ(s.position.z, 0.0f);
    EXPECT_TRUE(index.clear({s.position.x, s.position.y}, sp::board_width(s.lines) / 2 + 6));
  }
  const World again = World::dovr();
  ASSERT_EQ(again.signposts.size(), signs.size());
  for (std::size_t i = 0; i < signs.size(); ++i) {
    EXPECT_EQ(again.signposts[i].position, signs[i].position);
    EXPECT_EQ(again.signposts[i].yaw, signs[i].yaw);
    ASSERT_EQ(texts(again.signposts[i]), texts(signs[i]));
  }
}

}  // namespace

}  // namespace signposts_test
